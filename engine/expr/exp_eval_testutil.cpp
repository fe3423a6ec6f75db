/*
 * Lets tests evaluate expression text over an in-memory record. PrepareExpression parses the text
 * and verifies it, during which VerifyField gives each field token its number, type and size;
 * EvaluateOver then has ReadField fill those tokens by number, and DescribeValue turns the result
 * into text to compare. The record is the shared state: it is the client data of both callbacks,
 * so a tree has to be evaluated over a record with the same fields as the one it was prepared
 * with. Values may change between evaluations without preparing again.
 */
#include "engine/expr/exp_eval_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "engine/expr/exp_evaluator.h"
#include "engine/expr/exp_testutil.h"
#include "engine/expr/exp_value.h"
#include "engine/expr/exp_verifier.h"
#include "engine/library/ansi_text.h"
#include "engine/library/bcd.h"
#include "engine/library/date_time.h"
#include "engine/library/native_types.h"
#include "engine/library/value_conversion.h"

namespace norvik::testing {
namespace {

// Splits at blanks only, so punctuation stays part of a word, and upper-cases the words to make
// matching ignore case. A run of blanks yields no empty words: "ab  cd" gives AB and CD.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(UpperName(word));
      word.clear();
    } else {
      word += c;
    }
  }
  // The last word has no blank after it to end it.
  if (!word.empty()) words.push_back(UpperName(word));
  return words;
}

}  // namespace

TFakeRecord::TFakeRecord() {
  struct TSpec {
    const char* Name;
    uint8_t Type, SubType;
    int32_t Size;
    uint8_t Decimals;
  };
  // String sizes include the terminating zero, so N holds 20 characters and LN 600.
  constexpr TSpec kFields[] = {
      {"A", TYPE_INT32, 0, 4, 0},
      {"B", TYPE_INT32, 0, 4, 0},
      {"S", TYPE_INT16, 0, 2, 0},
      {"W", TYPE_UINT16, 0, 2, 0},
      {"L", TYPE_INT64, 0, 8, 0},
      {"F", TYPE_FLOAT, 0, 8, 0},
      {"C", TYPE_BCD, 0, 34, 2},
      {"C4", TYPE_BCD, 0, 34, 4},
      {"N", TYPE_ZSTRING, 0, 21, 0},
      {"N2", TYPE_ZSTRING, 0, 21, 0},
      {"LN", TYPE_ZSTRING, 0, 601, 0},
      {"FX", TYPE_ZSTRING, SUBTYPE_FIXED, 11, 0},
      {"M", TYPE_BLOB, SUBTYPE_MEMO, 8, 0},
      {"M2", TYPE_BLOB, SUBTYPE_MEMO, 8, 0},
      {"G", TYPE_BLOB, SUBTYPE_GRAPHIC, 8, 0},
      {"D", TYPE_DATE, 0, 4, 0},
      {"D2", TYPE_DATE, 0, 4, 0},
      {"T", TYPE_TIME, 0, 4, 0},
      {"TS", TYPE_TIMESTAMP, 0, 8, 0},
      {"OK", TYPE_BOOL, 0, 2, 0},
      {"BY", TYPE_BYTES, 0, 4, 0},
      {"VB", TYPE_VARBYTES, 0, 4, 0},
  };
  uint16_t number = 0;
  for (const TSpec& spec : kFields) {
    TFakeField field;
    // Numbers start at 1 and follow the table's order; they are the key by which ReadField finds a
    // field again.
    field.Number = ++number;
    field.DataType = spec.Type;
    field.SubType = spec.SubType;
    field.DataSize = spec.Size;
    field.Decimals = spec.Decimals;
    FFields[spec.Name] = field;
  }
}

TFakeField& TFakeRecord::Field(const std::string& Name) {
  auto it = FFields.find(UpperName(Name));
  if (it == FFields.end()) ADD_FAILURE() << "no field " << Name;
  return it->second;
}

// Strings and BLOBs keep the text itself plus a terminating zero; other types are converted from
// text to their native bytes.
void TFakeRecord::Set(const std::string& Name, std::string_view Text) {
  TFakeField& field = Field(Name);
  field.IsNull = false;
  if (field.DataType == TYPE_BLOB || field.DataType == TYPE_ZSTRING) {
    field.Value.assign(Text.begin(), Text.end());
    field.Value.push_back(0);
    return;
  }
  // The conversion works in place, and the native value can be longer than its text: "7" takes 2
  // bytes as text but 34 as a BCD. Hence the minimum of 64.
  std::vector<uint8_t> buffer(std::max<size_t>(Text.size() + 1, 64), 0);
  std::copy(Text.begin(), Text.end(), buffer.begin());
  // A failed conversion ends Set here, with the field's previous bytes still in place and the test
  // marked as failed.
  ASSERT_TRUE(ConvertExpression(TYPE_ZSTRING, static_cast<int32_t>(Text.size() + 1), 0,
                                field.DataType, field.DataSize, field.Decimals, buffer.data()))
      << Name << " = " << Text;
  field.Value.assign(buffer.begin(), buffer.begin() + field.DataSize);
}

