/*
 * Pins down how TExpressionScanner cuts expression text into tokens and what it reports about
 * them. Tokens feeds a text to SetExpression and collects code and raw text up to tkEnd, so the
 * first tests compare complete token lists. The later tests step a scanner by hand, because token
 * texts, marks, positions and errors all depend on which token is current. SetExpression makes no
 * token current by itself: the first NextToken does.
 */
#include "engine/expr/exp_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/expr/exp_testutil.h"

namespace norvik {
namespace {

// Every token of a text as (code, raw text).
std::vector<std::pair<int, std::string>> Tokens(std::string_view text) {
  TExpressionScanner scanner;
  scanner.SetExpression(text, 1, 1);
  std::vector<std::pair<int, std::string>> tokens;
  // tkEnd stops the loop and is not recorded, so the expected lists carry no end entry.
  while (scanner.NextToken() != tkEnd)
    tokens.emplace_back(scanner.GetToken(), scanner.TokenLiteralString());
  return tokens;
}

using Expected = std::vector<std::pair<int, std::string>>;

TEST(ExpressionScanner, ReadsEveryKindOfToken) {
  // Raw text keeps quotes, brackets and doubled quotes. A # without digits is still a tkCharCode,
  // and a float may begin with its point.
  EXPECT_EQ(Tokens("Name _x a1$b@c! [Unit Price] 'it''s' \"Qty\" #65 # 12 1.5 .5e+3"),
            (Expected{{tkSymbol, "Name"},
                      {tkSymbol, "_x"},
                      {tkSymbol, "a1$b@c!"},
                      {tkBracketName, "[Unit Price]"},
                      {tkString, "'it''s'"},
                      {tkQuotedName, "\"Qty\""},
                      {tkCharCode, "#65"},
                      {tkCharCode, "#"},
                      {tkInteger, "12"},
                      {tkFloat, "1.5"},
                      {tkFloat, ".5e+3"}}));
  // A sign joins a number only right after the exponent letter: 1-2 gives three tokens, 1e-2 one.
  // Number syntax is not checked here, so 1.2.3, 1e and 3E+ each come out whole as tkFloat, and
  // the x behind 3E+ starts a symbol.
  EXPECT_EQ(Tokens("1-2 1e-2 1.2.3 1e 3E+x"), (Expected{{tkInteger, "1"},
                                                        {'-', "-"},
                                                        {tkInteger, "2"},
                                                        {tkFloat, "1e-2"},
                                                        {tkFloat, "1.2.3"},
                                                        {tkFloat, "1e"},
                                                        {tkFloat, "3E+"},
                                                        {tkSymbol, "x"}}));
  // The code of a single-character token is the character itself. Neighbours are not joined, so <>
  // arrives as two tokens.
  EXPECT_EQ(Tokens("(a)<>,.*+|?"), (Expected{{'(', "("},
                                             {tkSymbol, "a"},
                                             {')', ")"},
                                             {'<', "<"},
                                             {'>', ">"},
                                             {',', ","},
                                             {'.', "."},
                                             {'*', "*"},
                                             {'+', "+"},
                                             {'|', "|"},
                                             {'?', "?"}}));
  // Bytes from 128 to 254 start and continue identifiers; 255 is a token of its own.
  EXPECT_EQ(Tokens("\xC7\xE1\xED \xFF"), (Expected{{tkSymbol, "\xC7\xE1\xED"}, {0xFF, "\xFF"}}));
}

TEST(ExpressionScanner, SkipsBlanksAndBothKindsOfComment) {
  // A line comment ends at the line break, so b is still read; a closing -- with nothing behind it
  // adds no token.
  EXPECT_EQ(Tokens("a -- to the end\n b /* over\n lines */ c --"),
            (Expected{{tkSymbol, "a"}, {tkSymbol, "b"}, {tkSymbol, "c"}}));
  // Control characters count as blanks.
  EXPECT_EQ(Tokens("\x01\x1F a\tb"), (Expected{{tkSymbol, "a"}, {tkSymbol, "b"}}));
  // The explicit length of 3 keeps the zero byte inside the view. The scanner treats it as the end
  // of the text, so b is not reported.
  EXPECT_EQ(Tokens(std::string_view("a\0b", 3)), (Expected{{tkSymbol, "a"}}));
}

TEST(ExpressionScanner, TokenTextsLoseDelimitersAndDoubledQuotes) {
  TExpressionScanner scanner;
  scanner.SetExpression("'it''s' [a''b] \"x\"\"y\" ab", 1, 1);
  scanner.NextToken();
  EXPECT_EQ(scanner.TokenAsString(), "it's");
  EXPECT_TRUE(scanner.TokenIsString());
  // Matching uses the text without delimiters and ignores case.
  EXPECT_TRUE(scanner.CheckTokenString("IT'S"));
  scanner.NextToken();
  EXPECT_EQ(scanner.TokenAsString(), "a'b");
  EXPECT_TRUE(scanner.TokenIsSymbol());
  // A bracketed name is a symbol by kind, yet CheckTokenSymbol does not match it even when the
  // text is equal.
  EXPECT_FALSE(scanner.CheckTokenSymbol("a'b"));
  scanner.NextToken();
  EXPECT_EQ(scanner.TokenAsString(), "x\"y");
  scanner.NextToken();
  EXPECT_TRUE(scanner.CheckTokenSymbol("AB"));
  // A match moves on, here from ab to the end. The same call then fails because tkEnd is current.
  EXPECT_TRUE(scanner.SkipToken(tkSymbol));
  EXPECT_TRUE(scanner.CheckToken(tkEnd));
  EXPECT_FALSE(scanner.SkipToken(tkSymbol));
}

TEST(ExpressionScanner, MarkedStatementsAndExpressionsEndBeforeTheCurrentToken) {
  TExpressionScanner scanner;
  scanner.SetExpression("SELECT a +\r\n b FROM t", 1, 1);
  scanner.NextToken();
  // Marks start at the current token, so each must be set before the scanner moves on: the
  // statement at SELECT, the expression and the saved token at a.
  scanner.MarkStatement();
  scanner.NextToken();
  scanner.MarkExpression();
  scanner.MarkSaveToken();
  // Three steps lead from a over + and b to FROM.
  for (int i = 0; i < 3; ++i) scanner.NextToken();
  EXPECT_TRUE(scanner.CheckTokenSymbol("FROM"));
  // The expression text folds the line break and the blanks around it into one space, while the
  // statement text keeps them as written.
  EXPECT_EQ(scanner.ExpressionAsString(), "a + b");
  EXPECT_EQ(scanner.StatementAsString(), "SELECT a +\r\n b");
  // Unlike the two texts above, this one includes the current token.
  EXPECT_EQ(scanner.SaveTokenLiteralString(), "a +\r\n b FROM");
  EXPECT_EQ(scanner.GetCurSaveTokenLine(), 1);
  EXPECT_EQ(scanner.GetCurSaveTokenColumn(), 8);
  EXPECT_EQ(scanner.GetCurLine(), 2);
  EXPECT_EQ(scanner.GetCurColumn(), 4);
  EXPECT_EQ(scanner.GetExpression(), "SELECT a +\r\n b FROM t");
  scanner.FreeExpression();
  EXPECT_EQ(scanner.GetExpression(), "");
  // With the text released, scanning yields the end at once.
  EXPECT_EQ(scanner.NextToken(), tkEnd);
}

TEST(ExpressionScanner, ExpectedTokenErrorsSayMissingAtTheEnd) {
  TExpressionScanner scanner;
  scanner.FErrorCode = NORVIK_SQLPARSE;
  scanner.FErrorContext = "SELECT SQL statement";
  scanner.SetExpression("a", 3, 7);
  scanner.NextToken();
  testing::TCaughtError wrong = testing::CatchError([&] { scanner.ErrorIfNotToken('('); });
  EXPECT_EQ(wrong.Code, NORVIK_SQLPARSE);
  EXPECT_EQ(wrong.Message, "Expected ( but instead found a in SELECT SQL statement");
  EXPECT_EQ(wrong.Line, 3);
  EXPECT_EQ(wrong.Column, 7);
  // Moves to the end of the text, where there is no found token to name and the message changes to
  // its Missing form.
  scanner.NextToken();
  EXPECT_EQ(testing::CatchError([&] { scanner.ErrorIfNotSkipToken(')'); }).Message,
            "Missing ) in SELECT SQL statement");
  EXPECT_EQ(testing::CatchError([&] { scanner.ErrorIfNotSymbol("FROM"); }).Message,
            "Missing FROM in SELECT SQL statement");
}

}  // namespace
}  // namespace norvik
