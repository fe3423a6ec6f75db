/*
 * Does the arithmetic of aggregate columns directly on the bytes of stored values, with DataType
 * choosing the C++ type. Repeated AddNativeValue calls build a total in Sum's own bytes, and
 * DivideNativeValue turns it into an average in place, while CompareNativeValues and
 * NativeToDouble only read. BCD values pass through TCurrency, a count of ten-thousandths, so they
 * are added and compared as integers. No state is kept between calls.
 */
#include "engine/sql/aggregate_values.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/library/bcd.h"
#include "engine/library/locale_collation.h"
#include "engine/library/native_types.h"

namespace norvik {

namespace {

// Units of TCurrency in one whole: 12.5 is held as 125000.
constexpr int64_t kMoneyScale = 10000;

TCurrency LoadMoney(const uint8_t* Value) {
  return TBCDToCurr(LoadBCD(Value));
}

void StoreMoney(TCurrency Money, uint8_t Decimals, uint8_t* Value) {
  StoreBCD(CurrToTBCD(Money, Decimals), Value);
}

template <typename T>
int Compare(T First, T Second) {
  // Subtracting instead could overflow, as INT32_MIN minus 1 does. A NaN is neither below nor
  // above anything, so it gives 0.
  return First < Second ? -1 : (First > Second ? 1 : 0);
}

// Sum += Value in T; false, Sum unchanged, when the sum does not fit.
template <typename T>
bool CheckedAdd(uint8_t* Sum, const uint8_t* Value) {
  // The result goes to a local first, so a failed addition never touches Sum: 2147483647 + 1 as
  // int32_t returns false with Sum still 2147483647.
  T result;
  if (__builtin_add_overflow(LoadNative<T>(Sum), LoadNative<T>(Value), &result)) return false;
  StoreNative(Sum, result);
  return true;
}

}  // namespace

bool AddNativeValue(uint8_t DataType, uint8_t Decimals, uint8_t* Sum, const uint8_t* Value) {
  switch (DataType) {
    case TYPE_DATE:
    case TYPE_TIME:
    case TYPE_INT32:
      return CheckedAdd<int32_t>(Sum, Value);
    case TYPE_FLOAT:
    case TYPE_TIMESTAMP:
      // Doubles have no overflow check: a sum too large becomes infinity and still returns true.
      StoreNative(Sum, LoadNative<double>(Sum) + LoadNative<double>(Value));
      return true;
    case TYPE_INT64:
      return CheckedAdd<int64_t>(Sum, Value);
    case TYPE_BCD: {
      TCurrency money;
      if (__builtin_add_overflow(LoadMoney(Sum), LoadMoney(Value), &money)) return false;
      StoreMoney(money, Decimals, Sum);
      return true;
    }
    // SMALLINT, WORD, BOOL and strings end here. The result is true because false would tell the
    // caller of an overflow.
    default:
      return true;
  }
}

int CompareNativeValues(uint8_t DataType, const uint8_t* First, const uint8_t* Second,
                        int32_t LocaleID) {
  switch (DataType) {
    // The lengths come from the terminating zeros, so both strings must have one.
    case TYPE_ZSTRING: {
      const auto* first = reinterpret_cast<const char*>(First);
      const auto* second = reinterpret_cast<const char*>(Second);
      return OSCompareStrings(LocaleID, std::string_view(first), std::string_view(second), 0,
                              false);
    }
    case TYPE_DATE:
    case TYPE_INT32:
    case TYPE_TIME:
      return Compare(LoadNative<int32_t>(First), LoadNative<int32_t>(Second));
    case TYPE_INT16:
      return Compare(LoadNative<int16_t>(First), LoadNative<int16_t>(Second));
    case TYPE_UINT16:
    case TYPE_BOOL:
      return Compare(LoadNative<uint16_t>(First), LoadNative<uint16_t>(Second));
    case TYPE_FLOAT:
    case TYPE_TIMESTAMP:
      return Compare(LoadNative<double>(First), LoadNative<double>(Second));
    case TYPE_BCD:
      return Compare(LoadMoney(First), LoadMoney(Second));
    case TYPE_INT64:
      return Compare(LoadNative<int64_t>(First), LoadNative<int64_t>(Second));
    default:
      return 0;
  }
}

void DivideNativeValue(uint8_t DataType, uint8_t Decimals, uint8_t* Sum, int32_t Count) {
  switch (DataType) {
    case TYPE_DATE:
    case TYPE_INT32:
    case TYPE_TIME: {
      // The quotient is computed in 64 bits and then narrowed; -7 over 2 gives -3.
      const int64_t sum = LoadNative<int32_t>(Sum);
      StoreNative(Sum, static_cast<int32_t>(Count ? sum / Count : 0));
      break;
    }
    case TYPE_INT64: {
      const int64_t sum = LoadNative<int64_t>(Sum);
      // INT64_MIN / -1 cannot happen: counts are positive.
      StoreNative(Sum, Count > 0 ? sum / Count : int64_t{0});
      break;
    }
    case TYPE_FLOAT:
    case TYPE_TIMESTAMP: {
      const double sum = LoadNative<double>(Sum);
      StoreNative(Sum, Count ? sum / Count : 0.0);
      break;
    }
    case TYPE_BCD: {
      const TCurrency money = LoadMoney(Sum);
      TCurrency quotient = 0;
      // 10.0000 over 3 is 100000 / 3 = 33333.33, rounded to 33333 and stored as 3.3333. Halves
      // round away from zero.
      if (Count > 0)
        quotient = static_cast<TCurrency>(std::llround(static_cast<double>(money) / Count));
      StoreMoney(quotient, Decimals, Sum);
      break;
    }
    default:
      break;
  }
}

double NativeToDouble(uint8_t DataType, const uint8_t* Value) {
  switch (DataType) {
    case TYPE_DATE:
    case TYPE_INT32:
    case TYPE_TIME:
      return LoadNative<int32_t>(Value);
    case TYPE_INT16:
      return LoadNative<int16_t>(Value);
    case TYPE_UINT16:
      return LoadNative<uint16_t>(Value);
    case TYPE_FLOAT:
    case TYPE_TIMESTAMP:
      return LoadNative<double>(Value);
    case TYPE_INT64:
      return static_cast<double>(LoadNative<int64_t>(Value));
    case TYPE_BCD:
      // Undoes the scale, so 125000 becomes 12.5.
      return static_cast<double>(LoadMoney(Value)) / kMoneyScale;
    // BOOL gives 0 here, although CompareNativeValues does order it.
    default:
      return 0;
  }
}

}  // namespace norvik
