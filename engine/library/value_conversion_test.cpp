/*
 * Checks in-place conversion with a table of type pairs and two tests that replace process-wide
 * state. Small helpers build source and expected values as byte vectors in native form, so a
 * result is compared byte for byte. The matrix test runs each row in a buffer padded with a marker
 * byte, which also reveals writes past the value. The clock and format settings tests install
 * their replacement through a scoped object before converting, because the conversion reads that
 * state at the time of the call.
 */
#include "engine/library/value_conversion.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/library/bcd.h"
#include "engine/library/date_time.h"
#include "engine/library/date_time_testutil.h"
#include "engine/library/format_settings_testutil.h"
#include "engine/library/os_system.h"

namespace norvik {
namespace {

using testing::Day;
using testing::Msecs;

using TBytes = std::vector<uint8_t>;

// Encodes a value with StoreNative, the same routine the conversion writes fixed forms with; the
// typed wrappers below fix T so that a literal cannot pick the wrong width.
template <typename T>
TBytes Native(T value) {
  TBytes out(sizeof(T));
  StoreNative<T>(out.data(), value);
  return out;
}
TBytes I16(int16_t v) {
  return Native(v);
}
TBytes U16(uint16_t v) {
  return Native(v);
}
TBytes I32(int32_t v) {
  return Native(v);
}
TBytes I64(int64_t v) {
  return Native(v);
}
TBytes F64(double v) {
  return Native(v);
}
// Gives the characters without a terminator, for byte sources; Z adds the zero that a string
// needs.
TBytes Text(const std::string& s) {
  return TBytes(s.begin(), s.end());
}
TBytes Zeros(size_t n) {
  return TBytes(n, 0);
}
// The value is scaled by 10000, so 123500 stands for 12.35. The decimals become part of the record
// and must match DestDecimals in an expected value.
TBytes Bcd(TCurrency value, uint8_t decimals) {
  TBytes out(TYPE_BCD_SIZE);
  StoreBCD(CurrToTBCD(value, decimals), out.data());
  return out;
}
TBytes Date(int y, int m, int d) {
  return I32(Day(y, m, d));
}
TBytes Time(int h, int n, int s, int z) {
  return I32(Msecs(h, n, s, z));
}
// The time comes first in the braces and the day second; seconds and milliseconds are zero.
TBytes Stamp(int y, int m, int d, int h, int n) {
  return F64(TimeStampToNativeTimeStamp({Msecs(h, n, 0, 0), Day(y, m, d)}));
}

// One conversion with its input and its expected outcome. Sizes are given apart from the byte
// vectors, so a row can claim a size that is shorter than its data or too small for its type.
struct TCase {
  const char* Name;
  TNativeType SourceType;
  // May be smaller than Source: the row for short bytes claims 2 of {1, 2, 9, 9}, so the nines
  // must be replaced by zeros and the integer is 0x0201.
  int32_t SourceSize;
  // Matters for a BCD source that becomes text, where it sets the number of decimals printed:
  // -123400 with 2 gives "-12.34".
  uint8_t SourceDecimals;
  TBytes Source;
  TNativeType DestType;
  // For a string this includes the terminator, so 6 leaves room for the five characters of
  // "abcde".
  int32_t DestSize;
  // Matters for a BCD destination: "12.345" stored with 2 decimals is expected as 12.35.
  uint8_t DestDecimals;
  // A row that expects false still has its bytes compared, since a failed conversion must leave
  // its zeros or its default behind.
  bool Ok;
  TBytes Expected;  // the first bytes of the buffer afterwards (a text with its zero)
};

// Shows where a text result ends: comparing the zero as well catches a missing or misplaced
// terminator.
TBytes Z(const std::string& s) {
  TBytes out(s.begin(), s.end());
  out.push_back(0);
  return out;
}

// One row per pair of types that the conversion treats, with a failing row where the source
// text or value cannot be converted.
const std::vector<TCase>& Matrix() {
  // Built once, on the first call. Some expected values need arithmetic: 70000 narrowed to 16 bits
  // is 70000 - 65536 = 4464, and a bad timestamp gives day 693594 times 86400000 milliseconds. The
  // largest whole currency, 922337203685477, becomes 9223372036854770000 once scaled, and one more
  // must fail. -1.00005 rounds away from zero to -1.0001, stored as -10001. The byte rows expect
  // the low byte first, so 0x0102 is {2, 1}.
  static const std::vector<TCase> cases = {
      // same type
      {"string cut to dest size", TYPE_ZSTRING, 11, 0, Z("abcdefghij"), TYPE_ZSTRING, 6, 0, true,
       Z("abcde")},
      {"int unchanged", TYPE_INT32, 4, 0, I32(-7), TYPE_INT32, 4, 0, true, I32(-7)},
      // string to each type
      {"string->date", TYPE_ZSTRING, 11, 0, Z("2024-03-07"), TYPE_DATE, 4, 0, true,
       Date(2024, 3, 7)},
      {"bad string->date", TYPE_ZSTRING, 6, 0, Z("never"), TYPE_DATE, 4, 0, false, I32(693594)},
      {"string->time", TYPE_ZSTRING, 9, 0, Z("1:05 PM"), TYPE_TIME, 4, 0, true, Time(13, 5, 0, 0)},
      {"bad string->time", TYPE_ZSTRING, 3, 0, Z("1:"), TYPE_TIME, 4, 0, false, I32(0)},
      {"string->timestamp", TYPE_ZSTRING, 17, 0, Z("2024-03-07 08:30"), TYPE_TIMESTAMP, 8, 0, true,
       Stamp(2024, 3, 7, 8, 30)},
      {"bad string->timestamp", TYPE_ZSTRING, 2, 0, Z("x"), TYPE_TIMESTAMP, 8, 0, false,
       F64(693594.0 * 86400000)},
      {"string->boolean", TYPE_ZSTRING, 5, 0, Z("true"), TYPE_BOOL, 2, 0, true, U16(1)},
      {"bad string->boolean", TYPE_ZSTRING, 4, 0, Z("yes"), TYPE_BOOL, 2, 0, false, U16(0)},
      {"string->smallint narrows", TYPE_ZSTRING, 6, 0, Z("70000"), TYPE_INT16, 2, 0, true,
       I16(4464)},
      {"string->word", TYPE_ZSTRING, 3, 0, Z("-1"), TYPE_UINT16, 2, 0, true, U16(65535)},
      {"string->integer", TYPE_ZSTRING, 4, 0, Z("-42"), TYPE_INT32, 4, 0, true, I32(-42)},
      {"bad string->integer", TYPE_ZSTRING, 4, 0, Z("4x2"), TYPE_INT32, 4, 0, false, I32(0)},
      {"string->largeint", TYPE_ZSTRING, 20, 0, Z("-9223372036854775808"), TYPE_INT64, 8, 0, true,
       I64(INT64_MIN)},
      {"string->float", TYPE_ZSTRING, 7, 0, Z("-1.5e3"), TYPE_FLOAT, 8, 0, true, F64(-1500)},
      {"bad string->float", TYPE_ZSTRING, 4, 0, Z("1,5"), TYPE_FLOAT, 8, 0, false, F64(0)},
      {"string->bcd", TYPE_ZSTRING, 7, 0, Z("12.345"), TYPE_BCD, 34, 2, true, Bcd(123500, 2)},
      {"bad string->bcd", TYPE_ZSTRING, 2, 0, Z("x"), TYPE_BCD, 34, 2, false, Zeros(34)},
      {"string->bytes", TYPE_ZSTRING, 4, 0, Z("abc"), TYPE_BYTES, 5, 0, true,
       TBytes{'a', 'b', 'c', 0, 0}},
      {"string->varbytes cut", TYPE_ZSTRING, 4, 0, Z("abc"), TYPE_VARBYTES, 2, 0, true,
       TBytes{'a', 'b'}},
      {"string->blob", TYPE_ZSTRING, 4, 0, Z("abc"), TYPE_BLOB, 8, 0, false, Zeros(8)},
      // date
      {"date->string", TYPE_DATE, 4, 0, Date(2024, 3, 7), TYPE_ZSTRING, 11, 0, true,
       Z("2024-03-07")},
      {"date->timestamp", TYPE_DATE, 4, 0, Date(2024, 3, 7), TYPE_TIMESTAMP, 8, 0, true,
       Stamp(2024, 3, 7, 0, 0)},
      {"date->bytes", TYPE_DATE, 4, 0, I32(0x01020304), TYPE_BYTES, 4, 0, true, I32(0x01020304)},
      {"date->time", TYPE_DATE, 4, 0, Date(2024, 3, 7), TYPE_TIME, 4, 0, false, I32(0)},
      {"date->integer", TYPE_DATE, 4, 0, Date(2024, 3, 7), TYPE_INT32, 4, 0, false, I32(0)},
      {"invalid date->string", TYPE_DATE, 4, 0, I32(0), TYPE_ZSTRING, 11, 0, false, Zeros(11)},
      // time
      {"time->string", TYPE_TIME, 4, 0, Time(13, 5, 7, 20), TYPE_ZSTRING, 20, 0, true,
       Z("13:05:07.20")},
      {"time->date", TYPE_TIME, 4, 0, Time(13, 5, 0, 0), TYPE_DATE, 4, 0, false, I32(0)},
      {"time->bytes", TYPE_TIME, 4, 0, I32(77), TYPE_VARBYTES, 4, 0, true, I32(77)},
      {"invalid time->string", TYPE_TIME, 4, 0, I32(-1), TYPE_ZSTRING, 8, 0, false, Zeros(8)},
      // timestamp
      {"timestamp->string", TYPE_TIMESTAMP, 8, 0, Stamp(2024, 3, 7, 20, 30), TYPE_ZSTRING, 30, 0,
       true, Z("2024-03-07 20:30")},
      {"timestamp->date", TYPE_TIMESTAMP, 8, 0, Stamp(2024, 3, 7, 20, 30), TYPE_DATE, 4, 0, true,
       Date(2024, 3, 7)},
      {"timestamp->time", TYPE_TIMESTAMP, 8, 0, Stamp(2024, 3, 7, 20, 30), TYPE_TIME, 4, 0, true,
       Time(20, 30, 0, 0)},
      {"timestamp->float", TYPE_TIMESTAMP, 8, 0, Stamp(2024, 3, 7, 20, 30), TYPE_FLOAT, 8, 0, false,
       F64(0)},
      {"nan timestamp->date", TYPE_TIMESTAMP, 8, 0, F64(std::nan("")), TYPE_DATE, 4, 0, false,
       I32(0)},
      // boolean
      {"boolean->string", TYPE_BOOL, 2, 0, U16(5), TYPE_ZSTRING, 6, 0, true, Z("True")},
      {"boolean->smallint", TYPE_BOOL, 2, 0, U16(0xFFFF), TYPE_INT16, 2, 0, true, I16(1)},
      {"boolean->largeint", TYPE_BOOL, 2, 0, U16(0), TYPE_INT64, 8, 0, true, I64(0)},
      {"boolean->float", TYPE_BOOL, 2, 0, U16(1), TYPE_FLOAT, 8, 0, true, F64(1)},
      {"boolean->bcd", TYPE_BOOL, 2, 0, U16(1), TYPE_BCD, 34, 1, true, Bcd(10000, 1)},
      {"boolean->date", TYPE_BOOL, 2, 0, U16(1), TYPE_DATE, 4, 0, false, I32(0)},
      // integers
      {"integer->smallint keeps low bits", TYPE_INT32, 4, 0, I32(70000), TYPE_INT16, 2, 0, true,
       I16(4464)},
      {"smallint->integer sign-extends", TYPE_INT16, 2, 0, I16(-2), TYPE_INT32, 4, 0, true,
       I32(-2)},
      {"word->largeint zero-extends", TYPE_UINT16, 2, 0, U16(65535), TYPE_INT64, 8, 0, true,
       I64(65535)},
      {"largeint->integer keeps low bits", TYPE_INT64, 8, 0, I64(0x100000005), TYPE_INT32, 4, 0,
       true, I32(5)},
      {"integer->string", TYPE_INT32, 4, 0, I32(INT32_MIN), TYPE_ZSTRING, 12, 0, true,
       Z("-2147483648")},
      {"integer->string cut", TYPE_INT32, 4, 0, I32(123456), TYPE_ZSTRING, 4, 0, true, Z("123")},
      {"integer->boolean", TYPE_INT32, 4, 0, I32(-3), TYPE_BOOL, 2, 0, true, U16(0xFFFF)},
      {"integer->float", TYPE_INT32, 4, 0, I32(-3), TYPE_FLOAT, 8, 0, true, F64(-3)},
      {"largeint->float rounds", TYPE_INT64, 8, 0, I64(INT64_MAX), TYPE_FLOAT, 8, 0, true,
       F64(9223372036854775808.0)},
      {"integer->bcd", TYPE_INT32, 4, 0, I32(-12), TYPE_BCD, 34, 2, true, Bcd(-120000, 2)},
      {"largeint->bcd out of range", TYPE_INT64, 8, 0, I64(922337203685478), TYPE_BCD, 34, 2, false,
       Zeros(34)},
      {"largeint->bcd at the limit", TYPE_INT64, 8, 0, I64(922337203685477), TYPE_BCD, 34, 0, true,
       Bcd(9223372036854770000, 0)},
      {"smallint->bytes", TYPE_INT16, 2, 0, I16(0x0102), TYPE_BYTES, 4, 0, true,
       TBytes{2, 1, 0, 0}},
      {"integer->time", TYPE_INT32, 4, 0, I32(5), TYPE_TIME, 4, 0, false, I32(0)},
      // float
      {"float->string", TYPE_FLOAT, 8, 0, F64(-0.5), TYPE_ZSTRING, 10, 0, true, Z("-0.5")},
      {"float->boolean", TYPE_FLOAT, 8, 0, F64(0.0), TYPE_BOOL, 2, 0, true, U16(0)},
      {"float->integer truncates", TYPE_FLOAT, 8, 0, F64(-2.9), TYPE_INT32, 4, 0, true, I32(-2)},
      {"float->smallint narrows", TYPE_FLOAT, 8, 0, F64(70000.7), TYPE_INT16, 2, 0, true,
       I16(4464)},
      {"huge float->integer", TYPE_FLOAT, 8, 0, F64(1e30), TYPE_INT32, 4, 0, false, I32(0)},
      {"nan->largeint", TYPE_FLOAT, 8, 0, F64(std::nan("")), TYPE_INT64, 8, 0, false, I64(0)},
      {"float->bcd rounds", TYPE_FLOAT, 8, 0, F64(1.23456), TYPE_BCD, 34, 4, true, Bcd(12346, 4)},
      {"float->bcd half", TYPE_FLOAT, 8, 0, F64(-1.00005), TYPE_BCD, 34, 4, true, Bcd(-10001, 4)},
      {"nan->bcd", TYPE_FLOAT, 8, 0, F64(std::nan("")), TYPE_BCD, 34, 4, false, Zeros(34)},
      {"huge float->bcd", TYPE_FLOAT, 8, 0, F64(1e15), TYPE_BCD, 34, 4, false, Zeros(34)},
      {"float->timestamp", TYPE_FLOAT, 8, 0, F64(1.0), TYPE_TIMESTAMP, 8, 0, false, F64(0)},
      // bcd
      {"bcd->string fixed", TYPE_BCD, 34, 2, Bcd(-123400, 2), TYPE_ZSTRING, 20, 0, true,
       Z("-12.34")},
      {"bcd->boolean", TYPE_BCD, 34, 2, Bcd(1, 4), TYPE_BOOL, 2, 0, true, U16(0xFFFF)},
      {"bcd->integer truncates", TYPE_BCD, 34, 2, Bcd(-129900, 2), TYPE_INT32, 4, 0, true,
       I32(-12)},
      {"bcd->float", TYPE_BCD, 34, 2, Bcd(-125000, 2), TYPE_FLOAT, 8, 0, true, F64(-12.5)},
      {"invalid bcd->float", TYPE_BCD, 34, 2, TBytes(34, 0xFF), TYPE_FLOAT, 8, 0, false, F64(0)},
      {"bcd->date", TYPE_BCD, 34, 2, Bcd(1, 2), TYPE_DATE, 4, 0, false, I32(0)},
      // bytes
      {"bytes->integer", TYPE_BYTES, 4, 0, TBytes{1, 2, 3, 4}, TYPE_INT32, 4, 0, true,
       I32(0x04030201)},
      {"short bytes->integer", TYPE_BYTES, 2, 0, TBytes{1, 2, 9, 9}, TYPE_INT32, 4, 0, true,
       I32(0x0201)},
      {"bytes->string terminated", TYPE_VARBYTES, 4, 0, Text("abcd"), TYPE_ZSTRING, 3, 0, true,
       Z("ab")},
      {"bytes->blob", TYPE_BYTES, 8, 0, TBytes(8, 1), TYPE_BLOB, 8, 0, false, Zeros(8)},
      // no form
      {"blob->integer unchanged", TYPE_BLOB, 8, 0, I64(99), TYPE_INT32, 4, 0, true, I64(99)},
      {"unknown code unchanged", TYPE_UINT32, 4, 0, I32(99), TYPE_INT32, 4, 0, true, I32(99)},
      {"integer->unknown code", TYPE_INT32, 4, 0, I32(99), TYPE_UINT32, 4, 0, false, I32(0)},
      // sizes that do not hold the form
      {"short integer source", TYPE_INT32, 2, 0, I32(99), TYPE_INT64, 8, 0, false, I64(0)},
      {"short largeint destination", TYPE_INT32, 4, 0, I32(99), TYPE_INT64, 4, 0, false, I32(0)},
  };
  return cases;
}

TEST(ValueConversion, MatrixOfTypePairs) {
  for (const TCase& c : Matrix()) {
    // Adds the row's name to each failure message, as all rows share the same assertions.
    SCOPED_TRACE(c.Name);
    // At least 64 bytes, more than any size in the table, so a marked tail is left to inspect
    // after each conversion.
    const size_t size = std::max<size_t>({64, c.Source.size(), c.Expected.size()});
    // Beyond the source the buffer holds stale bytes, as value buffers do.
    TBytes buffer(size, 0xEE);
    std::copy(c.Source.begin(), c.Source.end(), buffer.begin());
    // The sizes passed are those of the row, not of the vectors, so the rows with deliberately
    // short sizes take effect.
    EXPECT_EQ(ConvertExpression(c.SourceType, c.SourceSize, c.SourceDecimals, c.DestType,
                                c.DestSize, c.DestDecimals, buffer.data()),
              c.Ok);
    // Compares only as many bytes as the row lists. For a text that ends before DestSize, the
    // bytes behind its zero are not checked.
    EXPECT_EQ(TBytes(buffer.begin(), buffer.begin() + c.Expected.size()), c.Expected);
    // Nothing beyond both sizes is touched.
    const size_t used = std::max<size_t>(
        {c.Source.size(), static_cast<size_t>(c.DestSize), static_cast<size_t>(c.SourceSize)});
    // Starts after the largest of the source data and both sizes. A 4-byte time written as text of
    // size 20, for instance, must leave bytes 20 to 63 at 0xEE.
    for (size_t i = used; i < size; ++i) {
      ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
    }
  }
}

// A clock fixed at 2024-03-07 12:00 UTC, read in the UTC zone.
class TFixedClock : public TOSSystem {
 public:
  // The old zone is copied into a string before setenv runs, because the pointer from getenv may
  // not outlast a change to the variable.
  TFixedClock() : FPreviousZone(getenv("TZ") ? getenv("TZ") : "") {
    setenv("TZ", "UTC", 1);
    // Makes the C library's local time functions take up the new TZ value.
    tzset();
  }
  ~TFixedClock() override {
    // An unset TZ was saved as empty text, so empty text is restored by removing the variable.
    if (FPreviousZone.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", FPreviousZone.c_str(), 1);
    }
    // Needed again, or the library could go on using UTC for the tests that follow.
    tzset();
  }
  void RealTime(int64_t& seconds, int64_t& nanoseconds) override {
    // 19789 days of 86400 seconds make 1709769600, the start of 2024-03-07; another 43200 bring it
    // to noon.
    seconds = 1709812800;
    nanoseconds = 0;
  }