// Clearing the bytes makes ReadField deliver zeros along with the NULL flag, not the previous
// value.
void TFakeRecord::SetNull(const std::string& Name) {
  TFakeField& field = Field(Name);
  field.IsNull = true;
  field.Value.clear();
}

int TFakeRecord::Reads(const std::string& Name) {
  return Field(Name).Reads;
}

// Starts a new count, so a test can measure the reads of one evaluation alone.
void TFakeRecord::ResetReads() {
  for (auto& [name, field] : FFields) field.Reads = 0;
}

// Each search word must occur somewhere in the text, in any order: "fox red" is found in "red
// fox". A search text without words matches everything.
bool TFakeRecord::TextSearch(const TExpToken& Field, std::string_view SearchText) {
  const std::vector<std::string> text = Words(TokenText(Field));
  for (const std::string& word : Words(SearchText))
    if (std::find(text.begin(), text.end(), word) == text.end()) return false;
  return true;
}

// Adds up the occurrences of each search word, and a word given twice is counted twice: "a a" over
// "a b a" gives 2 + 2 = 4.
int32_t TFakeRecord::TextOccurs(const TExpToken& Field, std::string_view SearchText) {
  const std::vector<std::string> text = Words(TokenText(Field));
  int32_t count = 0;
  for (const std::string& word : Words(SearchText))
    count += static_cast<int32_t>(std::count(text.begin(), text.end(), word));
  return count;
}

bool TFakeRecord::VerifyField(TExpContext* ClientData, TExpToken* Token) {
  auto* record = static_cast<TFakeRecord*>(ClientData);
  // Such a token has a source object but no name to look up. It is typed as INTEGER, in keeping
  // with TFakeSubQuery, which compares integers.
  if (Token->FFieldName.empty() && Token->FSourceObject) {  // the column of a sub-select
    Token->FDataType = TYPE_INT32;
    Token->SetDataSize(4);
    return true;
  }
  auto it = record->FFields.find(UpperName(Token->FFieldName));
  // A name the record does not have is reported to the verifier as a failure, not as a test
  // failure here.
  if (it == record->FFields.end()) return false;
  const TFakeField& field = it->second;
  Token->FFieldNumber = field.Number;
  Token->FDataType = field.DataType;
  Token->FSubType = field.SubType;
  Token->SetDataSize(field.DataSize);
  Token->FDataDecimals = field.Decimals;
  // The token keeps a pointer to the record, which therefore has to outlive the prepared tree.
  Token->FDataSource = record;
  return true;
}

bool TFakeRecord::ReadField(TExpContext* ClientData, const uint8_t*, TExpToken* Token) {
  auto* record = static_cast<TFakeRecord*>(ClientData);
  for (auto& [name, field] : record->FFields) {
    if (field.Number != Token->FFieldNumber) continue;
    // A token whose type no longer agrees with the field is refused before the read is counted.
    if (field.DataType != Token->FDataType || field.SubType != Token->FSubType) return false;
    ++field.Reads;
    const bool memo = field.DataType == TYPE_BLOB;
    // A BLOB is as long as its current value, but at least one byte, so that a NULL one still
    // reads as an empty, terminated text. Other types have their declared size.
    const auto size =
        memo ? static_cast<int32_t>(std::max<size_t>(field.Value.size(), 1)) : field.DataSize;
    Token->SetDataSize(size);
    // Clears what the copy does not reach: "ab  " with its terminator fills 5 of N's 21 bytes, and
    // the other 16 must not keep data from an earlier read.
    std::fill_n(Token->GetValue(), size, 0);
    std::copy(field.Value.begin(), field.Value.end(), Token->GetValue());
    Token->FIsNull = field.IsNull;
    return true;
  }
  return false;
}

// Expects the tested argument to be evaluated already. Duplicates count separately: 3 tested
// against 3, 3, 5 gives 2. NULL matches nothing, yet the call is still counted.
int64_t TFakeSubQuery::CountSubSelectMatches(TExpToken* SubSelectToken) {
  ++FCalls;
  const TExpToken& tested = *SubSelectToken->GetArgumentExpToken(0);
  if (tested.FIsNull) return 0;
  return std::count(FValues.begin(), FValues.end(), TokenInteger(tested));
}

