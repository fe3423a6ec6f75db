/*
 * Runs the import parser over short texts and checks token codes, values, columns and line
 * numbers, and the exact text of its errors. The fixture holds one parser with its error fields
 * filled in; Start gives it a text, Skip moves to a chosen token, and Tokens reads to the end
 * while counting lines as a caller must. ErrorOf runs Tokens and turns the engine error it raises
 * into a plain record.
 */
#include "engine/library/import_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/library/engine_errors.h"

namespace norvik {
namespace {

// One token as the tests compare it. The defaulted equality lets whole token lists be compared in
// one expectation.
struct TSeen {
  uint8_t Token;
  std::string Value;
  int32_t Column;
  friend bool operator==(const TSeen&, const TSeen&) = default;
};

std::ostream& operator<<(std::ostream& out, const TSeen& s) {
  // The code is converted to int because a uint8_t would print as a character.
  return out << "{" << int(s.Token) << ", '" << s.Value << "', " << s.Column << "}";
}

class ImportParser : public ::testing::Test {
 protected:
  ImportParser() {
    FParser.FErrorCode = NORVIK_IMPORTERROR;
    FParser.FErrorTableName = "Questions";
    FParser.FErrorDBName = "Main";
    FParser.FErrorContext = "import data";
  }

  void Start(const std::string& text) {
    // The parser keeps pointers into the buffer, so the text is copied into a member that lives as
    // long as the parser. A temporary passed by a test would be gone before the next NextToken.
    FText = text;
    FParser.SetExpression(FText.c_str());
  }

  // Reads Count tokens and returns the last one's code.
  uint8_t Skip(int count) {
    uint8_t token = TOKEN_END;
    for (int i = 0; i < count; ++i) token = FParser.NextToken();
    return token;
  }

  // Every token up to the end of the text, counting lines at each line feed.
  std::vector<TSeen> Tokens(const std::string& text) {
    Start(text);
    std::vector<TSeen> seen;
    while (FParser.NextToken() != TOKEN_END) {
      seen.push_back({FParser.Token(), FParser.TokenAsString(), FParser.GetCurColumn()});
      // The line feed is recorded first, so its column still belongs to the line it ends; IncLine
      // then makes column 1 the character after it.
      if (FParser.CheckToken(TOKEN_LINEFEED)) FParser.IncLine();
    }
    return seen;
  }

  // The engine error that parsing Text raises.
  struct TRaised {
    TErrorCode Code = NORVIK_NONE;
    int32_t Line = 0, Column = 0;
    std::string Message, Table, Database;
  };
  TRaised ErrorOf(const std::string& text) {
    try {
      Tokens(text);
    } catch (const ENORVIKEngineError& e) {
      return {e.ErrorCode(),    e.ErrorLine(),      e.ErrorColumn(),
              e.ErrorMessage(), e.ErrorTableName(), e.ErrorDatabaseName()};
    }
    // Reached when parsing ends without an error; the test is marked as failed and gets an empty
    // record to compare.
    ADD_FAILURE() << "no error for " << text;
    return {};
  }