 private:
  std::string FPreviousZone;
};

TEST(ValueConversion, TimeToTimeStampUsesTodaysDate) {
  TFixedClock clock;
  // Declared after the clock and so destroyed before it, which keeps the clock alive for as long
  // as this scope refers to it.
  TScopedOSSystem use(clock);
  TBytes buffer = Time(13, 5, 0, 0);
  // The time takes 4 bytes and the timestamp 8, and the buffer must hold the larger of the two.
  buffer.resize(8);
  ASSERT_TRUE(ConvertExpression(TYPE_TIME, 4, 0, TYPE_TIMESTAMP, 8, 0, buffer.data()));
  // The time of day must come from the source and only the date from the clock, so the clock's
  // noon must not appear in the result.
  EXPECT_EQ(buffer, Stamp(2024, 3, 7, 13, 5));
}

TEST(ValueConversionSettings, BcdTextUsesTheProcessSeparatorFloatTextDoesNot) {
  TFormatSettings settings;
  // A comma differs from the point of the ANSI forms, so the text shows which of the two rules was
  // applied.
  settings.DecimalSeparator = ',';
  TScopedFormatSettings use(settings);
  TBytes buffer = Bcd(-123400, 2);
  // Room for the 34-byte record and the 20-byte text, which take turns in this buffer.
  buffer.resize(64);
  ASSERT_TRUE(ConvertExpression(TYPE_BCD, 34, 2, TYPE_ZSTRING, 20, 0, buffer.data()));
  EXPECT_STREQ(reinterpret_cast<char*>(buffer.data()), "-12,34");
  // Reads back the text just written. It ends at its zero, so the claimed size of 20 does no harm,
  // and the comma must be accepted as the separator.
  ASSERT_TRUE(ConvertExpression(TYPE_ZSTRING, 20, 0, TYPE_BCD, 34, 2, buffer.data()));
  // The value survives the round trip because two decimals are enough for -12.34.
  EXPECT_EQ(TBCDToCurr(LoadBCD(buffer.data())), -123400);

  // The comma setting is still active here, yet the float text must keep its point.
  buffer = F64(-0.5);
  buffer.resize(64);
  ASSERT_TRUE(ConvertExpression(TYPE_FLOAT, 8, 0, TYPE_ZSTRING, 20, 0, buffer.data()));
  EXPECT_STREQ(reinterpret_cast<char*>(buffer.data()), "-0.5");
}

}  // namespace
}  // namespace norvik