// Skips the sub-select's text and leaves the closing parenthesis for the caller. The first one
// ends it, so the text cannot contain parentheses of its own; tkEnd stops the loop when none
// follows.
void TFakeSubQuery::ParseSubSelect(TExpressionParser& Parser, TExpContext*) {
  while (!Parser.CheckToken(')') && !Parser.CheckToken(tkEnd)) Parser.NextToken();
}

// An Owner is needed for sub-selects and aggregates, which are allowed only on that path; without
// one the text is parsed as a plain filter.
TExpTree PrepareExpression(std::string_view Text, TFakeRecord& Record,
                           TCustomFunctionHost* Functions, TExpContext* Owner) {
  TExpTree tree;
  if (Owner) {
    TExpressionParser parser(Owner);
    SetUpFilterParser(parser, Text, 1, 1, Functions);
    tree = parser.ParseExpression(
        {pmAllowExtPredicates, pmAllowParameters, pmAllowSubSelects, pmAllowAggregates});
    // The parser stops where the expression ends, so leftover text would otherwise go unnoticed.
    EXPECT_TRUE(parser.CheckToken(tkEnd)) << Text;
  } else {
    tree = ParseFilterText(Text, {pmAllowExtPredicates, pmAllowParameters}, Functions);
  }
  TExpressionVerifier verifier(nullptr);
  verifier.FErrorCode = NORVIK_INVALIDFILTER;
  verifier.FErrorContext = "filter expression";
  // Must be set before VerifyExpression, which relies on the callback to resolve the field names;
  // &Record comes back to it as ClientData.
  verifier.SetFieldCallback(&Record, TFakeRecord::VerifyField);
  verifier.FCustomFunctions = Functions;
  verifier.VerifyExpression(tree.get(), false, true);
  return tree;
}

void EvaluateOver(TExpToken* Tree, TFakeRecord& Record, TCustomFunctionHost* Functions) {
  EvaluateExpressionToken(Tree, nullptr, &Record, TFakeRecord::ReadField, 0, Functions);
}

std::string EvaluateText(std::string_view Text, TFakeRecord& Record,
                         TCustomFunctionHost* Functions) {
  TExpTree tree = PrepareExpression(Text, Record, Functions);
  EvaluateOver(tree.get(), Record, Functions);
  return DescribeValue(*tree);
}

// The type's name goes in front of the value, so INTEGER 5 and LARGEINT 5 differ although the
// numbers are equal. NULL is answered first, whatever the type, and without naming it.
std::string DescribeValue(const TExpToken& Token) {
  if (Token.FIsNull) return "NULL";
  switch (Token.FDataType) {
    case TYPE_BOOL:
      return ReadValue<uint16_t>(Token) ? "TRUE" : "FALSE";
    case TYPE_INT16:
      return "SMALLINT " + std::to_string(ReadValue<int16_t>(Token));
    case TYPE_UINT16:
      return "WORD " + std::to_string(ReadValue<uint16_t>(Token));
    case TYPE_INT32:
      return "INTEGER " + std::to_string(ReadValue<int32_t>(Token));
    case TYPE_INT64:
      return "LARGEINT " + std::to_string(ReadValue<int64_t>(Token));
    case TYPE_FLOAT:
      return "FLOAT " + AnsiFloatToStr(ReadValue<double>(Token));
    case TYPE_BCD:
      return "BCD " + AnsiCurrToStr(TBCDToCurr(LoadBCD(Token.GetValue())));
    case TYPE_DATE:
      return "DATE " + AnsiDayToStr(ReadValue<int32_t>(Token));
    case TYPE_TIME:
      return "TIME " + AnsiTimeOfDayToStr(ReadValue<int32_t>(Token), true);
    case TYPE_TIMESTAMP:
      return "TIMESTAMP " +
             AnsiTimeStampToStr(NativeTimeStampToTimeStamp(ReadValue<double>(Token)), true);
    case TYPE_ZSTRING:
      // The quotes make blanks at the ends and an empty string visible.
      return "'" + std::string(TokenText(Token)) + "'";
    case TYPE_BLOB:
      return "MEMO '" + std::string(TokenText(Token)) + "'";
    case TYPE_BYTES:
    case TYPE_VARBYTES: {
      std::string text = "BYTES ";
      char hex[3];
      // Writes the token's full data size, zeros included, as two digits per byte: the bytes 1 and
      // 255 give "BYTES 01ff".
      for (int32_t i = 0; i < Token.GetDataSize(); ++i) {
        std::snprintf(hex, sizeof hex, "%02x", Token.GetValue()[i]);
        text += hex;
      }
      return text;
    }
    default:
      return "TYPE " + std::to_string(Token.FDataType);
  }
}

}  // namespace norvik::testing
