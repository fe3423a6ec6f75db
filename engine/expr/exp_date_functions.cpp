/*
 * Computes date and time function nodes: an argument, where there is one, is evaluated first and
 * reduced to a day plus milliseconds or to a whole millisecond count, from which the requested
 * part is taken. EvaluateDateFunction picks the path by operator, while EvaluateExtract works
 * directly on a value that is already evaluated. Input that cannot be converted makes the node
 * NULL. The range tests depend on the order of the operators in TExpOperator, so reordering them
 * changes the dispatch.
 */
#include "engine/expr/exp_date_functions.h"

#include <cmath>

#include "engine/expr/exp_shape.h"
#include "engine/expr/exp_value.h"
#include "engine/library/date_arithmetic.h"
#include "engine/library/date_time.h"

namespace norvik {
namespace {

// 2^63 as a double: doubles in [-2^63, 2^63) have a 64-bit integer part.
constexpr double kInt64Limit = 9223372036854775808.0;

void StoreInteger(TExpToken& token, int64_t value) {
  if (!WriteNumber(token, {TNumber::nkInteger, value, 0})) SetNullValue(token);
}

// The date and time of day a value stands for; false for NULL, another type, or a value that
// is no valid date or time.
bool ReadMoment(const TExpToken& token, TTimeStamp& moment, bool& hasDate) {
  if (token.FIsNull) return false;
  switch (token.FDataType) {
    case TYPE_DATE:
      // TTimeStamp holds the time before the day, so a DATE gets time 0, its midnight.
      moment = {0, ReadValue<int32_t>(token)};
      hasDate = true;
      return IsValidDayNumber(moment.Date);
    case TYPE_TIMESTAMP:
      moment = NativeTimeStampToTimeStamp(ReadValue<double>(token));
      hasDate = true;
      return IsValidTimeStamp(moment);
    case TYPE_TIME:
      // The day is only a filler; hasDate = false keeps EvaluateExtract from taking date parts out
      // of it.
      moment = {ReadValue<int32_t>(token), MIN_DAY_NUMBER};
      hasDate = false;
      // Arithmetic can push a TIME out of the day: 10:20:30.400 is 37230400, and minus 40000000 it
      // is -2769600, which is refused.
      return moment.Time >= 0 && moment.Time < MSECS_PER_DAY;
    default:
      return false;
  }
}

int64_t DatePart(TExpOperator part, int32_t dayNumber) {
  // The ISO helpers take a TDateTime while DecodeDay takes the day number itself; DATE_DELTA is
  // the distance between the two counts.
  const TDateTime date = static_cast<TDateTime>(dayNumber) - DATE_DELTA;
  int year = 0, month = 0, day = 0;
  DecodeDay(dayNumber, year, month, day);
  switch (part) {
    case eoEXTRACTYEAR:
      return year;
    case eoEXTRACTMONTH:
      return month;
    case eoEXTRACTDAY:
      return day;
    case eoEXTRACTWEEK:
      return ISOWeekNumber(date);
    case eoEXTRACTDAYOFWEEK:
      return ISODayOfWeek(date);
    default:  // eoEXTRACTDAYOFYEAR
      return ISODayOfYear(date);
  }
}

// Splits milliseconds since midnight: 37230400 gives hour 10, minute 20, second 30 and millisecond
// 400. The default case relies on the caller having checked the operator's range.
int64_t TimePart(TExpOperator part, int32_t msecs) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  DecodeTimeOfDay(msecs, hour, minute, second, msec);
  switch (part) {
    case eoEXTRACTHOUR:
      return hour;
    case eoEXTRACTMINUTE:
      return minute;
    case eoEXTRACTSECOND:
      return second;
    default:  // eoEXTRACTMSECOND
      return msec;
  }
}

void FromMilliseconds(TExpToken& token, const TExpEvaluation& evaluation) {
  TExpToken& argument = ArgumentOf(token, 0);
  evaluation.Evaluate(&argument);
  // The fraction is cut toward zero: 61500.9 counts as 61500 and -1.5 as -1.
  const double value = std::trunc(TokenExtended(argument));
  // Casting a double outside the 64-bit range is undefined, so this test must come before the
  // cast. Its negated form also catches NaN, for which both comparisons are false.
  if (argument.FIsNull || !(value >= -kInt64Limit && value < kInt64Limit)) {
    SetNullValue(token);
    return;
  }
  const auto msecs = static_cast<int64_t>(value);
  switch (token.FTokenOperator) {
    case eoMSECSYEARS:
      StoreInteger(token, GetYearsFromMilliseconds(msecs));
      break;
    case eoMSECSDAYS:
      StoreInteger(token, GetDaysFromMilliseconds(msecs));
      break;
    case eoMSECSHOURS:
      StoreInteger(token, GetHoursFromMilliseconds(msecs));
      break;
    case eoMSECSMINS:
      StoreInteger(token, GetMinutesFromMilliseconds(msecs));
      break;
    case eoMSECSSECS:
      StoreInteger(token, GetSecondsFromMilliseconds(msecs));
      break;
    default:
      StoreInteger(token, GetMilliSecondsFromMilliseconds(msecs));
      break;
  }
}

}  // namespace

// An operator inserted between the two range ends counts as a date function without a change here,
// but it then needs a branch in EvaluateDateFunction, whose last default yields the current
// timestamp.
bool IsDateFunction(TExpOperator Operator) {
  return (Operator >= eoEXTRACTYEAR && Operator <= eoMSECSMSECS) || Operator == eoCURDATE ||
         Operator == eoCURTIME || Operator == eoCURTIMESTAMP;
}

void EvaluateExtract(const TExpToken& LeftToken, TExpToken& ResultToken) {
  TTimeStamp moment;
  bool hasDate = false;
  if (!ReadMoment(LeftToken, moment, hasDate)) {
    SetNullValue(ResultToken);
    return;
  }
  const TExpOperator part = ResultToken.FTokenOperator;
  // A DATE passes here with time 0, so its hour is 0; the opposite case, a date part of a TIME,
  // gives 0 through hasDate.
  if (part >= eoEXTRACTHOUR && part <= eoEXTRACTMSECOND)
    StoreInteger(ResultToken, TimePart(part, moment.Time));
  else if (part >= eoEXTRACTYEAR && part <= eoEXTRACTDAYOFYEAR)
    StoreInteger(ResultToken, hasDate ? DatePart(part, moment.Date) : 0);
  else
    SetNullValue(ResultToken);
}

void EvaluateDateFunction(TExpToken& Token, const TExpEvaluation& Evaluation) {
  const TExpOperator op = Token.FTokenOperator;
  if (op >= eoEXTRACTYEAR && op <= eoEXTRACTMSECOND) {
    TExpToken& value = ArgumentOf(Token, 0);
    Evaluation.Evaluate(&value);
    EvaluateExtract(value, Token);
    return;
  }
  if (op >= eoMSECSYEARS && op <= eoMSECSMSECS) {
    FromMilliseconds(Token, Evaluation);
    return;
  }
  // One reading of the clock supplies both halves, so a timestamp cannot pair the day before
  // midnight with a time after it.
  const TTimeStamp now = DateTimeToTimeStamp(CurrentDateTime());
  switch (op) {
    case eoCURDATE:
      StoreInteger(Token, now.Date);
      break;
    case eoCURTIME:
      StoreInteger(Token, now.Time);
      break;
    default:
      if (!WriteNumber(Token, {TNumber::nkFloat, 0, TimeStampToNativeTimeStamp(now)}))
        SetNullValue(Token);
      break;
  }
}

}  // namespace norvik
