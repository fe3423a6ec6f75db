/*
 * Checks the parameter list from three sides: cutting SQL text into statements and markers,
 * converting a list to the native buffer and back, and reading the older streamed form. The parse
 * cases run ParseSQL repeatedly over one position, the way a script is worked through. The buffer
 * cases build a list, take its native buffer and either inspect the definitions or load a second
 * list from it. The streamed form has no writer, so a small byte builder composes its input by
 * hand, both valid and damaged. Failures are compared by their exact message through ErrorOf.
 */
#include "engine/components/query_params.h"

#include <gtest/gtest.h>

#include "engine/components/components_testutil.h"
#include "engine/expr/exp_token.h"
#include "engine/library/date_time.h"
#include "engine/library/engine_errors.h"
#include "engine/library/native_types.h"
#include "platform/data/params.h"
#include "platform/data/stream.h"

namespace norvik {
namespace {

using testing::ErrorOf;

// One row of the parse table. A failing row is identified by its Text, which the expectations
// print.
struct TParseCase {
  const char* Text;
  std::vector<std::string> Statements;  // every statement the text cuts into
  std::vector<std::string> Names;       // the parameters of the first statement
};

// Cuts the whole text as a script runner would, carrying one position from call to call. Names,
// when given, receives the parameters of the first statement only, since each later call clears
// the list.
std::vector<std::string> Statements(std::string_view text, std::vector<std::string>* names) {
  TNORVIKParams params;
  TSQLTextPosition position;
  std::vector<std::string> statements;
  bool first = true;
  // Pos is 1-based, so it equals size + 1 once the text is used up. Each call passes at least one
  // character, so the loop ends; an empty text gives no statement at all.
  while (position.Pos <= static_cast<int32_t>(text.size())) {
    statements.push_back(params.ParseSQL(text, position, true));
    if (first && names) {
      // The inherited Items is used to see each marker's own name. For ":a, :A" the list's own
      // Items(1) would resolve to the first parameter and report "a" twice.
      for (int i = 0; i < params.Count(); ++i)
        names->push_back(static_cast<TNORVIKParam*>(params.TCollection::Items(i))->Name());
    }
    first = false;
  }
  return statements;
}

// The rows pair each construct that may hide a ";" or ":" with the expected cut. Blanks and
// comments after a ";" stay with the statement before it, so "SELECT 1; -- done" is one statement
// and not two. A ":" without a name still turns into "?" but adds no parameter, and an
// unterminated literal or comment runs to the end without an error.
TEST(ParseSQL, CutsStatementsAndMarkersOnlyOutsideQuotesBracketsAndComments) {
  const TParseCase cases[] = {
      {"SELECT * FROM T WHERE A = :A", {"SELECT * FROM T WHERE A = ?"}, {"A"}},
      {"SELECT 1;SELECT 2", {"SELECT 1", "SELECT 2"}, {}},
      {"SELECT 1; -- done\r\n", {"SELECT 1 -- done\r\n"}, {}},
      {"SELECT 1 ; /* c */ SELECT 2", {"SELECT 1  /* c */ ", "SELECT 2"}, {}},
      {"SELECT ';' FROM T;SELECT 2", {"SELECT ';' FROM T", "SELECT 2"}, {}},
      {"SELECT 'it''s; :x' FROM T", {"SELECT 'it''s; :x' FROM T"}, {}},
      {"SELECT \"a;b\" FROM T", {"SELECT \"a;b\" FROM T"}, {}},
      {"SELECT [a;:b] FROM T", {"SELECT [a;:b] FROM T"}, {}},
      {"SELECT 1 -- ; :p\r\nFROM T", {"SELECT 1 -- ; :p\r\nFROM T"}, {}},
      {"SELECT /* ; :p */ 1", {"SELECT /* ; :p */ 1"}, {}},
      {"SELECT * FROM T WHERE t = '10:30:00'", {"SELECT * FROM T WHERE t = '10:30:00'"}, {}},
      {"UPDATE T SET A=:A, B=:\"my \"\"B\"\"\" WHERE C=:[a name]",
       {"UPDATE T SET A=?, B=? WHERE C=?"},
       {"A", "my \"B\"", "a name"}},
      {"SELECT :a, :A, :b_1$@!x", {"SELECT ?, ?, ?"}, {"a", "A", "b_1$@!x"}},
      {"SELECT : FROM T", {"SELECT ? FROM T"}, {}},
      {"SELECT '; unterminated", {"SELECT '; unterminated"}, {}},
      {"SELECT /* unterminated ;", {"SELECT /* unterminated ;"}, {}},
      {"SELECT :[\xC7\xE1\xDE x]", {"SELECT ?"}, {"\xC7\xE1\xDE x"}},
  };
  for (const TParseCase& c : cases) {
    std::vector<std::string> names;
    EXPECT_EQ(Statements(c.Text, &names), c.Statements) << c.Text;
    EXPECT_EQ(names, c.Names) << c.Text;
  }
}

// Follows one position through three calls. DoCreate is false, so only the text and the position
// matter here.
TEST(ParseSQL, PositionsCountLinesInLiteralsAndStatementsOnOneLine) {
  const std::string text = "SELECT 1; SELECT 'a\r\nb\nc';\r\n  SELECT 3\r\n";
  TNORVIKParams params;
  TSQLTextPosition position;
  params.ParseSQL(text, position, false);
  EXPECT_EQ(position.LastLine, 1);
  EXPECT_EQ(position.LastColumn, 1);
  EXPECT_EQ(position.Line, 1);
  // "SELECT 1;" fills columns 1 to 9 and the blank column 10, so the next statement starts at 11
  // on the same line.
  EXPECT_EQ(position.Column, 11);
  // The ";" is dropped, while the line break and the indent after it are kept in the result.
  EXPECT_EQ(params.ParseSQL(text, position, false), "SELECT 'a\r\nb\nc'\r\n  ");
  EXPECT_EQ(position.LastLine, 1);
  EXPECT_EQ(position.LastColumn, 11);
  EXPECT_EQ(position.Line, 4);
  EXPECT_EQ(position.Column, 3);
  EXPECT_EQ(params.ParseSQL(text, position, false), "SELECT 3\r\n");
  EXPECT_EQ(position.LastLine, 4);
  EXPECT_EQ(position.LastColumn, 3);
  // One past the last character, the value that ends a loop such as the one in Statements.
  EXPECT_EQ(position.Pos, static_cast<int32_t>(text.size()) + 1);
}

// Both markers stay in the list as separate positions, yet a value set through either is seen by
// both, and it is written to the native buffer once for each position.
TEST(QueryParams, RepeatedNameResolvesToTheFirstParameter) {
  TNORVIKParams params;
  TSQLTextPosition position;
  params.ParseSQL("SELECT * FROM T WHERE A = :x OR B = :X", position, true);
  ASSERT_EQ(params.Count(), 2);
  params.ParamByName("x")->SetAsInteger(7);
  EXPECT_EQ(params.Items(1)->AsInteger(), 7);
  // The same object, not just an equal one.
  EXPECT_EQ(params.Items(1), params.Items(0));
  TNativeParamBuffer buffer = params.GetNativeBuffer();
  ASSERT_EQ(buffer.GetParamCount(), 2);
  // The second slot has the 7 although nothing was assigned to the second marker directly.
  EXPECT_EQ(LoadNative<int32_t>(buffer.GetParamValue(1).data()), 7);
  EXPECT_EQ(ErrorOf([&] { params.ParamByName("nope"); }), "Parameter 'nope' not found");
}

// An empty line still contributes its CR LF, which is why two breaks stand between "one" and
// "three". A list without lines gives an empty text, not a single break.
TEST(QueryParams, LinesOfTextBecomeAMemo) {
  TNORVIKParams params;
  TSQLTextPosition position;
  params.ParseSQL("SELECT * FROM T WHERE A = :x", position, true);
  TNORVIKParam& param = *params.ParamByName("x");
  param.Assign(std::vector<std::string>{"one", "", "three"});
  EXPECT_EQ(param.DataType(), ftMemo);
  EXPECT_TRUE(param.Bound());
  EXPECT_EQ(param.AsMemo(), "one\r\n\r\nthree\r\n");
  param.Assign(std::vector<std::string>{});
  EXPECT_EQ(param.AsMemo(), "");
}

// The steps build on each other: a value gives an untyped parameter its type and binds it, Clear
// removes the value but not the binding, and a change of type drops the value again.
TEST(QueryParams, ValueRulesOfTypeAndBound) {
  TNORVIKParams params;
  TNORVIKParam* p = params.AddParam();
  p->SetName("p");
  EXPECT_TRUE(p->IsNull());
  EXPECT_FALSE(p->Bound());
  p->SetValue(TVariant(int32_t{5}));
  EXPECT_EQ(p->DataType(), ftInteger);
  EXPECT_TRUE(p->Bound());
  p->Clear();
  EXPECT_TRUE(p->IsNull());
  EXPECT_TRUE(p->Bound());
  // A null value reads as zero instead of raising.
  EXPECT_EQ(p->AsInteger(), 0);
  p->SetAsBoolean(true);
  EXPECT_EQ(p->AsString(), "True");
  p->SetDataType(ftFloat);
  EXPECT_TRUE(p->IsNull());
}

// Every type goes into a native buffer and back with its value.
TEST(QueryParams, NativeBufferRoundTripsEveryType) {
  // 45296789 msecs are 12:34:56.789, and day 738000 lies 44406 days after the zero date, so both
  // the day and the fraction of the result are non-zero.
  const TDateTime when = TimeStampToDateTime({.Time = 45296789, .Date = 738000});
  TNORVIKParams params;
  params.CreateParam(ftString, "s")->SetAsString("abc");
  // SetValue keeps ftFixedChar, where SetAsString would make it ftString. The two trailing blanks
  // must survive, as only other texts are trimmed.
  params.CreateParam(ftFixedChar, "f")->SetValue(std::string("ab  "));
  params.CreateParam(ftSmallint, "si")->SetAsSmallInt(-12);
  params.CreateParam(ftInteger, "i")->SetAsInteger(-123456);
  // Above 32767, so a reading as signed 16-bit would show as a negative number.
  params.CreateParam(ftWord, "w")->SetAsWord(65000);
  params.CreateParam(ftBoolean, "b")->SetAsBoolean(true);
  params.CreateParam(ftFloat, "fl")->SetAsFloat(2.5);
  // Currency values are counted in 1/10000: this is 12.3456, and the BCD value below is -9.8765.
  params.CreateParam(ftCurrency, "c")->SetAsCurrency(123456);
  params.CreateParam(ftBCD, "bcd")->SetAsBCD(-98765);
  // The whole part of a date-time is its day and the fraction its time; each goes in alone, so
  // that neither type has to discard anything.
  params.CreateParam(ftDate, "d")->SetAsDate(std::floor(when));
  params.CreateParam(ftTime, "t")->SetAsTime(when - std::floor(when));
  params.CreateParam(ftDateTime, "dt")->SetAsDateTime(when);
  params.CreateParam(ftLargeint, "l")->SetAsLargeInt(int64_t{1} << 40);
  params.CreateParam(ftMemo, "m")->SetAsMemo("memo text");
  params.CreateParam(ftBlob, "bl")->SetAsBlob(std::string("\0\1\2", 3));
  params.CreateParam(ftInteger, "n");  // null

  const TNativeParamBuffer buffer = params.GetNativeBuffer();
  ASSERT_EQ(buffer.GetParamCount(), 16);
  // Indexes follow the order of creation, counted from 0: 1 is "f", 8 is "bcd", 13 is "m" and 15
  // is the null "n".
  const TFieldDefinition& bcd = buffer.GetParamDefinition(8);
  EXPECT_EQ(bcd.DataType, TYPE_BCD);
  EXPECT_EQ(bcd.DataSize, 34);
  EXPECT_EQ(bcd.DataDecimals, 4);
  EXPECT_EQ(buffer.GetParamDefinition(1).SubType, SUBTYPE_FIXED);
  EXPECT_EQ(buffer.GetParamDefinition(13).SubType, SUBTYPE_MEMO);
  EXPECT_FALSE(buffer.GetParamHasValue(15));

  TNORVIKParams back;
  // The buffer has to live through this call, since its BLOB slots refer to their bytes by
  // address.
  back.PutNativeBuffer(buffer);
  ASSERT_EQ(back.Count(), 16);
  EXPECT_EQ(back.ParamByName("s")->AsString(), "abc");
  EXPECT_EQ(back.ParamByName("f")->AsString(), "ab  ");
  EXPECT_EQ(back.ParamByName("f")->DataType(), ftFixedChar);
  EXPECT_EQ(back.ParamByName("si")->AsSmallInt(), -12);
  EXPECT_EQ(back.ParamByName("i")->AsInteger(), -123456);
  EXPECT_EQ(back.ParamByName("w")->AsWord(), 65000);
  EXPECT_TRUE(back.ParamByName("b")->AsBoolean());
  EXPECT_EQ(back.ParamByName("fl")->AsFloat(), 2.5);
  EXPECT_EQ(back.ParamByName("c")->AsCurrency(), 123456);
  EXPECT_EQ(back.ParamByName("c")->DataType(), ftCurrency);
  EXPECT_EQ(back.ParamByName("bcd")->AsBCD(), -98765);
  EXPECT_EQ(back.ParamByName("d")->AsDate(), std::floor(when));
  // Times pass through whole or scaled milliseconds, so exact equality is not expected. The
  // tolerance of 1e-9 days is about 0.09 msecs, well under one millisecond.
  EXPECT_NEAR(back.ParamByName("t")->AsTime(), when - std::floor(when), 1e-9);
  EXPECT_NEAR(back.ParamByName("dt")->AsDateTime(), when, 1e-9);
  EXPECT_EQ(back.ParamByName("l")->AsLargeInt(), int64_t{1} << 40);
  EXPECT_EQ(back.ParamByName("m")->AsString(), "memo text");
  // The content returns but not the memo type: PutNativeData stores any BLOB through SetBlobData,
  // which types it ftBlob.
  EXPECT_EQ(back.ParamByName("m")->DataType(), ftBlob);
  // The zero byte at the front shows that BLOB content is carried by length and not ended by a
  // zero.
  EXPECT_EQ(back.ParamByName("bl")->AsBlob(), std::string("\0\1\2", 3));
  EXPECT_TRUE(back.ParamByName("n")->IsNull());
  // A null slot still restores the type, because it is set before the flag is looked at.
  EXPECT_EQ(back.ParamByName("n")->DataType(), ftInteger);
}

// Sets the limits side by side: 512 against 513 characters, blanks in a trimmed text against a
// fixed-length one, and a name longer than a definition can hold.
TEST(QueryParams, TextRulesOfTheNativeBuffer) {
  TNORVIKParams params;
  params.CreateParam(ftString, "short")->SetAsString(std::string(512, 'x'));
  params.CreateParam(ftString, "long")->SetAsString(std::string(513, 'x'));
  params.CreateParam(ftString, "blank")->SetAsString("   ");
  params.CreateParam(ftFixedChar, "fixedBlank")->SetValue(std::string("  "));
  params.CreateParam(ftFixedChar, "fixedEmpty")->SetValue(std::string());
  params.CreateParam(ftString, std::string(70, 'N'))->SetAsString("v");
  const TNativeParamBuffer buffer = params.GetNativeBuffer();
  EXPECT_EQ(buffer.GetParamDefinition(0).DataType, TYPE_ZSTRING);
  // The 512 characters and their closing zero.
  EXPECT_EQ(buffer.GetParamDefinition(0).DataSize, 513);
  EXPECT_EQ(buffer.GetParamDefinition(1).DataType, TYPE_BLOB);
  EXPECT_EQ(buffer.GetParamDefinition(1).SubType, SUBTYPE_MEMO);
  // As a BLOB the text has its bare length, without a closing zero.
  EXPECT_EQ(buffer.GetBlobData(1).size(), 513u);
  // Blanks alone are trimmed to nothing and count as null; the fixed-length parameter after it
  // keeps its blanks and so has a value, and the empty fixed-length one is null again.
  EXPECT_FALSE(buffer.GetParamHasValue(2));
  EXPECT_TRUE(buffer.GetParamHasValue(3));
  EXPECT_FALSE(buffer.GetParamHasValue(4));
  // The definition takes the first 60 characters of the name, while the list keeps all 70.
  EXPECT_EQ(buffer.GetParamDefinition(5).FieldName, std::string(60, 'N'));
  EXPECT_EQ(params.Items(5)->Name().size(), 70u);
}

// A valid parameter stands first, so the error has to come from looking through the whole list.
// The same parameter then gives the other message once it has a type that is known but has no
// native form.
TEST(QueryParams, TypesWithoutNativeFormRaiseBeforeBuilding) {
  TNORVIKParams params;
  params.CreateParam(ftInteger, "ok")->SetAsInteger(1);
  params.CreateParam(ftUnknown, "u");
  EXPECT_EQ(ErrorOf([&] { params.GetNativeBuffer(); }), "Field 'u' is of an unknown type");
  params.Items(1)->SetDataType(ftCursor);
  EXPECT_EQ(ErrorOf([&] { params.GetNativeBuffer(); }), "Field 'u' is of an unsupported type");
}

// The direction is by target: "c" has no partner there and is not added, and "A" has none in the
// source and is left null.
TEST(QueryParams, AssignValuesCopiesByNameOnly) {
  TNORVIKParams target;
  target.CreateParam(ftUnknown, "A");
  target.CreateParam(ftUnknown, "B");
  TParams source;
  source.CreateParam(ftString, "b")->SetAsString("bee");
  source.CreateParam(ftString, "c")->SetAsString("sea");
  target.AssignValues(source);
  EXPECT_TRUE(target.ParamByName("A")->IsNull());
  EXPECT_EQ(target.ParamByName("B")->AsString(), "bee");
  // The copy takes the source's spelling of the name as well, "b" for "B"; lookups are unaffected
  // since they ignore case.
  EXPECT_EQ(target.ParamByName("B")->Name(), "b");
  EXPECT_EQ(target.Count(), 2);
  TParams copy;
  target.AssignTo(copy);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.ParamByName("b")->AsString(), "bee");
}

std::string BytesOf(const TMemoryStream& stream) {
  return {stream.Bytes().begin(), stream.Bytes().end()};
}

TEST(QueryParams, StreamsCarryTheWholeValueFromTheStart) {
  TNORVIKParams params;
  TNORVIKParam* p = params.AddParam();
  // The length is given explicitly because the zero after "pic" would otherwise end the text at 3
  // of its 9 bytes.
  const std::string bytes("pic\0\xFFture", 9);
  TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  // Leaves the stream at its end, where a load from the current position would find nothing.
  in.Seek(0, TSeekOrigin::soEnd);
  p->LoadFromStream(in, ftGraphic);
  EXPECT_EQ(p->DataType(), ftGraphic);
  EXPECT_EQ(p->AsBlob(), bytes);
  EXPECT_TRUE(p->Bound());

  // Written from position 0 over what the stream held, which is not cut.
  TMemoryStream out(std::vector<uint8_t>(14, 'z'));
  out.Seek(0, TSeekOrigin::soEnd);
  p->SaveToStream(out);
  // 9 bytes replace the first 9 of the 14, so five of the old ones remain behind them.
  EXPECT_EQ(BytesOf(out), bytes + "zzzzz");
}

class QueryParamFiles : public testing::TComponentsTest {};

TEST_F(QueryParamFiles, SaveToFileOverwritesAndLoadFromFileReadsItBack) {
  const std::string fileName = Path() + "/value.bin";
  TNORVIKParams params;
  TNORVIKParam* p = params.AddParam();
  p->SetAsString(std::string(70000, 'x'));  // more than one block
  p->SaveToFile(fileName);
  p->SetAsBlob(std::string("\1\0\2", 3));
  p->SaveToFile(fileName);  // a shorter value leaves nothing of the longer one

  TNORVIKParam* back = params.AddParam();
  back->LoadFromFile(fileName, ftBlob);
  EXPECT_EQ(back->DataType(), ftBlob);
  EXPECT_EQ(back->AsBlob(), std::string("\1\0\2", 3));

  // A known value to compare with after the failed load below.
  back->SetAsInteger(4);
  try {
    back->LoadFromFile(Path() + "/missing.bin", ftBlob);
    FAIL() << "a missing file loaded";
  } catch (const ENORVIKEngineError& e) {
    // The system's failure to find the file arrives as the engine's own error code.
    EXPECT_EQ(e.ErrorCode(), NORVIK_OSENOENT);
  }
  EXPECT_EQ(back->AsInteger(), 4);  // a failed load leaves the value alone
}

// The older streamed form of a list, built byte by byte.
class TDataBytes {
 public:
  // Lowest byte first whatever the host's order: 7 gives 7, 0, 0, 0. The cast to unsigned makes
  // the shift well defined for negative values.
  TDataBytes& Int32(int32_t value) {
    for (int i = 0; i < 4; ++i) FBytes.push_back(static_cast<uint8_t>(uint32_t(value) >> (8 * i)));
    return *this;
  }
  TDataBytes& Byte(uint8_t value) {
    FBytes.push_back(value);
    return *this;
  }
  TDataBytes& Bytes(const std::string& bytes) {
    FBytes.insert(FBytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Name, type, value, null flag and Bound of one parameter.
  TDataBytes& Param(const std::string& name, TFieldType type, const std::string& value, bool isNull,
                    bool bound) {
    Int32(static_cast<int32_t>(name.size())).Bytes(name).Byte(type);
    // An untyped parameter has neither size nor value in the stream, so the value argument is
    // ignored for it.
    if (type != ftUnknown) Int32(static_cast<int32_t>(value.size())).Bytes(value);
    return Byte(isNull ? 1 : 0).Byte(bound ? 1 : 0);
  }
  std::vector<uint8_t> Get() const { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
};

// The value in the slot encoding that ReadData hands to PutNativeData.
template <typename T>
std::string Encoded(T value) {
  std::string bytes(sizeof(T), '\0');
  StoreNative(bytes.data(), value);
  return bytes;
}

// Each entry covers one rule of the form: a memo that turns into ftBlob, a text cut at its zero,
// currency stored as a double, an untyped entry without a size, and a null flag that overrides a
// stored value.
TEST(QueryParamsData, ReadsTheOlderStreamedForm) {
  TNORVIKParams params;
  params.CreateParam(ftString, "old")->SetAsString("gone");
  TMemoryStream stream(TDataBytes()
                           .Int32(7)
                           .Param("A", ftInteger, Encoded<int32_t>(-42), false, true)
                           .Param("Memo", ftMemo, "hello", false, true)
                           .Param("S", ftString, std::string("abc\0zz", 6), false, false)
                           .Param("C", ftCurrency, Encoded<double>(12.3456), false, true)
                           .Param("D", ftDate, Encoded<int32_t>(738000), false, true)
                           .Param("U", ftUnknown, "", true, false)
                           .Param("N", ftInteger, Encoded<int32_t>(9), true, true)
                           .Get());
  params.ReadData(stream);
  ASSERT_EQ(params.Count(), 7);
  // The earlier content is replaced, not extended.
  EXPECT_EQ(params.FindParam("old"), nullptr);
  EXPECT_EQ(params.Items(0)->AsInteger(), -42);
  EXPECT_EQ(params.Items(0)->DataType(), ftInteger);
  EXPECT_TRUE(params.Items(0)->Bound());
  EXPECT_EQ(params.Items(1)->AsBlob(), "hello");
  EXPECT_EQ(params.Items(1)->DataType(), ftBlob);
  // All six bytes are consumed from the stream, but the text ends at the zero; otherwise the next
  // entry would be read from the wrong place.
  EXPECT_EQ(params.Items(2)->AsString(), "abc");
  EXPECT_FALSE(params.Items(2)->Bound());
  EXPECT_EQ(params.Items(3)->AsCurrency(), 123456);
  EXPECT_EQ(params.Items(4)->AsDate(), TimeStampToDateTime({.Time = 0, .Date = 738000}));
  EXPECT_EQ(params.Items(5)->DataType(), ftUnknown);
  EXPECT_TRUE(params.Items(5)->IsNull());
  // The stored 9 is read first and then cleared by the flag, which leaves type and Bound as the
  // stream gives them.
  EXPECT_TRUE(params.Items(6)->IsNull());
  EXPECT_TRUE(params.Items(6)->Bound());
  EXPECT_EQ(params.Items(6)->DataType(), ftInteger);
}

// The damage lies at a different depth in each row, from the count to the last byte of an entry.
// In several rows a parameter has already been added when reading fails, so the count of 0 proves
// the clean-up and not just an early refusal.
TEST(QueryParamsData, RefusesShortAndHostileInputWithoutAHalfList) {
  // The count that most rows begin with. Each row extends its own copy, so the rows do not affect
  // one another.
  const TDataBytes one = TDataBytes().Int32(1);
  const struct {
    const char* What;
    std::vector<uint8_t> Bytes;
    std::string Error;
  } cases[] = {
      {"empty", {}, "Stream read error"},
      {"negative count", TDataBytes().Int32(-1).Get(), "Stream read error"},
      {"count beyond the parameters",
       TDataBytes().Int32(2).Param("A", ftInteger, Encoded<int32_t>(1), false, true).Get(),
       "Stream read error"},
      {"negative name length", TDataBytes(one).Int32(-5).Get(), "Stream read error"},
      {"name beyond the end", TDataBytes(one).Int32(INT32_MAX).Bytes("ab").Get(),
       "Stream read error"},
      {"value beyond the end",
       TDataBytes(one).Int32(1).Bytes("A").Byte(ftBlob).Int32(100).Bytes("xy").Get(),
       "Stream read error"},
      {"negative value size", TDataBytes(one).Int32(1).Bytes("A").Byte(ftBlob).Int32(-1).Get(),
       "Stream read error"},
      {"value shorter than its type",
       TDataBytes(one).Param("A", ftDateTime, Encoded<int32_t>(1), false, true).Get(),
       "Stream read error"},
      {"no Bound byte",
       TDataBytes(one).Int32(1).Bytes("A").Byte(ftInteger).Int32(4).Int32(5).Byte(0).Get(),
       "Stream read error"},
      {"type code out of range", TDataBytes(one).Int32(1).Bytes("A").Byte(200).Get(),
       "Field 'A' is of an unsupported type"},
      {"type without a value form", TDataBytes(one).Param("A", ftBytes, "ab", false, true).Get(),
       "Field 'A' is of an unsupported type"},
  };
  for (const auto& c : cases) {
    TNORVIKParams params;
    // Existing content is not brought back after a failure either: the list ends empty, without
    // "old".
    params.CreateParam(ftString, "old")->SetAsString("gone");
    TMemoryStream stream(c.Bytes);
    EXPECT_EQ(ErrorOf([&] { params.ReadData(stream); }), c.Error) << c.What;
    EXPECT_EQ(params.Count(), 0) << c.What;
  }
}

}  // namespace
}  // namespace norvik
