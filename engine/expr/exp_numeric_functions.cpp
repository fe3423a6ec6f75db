/*
 * Computes the numeric functions over an evaluated argument and writes the result into the
 * function node. EvaluateNumericFunction first deals with the functions that read their arguments
 * in their own way, then evaluates the first argument, reads it as a number and branches by
 * operator. Helpers split further by number kind, so that integers and currency values are worked
 * on as 64-bit integers and do not pass through a double. Results go through Store, which turns a
 * value the node cannot take into NULL.
 */
#include "engine/expr/exp_numeric_functions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/expr/exp_operators.h"
#include "engine/expr/exp_shape.h"
#include "engine/expr/exp_value.h"
#include "engine/library/number_rounding.h"
#include "engine/library/os_info.h"

namespace norvik {
namespace {

// 2^63 as a double: doubles in [-2^63, 2^63) have a 64-bit integer part.
constexpr double kInt64Limit = 9223372036854775808.0;

TNumber Integer(int64_t value) {
  return {TNumber::nkInteger, value, 0};
}
TNumber Float(double value) {
  return {TNumber::nkFloat, 0, value};
}

// The functions below do not test for infinities or NaN themselves: LOG(0) and SQRT(-1) become
// NULL because WriteNumber refuses the value here.
void Store(TExpToken& token, const TNumber& value) {
  if (!WriteNumber(token, value)) SetNullValue(token);
}

// Evaluates the first Count arguments; false when one of them is NULL.
bool EvaluateArguments(TExpToken& token, const TExpEvaluation& evaluation, int32_t count) {
  // The loop goes on after a NULL, so the later arguments are evaluated too.
  bool present = true;
  for (int32_t i = 0; i < count; ++i) {
    TExpToken& argument = ArgumentOf(token, i);
    evaluation.Evaluate(&argument);
    present = present && !argument.FIsNull;
  }
  return present;
}

// A pseudo-random number in [0, 1) from a per-thread splitmix64 sequence.
double NextRandom() {
  // Each thread seeds its own state at its first draw, so no lock is needed and threads do not
  // share a sequence.
  thread_local uint64_t state = [] {
    uint64_t seed = 0;
    OSFillRandom(&seed, sizeof seed);
    return seed;
  }();
  // The state advances by an odd constant and wraps modulo 2^64, so it passes through every 64-bit
  // value before it repeats. The lines below only mix a copy of it.
  uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  // The top 53 bits fill a double's mantissa exactly. The largest result is (2^53 - 1) / 2^53, so
  // 1 is never reached.
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

double Apply(TExpOperator op, double x) {
  constexpr double kPi = std::numbers::pi;
  switch (op) {
    case eoACOS:
      return std::acos(x);
    case eoASIN:
      return std::asin(x);
    case eoATAN:
      return std::atan(x);
    case eoCOS:
      return std::cos(x);
    case eoCOT:
      // COT(0) divides by zero and gives an infinity, which Store turns into NULL.
      return 1.0 / std::tan(x);
    case eoDEGREES:
      return x * 180.0 / kPi;
    case eoEXP:
      return std::exp(x);
    case eoLOG:
      return std::log(x);
    case eoLOG10:
      return std::log10(x);
    case eoRADIANS:
      return x * kPi / 180.0;
    case eoSIN:
      return std::sin(x);
    case eoSQRT:
      return std::sqrt(x);
    case eoTAN:
      return std::tan(x);
    default:
      return NAN;
  }
}

void Absolute(TExpToken& token, const TNumber& value) {
  switch (value.Kind) {
    case TNumber::nkFloat:
      Store(token, Float(std::fabs(value.Float)));
      break;
    case TNumber::nkCurrency:
      // The smallest currency value cannot be negated in 64 bits. It gives NULL here, while the
      // integer case below raises an overflow.
      if (value.Integer == INT64_MIN) {
        SetNullValue(token);
      } else {
        Store(token, {TNumber::nkCurrency, value.Integer < 0 ? -value.Integer : value.Integer, 0});
      }
      break;
    case TNumber::nkInteger:
      // The smallest value of a signed type has no absolute value in that type.
      {
        // This test must come before the negation, which is undefined for INT64_MIN. Narrower
        // types are caught by the fit test: -32768 in a 16-bit node becomes 32768 and raises.
        if (value.Integer == INT64_MIN) RaiseIntegerOverflow(token);
        const int64_t absolute = value.Integer < 0 ? -value.Integer : value.Integer;
        if (!IntegerFits(token.FDataType, absolute)) RaiseIntegerOverflow(token);
        Store(token, Integer(absolute));
        break;
      }
  }
}

void RoundOrTruncate(TExpToken& token, const TNumber& value, int32_t decimals) {
  // Clamping comes before the narrowing, or 256 places would wrap to 0. Negative counts act as 0.
  const auto places = static_cast<uint8_t>(std::clamp(decimals, 0, 255));
  const bool round = token.FTokenOperator == eoROUND;
  switch (value.Kind) {
    case TNumber::nkFloat:
      Store(token,
            Float(round ? RoundFloat(value.Float, places) : TruncateFloat(value.Float, places)));
      break;
    case TNumber::nkCurrency:
      Store(token,
            {TNumber::nkCurrency,
             round ? RoundCurr(value.Integer, places) : TruncateCurr(value.Integer, places), 0});
      break;
    case TNumber::nkInteger:
      Store(token, value);
      break;
  }
}

// The smallest integer not below (Ceiling) or the largest not above the value.
void CeilingOrFloor(TExpToken& token, const TNumber& value) {
  const bool ceiling = token.FTokenOperator == eoCEILING;
  switch (value.Kind) {
    case TNumber::nkInteger:
      Store(token, Integer(value.Integer));
      break;
    case TNumber::nkCurrency: {
      // Division truncates toward zero, so only one direction needs a correction. For -1.25,
      // stored as -12500, whole is -1 and rest is -2500: CEILING keeps -1 and FLOOR steps down to
      // -2.
      int64_t whole = value.Integer / 10000;
      const int64_t rest = value.Integer % 10000;
      if (ceiling && rest > 0) ++whole;
      if (!ceiling && rest < 0) --whole;
      Store(token, Integer(whole));
      break;
    }
    case TNumber::nkFloat: {
      const double whole = ceiling ? std::ceil(value.Float) : std::floor(value.Float);
      // Converting a double outside the 64-bit range is undefined, so the range is tested first.
      // The upper bound is exclusive because 2^63 itself does not fit, and a NaN fails both
      // comparisons and gives NULL.
      if (whole >= -kInt64Limit && whole < kInt64Limit)
        Store(token, Integer(static_cast<int64_t>(whole)));
      else
        SetNullValue(token);
      break;
    }
  }
}

void Sign(TExpToken& token, const TNumber& value) {
  if (value.Kind == TNumber::nkFloat) {
    // Both comparisons are false for a NaN, which would otherwise report a sign of 0.
    if (std::isnan(value.Float))
      SetNullValue(token);
    else
      Store(token, Integer((value.Float > 0) - (value.Float < 0)));
    return;
  }
  Store(token, Integer((value.Integer > 0) - (value.Integer < 0)));
}

void Random(TExpToken& token, const TExpEvaluation& evaluation) {
  TExpToken* limit = token.GetArgumentExpToken(0);
  evaluation.Evaluate(limit);
  const double fraction = NextRandom();
  if (!limit || limit->FIsNull) {
    Store(token, Float(fraction));
    return;
  }
  // A negative range counts as 0 and gives 0. With a range of 10, a fraction of 0.57 becomes
  // floor(5.7) = 5, so the range itself is never returned.
  const int32_t range = std::max(TokenInteger(*limit), 0);
  Store(token, Float(std::floor(fraction * range)));
}

}  // namespace

bool IsNumericFunction(TExpOperator Operator) {
  // Relies on the numeric operators standing together in TExpOperator, from eoABS to eoTRUNCATE.
  return Operator >= eoABS && Operator <= eoTRUNCATE;
}

void EvaluateNumericFunction(TExpToken& Token, const TExpEvaluation& Evaluation) {
  const TExpOperator op = Token.FTokenOperator;
  switch (op) {
    case eoPI:
      Store(Token, Float(std::numbers::pi));
      return;
    case eoRAND:
      Random(Token, Evaluation);
      return;
    case eoMOD: {
      TExpToken& dividend = ArgumentOf(Token, 0);
      TExpToken& divisor = ArgumentOf(Token, 1);
      Evaluation.Evaluate(&dividend);
      Evaluation.Evaluate(&divisor);
      // The operands are passed on even when NULL; the shared operator code gives NULL for them
      // and for a zero divisor.
      EvaluateBinary(eoMOD, dividend, divisor, Token, Evaluation.LocaleID);
      return;
    }
    case eoATAN2:
    case eoPOWER: {
      if (!EvaluateArguments(Token, Evaluation, 2)) {
        SetNullValue(Token);
        return;
      }
      const double a = TokenExtended(ArgumentOf(Token, 0));
      const double b = TokenExtended(ArgumentOf(Token, 1));
      Store(Token, Float(op == eoATAN2 ? std::atan2(a, b) : std::pow(a, b)));
      return;
    }
    default:
      break;
  }
  const bool present = EvaluateArguments(Token, Evaluation, 1);
  if (op == eoROUND || op == eoTRUNCATE) Evaluation.Evaluate(Token.GetArgumentExpToken(1));
  TNumber value;
  if (!present || !ReadNumber(ArgumentOf(Token, 0), value)) {
    SetNullValue(Token);
    return;
  }
  switch (op) {
    case eoABS:
      Absolute(Token, value);
      break;
    case eoROUND:
    case eoTRUNCATE: {
      // The place count is optional: ROUND(-2.5) has none, rounds to 0 places and gives -3.
      const TExpToken* decimals = Token.GetArgumentExpToken(1);
      RoundOrTruncate(Token, value, decimals ? TokenInteger(*decimals) : 0);
      break;
    }
    case eoCEILING:
    case eoFLOOR:
      CeilingOrFloor(Token, value);
      break;
    case eoSIGN:
      Sign(Token, value);
      break;
    default:
      // Here the argument is read again as a double; the earlier ReadNumber served to reject NULL
      // and non-numeric arguments.
      Store(Token, Float(Apply(op, TokenExtended(ArgumentOf(Token, 0)))));
      break;
  }
}

}  // namespace norvik