  TImportParser FParser;
  std::string FText;
};

TEST_F(ImportParser, ValuesQuotesDelimitersAndLineEnds) {
  const std::vector<TSeen> expected = {
      {TOKEN_VALUE, "a", 1},
      {',', ",", 2},
      {TOKEN_SINGLEQUOTED, "b,c", 4},
      {',', ",", 9},
      {TOKEN_DOUBLEQUOTED, "d\"e", 11},
      {TOKEN_RETURN, "\r", 17},
      {TOKEN_LINEFEED, "\n", 18},
      {TOKEN_VALUE, "x y ", 3},
  };
  // The blank after the first comma is skipped, so the quoted value starts at column 4. Its six
  // characters with the quotes put the next comma at column 9. After the line feed columns
  // restart, and the two leading blanks put x at 3.
  EXPECT_EQ(Tokens("a, 'b,c', \"d\"\"e\"\r\n  x y "), expected);
  EXPECT_EQ(FParser.CurLine(), 2);
}

TEST_F(ImportParser, DoubledQuotesCollapse) {
  const auto tokens = Tokens("'it''s','''',\"\"\"\",a''b\"\"c");
  ASSERT_EQ(tokens.size(), 7u);
  EXPECT_EQ(tokens[0].Value, "it's");
  EXPECT_EQ(tokens[2].Value, "'");
  EXPECT_EQ(tokens[4].Value, "\"");
  // The three quoted tokens take 7, 4 and 4 characters and the commas one each, which puts the
  // last value at column 19. Quotes inside an unquoted value do not start a quoted token, but
  // their pairs still collapse.
  EXPECT_EQ(tokens[6], (TSeen{TOKEN_VALUE, "a'b\"c", 19}));
  Start("a''b\"\"c,");
  Skip(1);
  // The literal keeps the doubled quotes that TokenAsString would collapse.
  EXPECT_EQ(FParser.TokenLiteralString(), "a''b\"\"c");
}

TEST_F(ImportParser, TextAfterAClosingQuoteIsTheNextToken) {
  const std::vector<TSeen> expected = {{TOKEN_SINGLEQUOTED, "a", 1}, {TOKEN_VALUE, "b", 4}};
  // The parser reports no error for a missing delimiter here; it is left to the caller to see that
  // two values follow each other.
  EXPECT_EQ(Tokens("'a'b"), expected);
}

TEST_F(ImportParser, TheEndOfTheTextRepeatsWithoutMoving) {
  Tokens("a");
  const char* end = FParser.Ptr();
  EXPECT_EQ(FParser.NextToken(), TOKEN_END);
  EXPECT_EQ(FParser.NextToken(), TOKEN_END);
  EXPECT_EQ(FParser.Ptr(), end);
  EXPECT_EQ(*end, 0);
}

TEST_F(ImportParser, OtherDelimitersAndBlanks) {
  FParser.FFieldDelimiter = '\t';
  const std::vector<TSeen> tabs = {
      {TOKEN_VALUE, "a", 2}, {'\t', "\t", 3}, {'\t', "\t", 4}, {TOKEN_VALUE, "b", 5}};
  EXPECT_EQ(Tokens(" a\t\tb"), tabs);
  FParser.FFieldDelimiter = ' ';
  const std::vector<TSeen> blanks = {
      {TOKEN_VALUE, "a", 1}, {' ', " ", 2}, {' ', " ", 3}, {TOKEN_VALUE, "b", 4}};
  // With a blank as delimiter nothing is skipped, so two blanks in a row come back as two
  // delimiters around an empty field.
  EXPECT_EQ(Tokens("a  b"), blanks);
}

TEST_F(ImportParser, AnUnclosedQuoteRaisesAtTheOpeningQuote) {
  const TRaised error = ErrorOf("a,b\r\nx, 'open, c\r\nz");
  EXPECT_EQ(error.Code, NORVIK_IMPORTERROR);
  EXPECT_EQ(error.Line, 2);
  EXPECT_EQ(error.Column, 4);
  EXPECT_EQ(error.Message, "Expected ' but instead found 'open, c in import data");
  EXPECT_EQ(error.Table, "Questions");
  EXPECT_EQ(error.Database, "Main");
  EXPECT_EQ(ErrorOf("\"abc").Message, "Expected \" but instead found \"abc in import data");
}

TEST_F(ImportParser, ErrorsOnTheCallersRequest) {
  auto messageOf = [](auto raise) {
    try {
      raise();
    } catch (const ENORVIKEngineError& e) {
      return e.ErrorMessage();
    }
    return std::string("no error");
  };
  Start("abc,def");
  ASSERT_EQ(Skip(3), TOKEN_VALUE);  // def, at column 5
  EXPECT_EQ(messageOf([&] { FParser.InvalidExpressionError(); }),
            "Invalid expression def found  in import data");
  EXPECT_EQ(messageOf([&] { FParser.ExpectedTokenError('\n'); }),
            "Expected \n but instead found def in import data");
  EXPECT_EQ(messageOf([&] { FParser.ExpectedExpressionError("value"); }),
            "Expected value but instead found def in import data");
  EXPECT_EQ(messageOf([&] { FParser.InvalidError("No fields specified"); }),
            "No fields specified in import data");
  // At the zero byte there is no literal to show, so the same call now gives the "Missing" form.
  FParser.NextToken();  // the end of the text
  EXPECT_EQ(messageOf([&] { FParser.ExpectedExpressionError("value"); }),
            "Missing value in import data");
  // A carriage return must be followed by a line feed.
  Start("a\rb");
  ASSERT_EQ(Skip(3), TOKEN_VALUE);
  EXPECT_EQ(messageOf([&] { FParser.ExpectedTokenError('\n'); }),
            "Expected \n but instead found b in import data");
  Start("a\r");
  ASSERT_EQ(Skip(2), TOKEN_RETURN);
  // The current token is the carriage return itself, which counts as a line end, so this call says
  // "Missing" where the one above, standing on b, says "Expected".
  EXPECT_EQ(messageOf([&] { FParser.ExpectedTokenError('\n'); }), "Missing \n in import data");
}

TEST_F(ImportParser, SymbolAndStringChecksIgnoreCase) {
  Start("Name");
  Skip(1);
  EXPECT_TRUE(FParser.CheckTokenSymbol("NAME"));
  EXPECT_FALSE(FParser.CheckTokenString("NAME"));
  Start("'Name'");
  Skip(1);
  EXPECT_TRUE(FParser.CheckTokenString("name"));
  EXPECT_FALSE(FParser.CheckTokenSymbol("name"));
}

}  // namespace
}  // namespace norvik
