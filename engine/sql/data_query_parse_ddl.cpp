// The grammar of the data-definition, maintenance and transaction statements: CREATE TABLE,
// CREATE INDEX, ALTER TABLE, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, DROP and
// RENAME TABLE, DROP INDEX, START TRANSACTION, ROLLBACK and COMMIT.
#include "engine/expr/exp_verifier.h"
#include "engine/library/native_types.h"
#include "engine/sql/data_query.h"
#include "engine/sql/query_statement.h"

namespace norvik {
namespace {

// Words that end the column list of CREATE TABLE: a key clause or a table option.
constexpr std::string_view kCreateColumnsEnders[] = {
    "CONSTRAINT",  "PRIMARY", "UNIQUE", "NOCASE",    "TEXT",
    "DESCRIPTION", "BLOB",    "LOCALE", "ENCRYPTED", "USER"};
// UNIQUE and NOCASE are here because they may stand before PRIMARY KEY in the clause that
// ParsePrimaryKeyClause reads.
constexpr std::string_view kKeyClauseWords[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "NOCASE"};
// ParseAlterTableQuery goes on with alterations as long as one of these is the current word.
constexpr std::string_view kAlterationWords[] = {"ADD", "REDEFINE", "DROP"};
// Words after a REDEFINE column that are no new name for it.
constexpr std::string_view kRedefineEnders[] = {
    "AT",      "DESCRIPTION", "NOT",       "NULLABLE", "DEFAULT", "MIN",     "MINIMUM", "MAX",
    "MAXIMUM", "CHARCASE",    "COMPRESS",  "TEXT",     "STOP",    "SPACE",   "INCLUDE", "INDEX",
    "BLOB",    "LOCALE",      "ENCRYPTED", "USER",     "LAST",    "NOBACKUP"};
// Words that DEFAULT, MINIMUM and MAXIMUM accept beside strings and numbers.
constexpr std::string_view kValueKeywords[] = {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
                                               "CURRENT_GUID", "TRUE",         "FALSE"};
// Indexed by TFieldValueClause, so the order must follow feDefault, feMinimum and feMaximum.
constexpr std::string_view kValueClauseNames[] = {"default expression", "minimum expression",
                                                  "maximum expression"};

// A word of the grammar and the code stored for it.
struct TNamedValue {
  std::string_view Name;
  uint8_t Value;
};
// The second member is what ends up in FCharCase, so the entries may be reordered but not
// renumbered on their own.
constexpr TNamedValue kCharCases[] = {{"UPPER", 2}, {"LOWER", 1}, {"NOCHANGE", 0}};
constexpr TNamedValue kCompressions[] = {
    {"FULL", 3}, {"DUPBYTE", 1}, {"TRAILBYTE", 2}, {"NONE", 0}};

// Reads the words when the first is there; each later one is then required.
bool SkipKeywords(TExpressionParser& Parser, std::initializer_list<std::string_view> Words) {
  // The first word decides. When it is missing nothing is consumed and the result is false, but
  // once it matches, a wrong later word is an error. NOT followed by anything but NULL therefore
  // fails here. Words must not be empty, since its first element is read unconditionally.
  if (!Parser.CheckTokenSymbol(*Words.begin())) return false;
  for (std::string_view word : Words) {
    Parser.ErrorIfNotSymbol(word);
    Parser.NextToken();
  }
  return true;
}

// PRIMARY KEY or UNIQUE written after a column: an index on that column alone.
void AddColumnIndex(TCreateIndex& Index, TDataQuery* Query, const TCreateField& Field) {
  // The column must have been parsed already, as its tokens are copied. The index field gets a
  // tree of its own because both objects own and free theirs.
  auto indexField = std::make_unique<TCreateIndexField>(Query);
  TExpToken* copy = CopyExpressionTokens(Field.FExpressionTokens.get());
  // The copy names the column; the type's length and scale stay with the column.
  for (TExpToken*& argument : copy->FArgumentExpTokens) FreeExpressionTokens(argument);
  // The arguments were just freed, so the list is emptied before the copy is handed on.
  copy->FArgumentExpTokens.clear();
  indexField->FExpressionTokens.reset(copy);
  indexField->FFieldName = Field.FFieldName;
  indexField->FExpressionLiteral = Field.FExpressionTokens->FTokenLiteral;
  Index.FFieldsList.push_back(std::move(indexField));
}

}  // namespace

// --- Shared clauses -------------------------------------------------------------------------

bool TDataQuery::ParseIfExists() {
  // Returns true when the clause was written. IF without EXISTS is an error, not a missing clause.
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("IF")) return false;
  parser.NextToken();
  parser.ErrorIfNotSymbol("EXISTS");
  parser.NextToken();
  return true;
}

// As in ParseIfExists, IF commits to the whole clause, here with NOT before EXISTS.
bool TDataQuery::ParseIfNotExists() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("IF")) return false;
  parser.NextToken();
  parser.ErrorIfNotSymbol("NOT");
  parser.NextToken();
  parser.ErrorIfNotSymbol("EXISTS");
  parser.NextToken();
  return true;
}

// Appends an index whose position is that of the current token. Callers that want the position of
// the clause's first word call this before reading it.
TCreateIndex& TDataQuery::AddCreateIndex() {
  TExpressionParser& parser = Parser();
  FCreateIndexes.push_back(std::make_unique<TCreateIndex>(this));
  TCreateIndex& index = *FCreateIndexes.back();
  index.FLine = parser.GetCurLine();
  index.FColumn = parser.GetCurColumn();
  return index;
}

// Appends a column after testing the limit. In ALTER TABLE added, redefined and dropped columns
// pass through here alike, so they share the one limit.
TCreateField& TDataQuery::AddCreateField() {
  TExpressionParser& parser = Parser();
  if (FCreateFields.size() >= MAX_QUERY_FIELDS) {
    parser.RaiseParseError(
        "Maximum number of columns (" + std::to_string(MAX_QUERY_FIELDS) + ") exceeded",
        parser.GetCurLine(), parser.GetCurColumn());
  }
  FCreateFields.push_back(std::make_unique<TCreateField>(this));
  return *FCreateFields.back();
}

// Reads an optional CONSTRAINT with its name, optional UNIQUE and NOCASE, then PRIMARY KEY with
// its columns and index options. No index name is set, unlike for a UNIQUE column, which names its
// index after itself.
void TDataQuery::ParsePrimaryKeyClause(TCreateIndex& CreateIndex) {
  TExpressionParser& parser = Parser();
  if (parser.CheckTokenSymbol("CONSTRAINT")) {
    // The constraint's name is not kept.
    parser.NextToken();
    parser.NextToken();
  }
  ParseIndexAttributes(CreateIndex);
  parser.ErrorIfNotSymbol("PRIMARY");
  parser.NextToken();
  parser.ErrorIfNotSymbol("KEY");
  parser.NextToken();
  ParseIndexFields(CreateIndex);
  ParseIndexCompression(CreateIndex);
  ParseIndexStatistics(CreateIndex);
}

// Sets flags but does not clear them, so values the caller stored before stay in force.
// ParseCreateIndexQuery depends on this.
void TDataQuery::ParseIndexAttributes(TCreateIndex& CreateIndex) {
  TExpressionParser& parser = Parser();
  if (parser.CheckTokenSymbol("UNIQUE")) {
    CreateIndex.FUnique = true;
    parser.NextToken();
  }
  if (parser.CheckTokenSymbol("NOCASE")) {
    CreateIndex.FCaseInsensitive = true;
    parser.NextToken();
  }
}

// Both parentheses and at least one column are required.
void TDataQuery::ParseIndexFields(TCreateIndex& CreateIndex) {
  TExpressionParser& parser = Parser();
  parser.ErrorIfNotSkipToken('(');
  do {
    CreateIndex.FFieldsList.push_back(std::make_unique<TCreateIndexField>(this));
    ParseCreateIndexFieldExpression(*CreateIndex.FFieldsList.back());
  } while (parser.SkipToken(','));
  parser.ErrorIfNotSkipToken(')');
}

void TDataQuery::ParseIndexCompression(TCreateIndex& CreateIndex) {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("COMPRESS")) return;
  parser.NextToken();
  for (const TNamedValue& compression : kCompressions) {
    if (parser.CheckTokenSymbol(compression.Name)) {
      // The code of the matching word is stored. COMPRESS without one of the four words falls
      // through to the error below.
      CreateIndex.FCompressionLevel = compression.Value;
      parser.NextToken();
      return;
    }
  }
  parser.ExpectedExpressionError("FULL, DUPBYTE, TRAILBYTE, or NONE");
}

void TDataQuery::ParseIndexStatistics(TCreateIndex& CreateIndex) {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("NOKEYSTATS")) return;
  CreateIndex.FNoKeyStats = true;
  parser.NextToken();
}

// Reads a column and an optional direction. The primary expression is checked to be a column, so a
// constant or a calculation is refused.
void TDataQuery::ParseCreateIndexFieldExpression(TCreateIndexField& CreateIndexField) {
  TExpressionParser& parser = Parser();
  const size_t start = parser.GetTokenOffset();
  TExpTree column = parser.ParsePrimary({});
  Verifier().CheckFieldTokenType(column.get());
  // Ascending is the default, so the word is skipped and leaves no flag.
  if (parser.CheckTokenSymbol("ASC") || parser.CheckTokenSymbol("ASCENDING")) {
    parser.NextToken();
  } else if (parser.CheckTokenSymbol("DESC") || parser.CheckTokenSymbol("DESCENDING")) {
    CreateIndexField.FDescending = true;
    parser.NextToken();
  }
  // Taken behind the direction word, so for "name DESC" the literal includes DESC while FFieldName
  // holds the bare column.
  CreateIndexField.FExpressionLiteral = ItemText(start);
  // The name is copied before the tree is moved away in the next statement.
  CreateIndexField.FFieldName = column->FFieldName;
  CreateIndexField.FExpressionTokens = std::move(column);
}

// --- Columns --------------------------------------------------------------------------------

void TDataQuery::ParseCreateColumnExpression(TCreateField& CreateField, bool NeedDataType) {
  TExpressionParser& parser = Parser();
  const size_t start = parser.GetTokenOffset();
  TExpTree tree = parser.ParsePrimary({});
  TExpressionVerifier& verifier = Verifier();
  verifier.CheckFieldTokenType(tree.get());
  // Read before the data type, so the literal holds the column alone.
  CreateField.FExpressionLiteral = ItemText(start);
  // Moving the tree below passes on ownership without moving the token, so this pointer remains
  // usable for the data type.
  TExpToken* column = tree.get();
  // A second column expression (REDEFINE's new name) keeps its own token.
  if (CreateField.FExpressionTokens) {
    CreateField.FNewFieldName = column->FFieldName;
    CreateField.FNewExpressionTokens = std::move(tree);
  } else {
    CreateField.FFieldName = column->FFieldName;
    CreateField.FExpressionTokens = std::move(tree);
  }
  // The type is parsed into the column's own token. When NeedDataType is false the type may be
  // missing, as in DROP COLUMN, and the type members of CreateField are then left as they were.
  if (!parser.ParseDataTypeExpression(column, {}, !NeedDataType)) return;
  verifier.VerifyDataTypeToken(column);
  CreateField.FDataType = column->FDataType;
  CreateField.FSubType = column->FSubType;
  // The data size of a string is one more than its length: a column of 20 characters has size 21
  // and FLength 20. Byte types use the size as it is, and BCD keeps its decimals instead of a
  // length.
  if (column->FDataType == TYPE_ZSTRING)
    CreateField.FLength = static_cast<uint16_t>(column->GetDataSize() - 1);
  else if (column->FDataType == TYPE_BCD)
    CreateField.FDecimals = column->FDataDecimals;
  else if (column->FDataType == TYPE_BYTES || column->FDataType == TYPE_VARBYTES)
    CreateField.FLength = static_cast<uint16_t>(column->GetDataSize());
}

void TDataQuery::ParseCreateColumnAttributes(TCreateField& CreateField) {
  TExpressionParser& parser = Parser();
  // The attributes are optional but come in the order tested here. Those with a flag ending in Set
  // record that they were written, so an attribute left out can be told from one given its default
  // value.
  if (parser.CheckTokenSymbol("DESCRIPTION")) {
    parser.NextToken();
    CreateField.FDescription = parser.TokenAsString();
    CreateField.FDescriptionSet = true;
    parser.NextToken();
  }
  if (SkipKeywords(parser, {"NOT", "NULL"})) {
    CreateField.FRequired = true;
    CreateField.FRequiredSet = true;
  } else if (parser.CheckTokenSymbol("NULLABLE")) {
    parser.NextToken();
    // NULLABLE is an explicit choice: the value is false but the Set flag is true, which differs
    // from writing nothing.
    CreateField.FRequired = false;
    CreateField.FRequiredSet = true;
  }
  if (parser.CheckTokenSymbol("PRIMARY")) {
    // Added before the words are skipped, so the index gets the position of PRIMARY.
    TCreateIndex& index = AddCreateIndex();
    SkipKeywords(parser, {"PRIMARY", "KEY"});
    AddColumnIndex(index, this, CreateField);
  } else if (parser.CheckTokenSymbol("UNIQUE")) {
    TCreateIndex& index = AddCreateIndex();
    parser.NextToken();
    index.FUnique = true;
    // The index takes the column's name: "code ... UNIQUE" creates a unique index called code.
    index.FIndexName = CreateField.FFieldName;
    AddColumnIndex(index, this, CreateField);
  }
  if (parser.CheckTokenSymbol("DEFAULT")) {
    parser.NextToken();
    CreateField.FDefaultValue = ParseValidityCheck(feDefault);
    CreateField.FDefaultValueSet = true;
  }
  if (parser.CheckTokenSymbol("MIN") || parser.CheckTokenSymbol("MINIMUM")) {
    parser.NextToken();
    CreateField.FMinimumValue = ParseValidityCheck(feMinimum);
    CreateField.FMinimumValueSet = true;
  }
  if (parser.CheckTokenSymbol("MAX") || parser.CheckTokenSymbol("MAXIMUM")) {
    parser.NextToken();
    CreateField.FMaximumValue = ParseValidityCheck(feMaximum);
    CreateField.FMaximumValueSet = true;
  }
  if (parser.CheckTokenSymbol("CHARCASE")) {
    parser.NextToken();
    const TNamedValue* charCase = nullptr;
    for (const TNamedValue& candidate : kCharCases)
      if (parser.CheckTokenSymbol(candidate.Name)) charCase = &candidate;
    // The error call does not return, so charCase is known to point to an entry below.
    if (!charCase) parser.ExpectedExpressionError("UPPER, LOWER, or NOCHANGE");
    CreateField.FCharCase = charCase->Value;
    CreateField.FCharCaseSet = true;
    parser.NextToken();
  }
  if (parser.CheckTokenSymbol("COMPRESS")) {
    parser.NextToken();
    // The upper bound of 255 makes the narrowing to uint8_t lossless.
    CreateField.FCompression = static_cast<uint8_t>(ParseInteger("Integer", 0, UINT8_MAX));
    CreateField.FCompressionSet = true;
  }
}

// Returns the value as text and does not evaluate it. A sign is a token of its own, so "-5" is put
// together from "-" and "5". FieldExpressionType selects the wording of the error and nothing
// else.
std::string TDataQuery::ParseValidityCheck(TFieldValueClause FieldExpressionType) {
  TExpressionParser& parser = Parser();
  std::string value;
  if (parser.CheckToken('-') || parser.CheckToken('+')) {
    value = parser.TokenLiteralString();
    parser.NextToken();
  } else if (!CheckTokenSymbols(kValueKeywords) && !parser.TokenIsString() &&
             !parser.CheckToken(tkInteger) && !parser.CheckToken(tkFloat)) {
    parser.ExpectedExpressionError(kValueClauseNames[FieldExpressionType]);
  }
  value += parser.TokenAsString();
  parser.NextToken();
  return value;
}

// --- Table options --------------------------------------------------------------------------

std::string TDataQuery::ParseConstantTextExpression() {
  // A whole expression is allowed here, not just a literal. It is evaluated at once, so the caller
  // gets its text while still parsing.
  TExpTree expression = Parser().ParseValueExpression({});
  return EvaluateConstantText(*expression);
}

// Reads a string constant and returns its first byte, so for ';;' the result is ';'. A null
// constant gives '\0'.
char TDataQuery::ParseCharacterExpression() {
  TExpTree constant = Parser().ParsePrimary({});
  TExpressionVerifier& verifier = Verifier();
  verifier.CheckConstantTokenType(constant.get());
  verifier.CheckTypes(constant.get(), {TYPE_ZSTRING}, false, {SUBTYPE_UNKNOWN});
  return constant->FIsNull ? '\0' : static_cast<char>(constant->GetValue()[0]);
}

void TDataQuery::ParseTextIndex() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("TEXT")) return;
  // Created before the column list is read, so TEXT INDEX () leaves an index without columns. A
  // statement that lacks the clause leaves FCreateTextIndex untouched.
  FCreateTextIndex = std::make_unique<TCreateIndex>(this);
  // Taken before SkipKeywords moves the parser past TEXT.
  FCreateTextIndex->FLine = parser.GetCurLine();
  FCreateTextIndex->FColumn = parser.GetCurColumn();
  SkipKeywords(parser, {"TEXT", "INDEX"});
  parser.ErrorIfNotSkipToken('(');
  if (!parser.SkipToken(')')) {
    do {
      FCreateTextIndex->FFieldsList.push_back(std::make_unique<TCreateIndexField>(this));
      ParseCreateIndexFieldExpression(*FCreateTextIndex->FFieldsList.back());
    } while (parser.SkipToken(','));
    parser.ErrorIfNotSkipToken(')');
  }
  // The word and character options belong to the TEXT INDEX clause. Without it the method has
  // returned above and they are not read.
  if (SkipKeywords(parser, {"STOP", "WORDS"})) {
    // One text holds all the words, separated by blanks: 'a the of' gives three stop words.
    StringToList(ParseConstantTextExpression(), " ", FStopWords);
    FStopWordsSet = true;
  }
  if (SkipKeywords(parser, {"SPACE", "CHARS"})) {
    FSpaceChars = StringToCharSet(ParseConstantTextExpression());
    FSpaceCharsSet = true;
  }
  if (SkipKeywords(parser, {"INCLUDE", "CHARS"})) {
    FIncludeChars = StringToCharSet(ParseConstantTextExpression());
    FIncludeCharsSet = true;
  }
}

void TDataQuery::ParseDescription() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("DESCRIPTION")) return;
  parser.NextToken();
  FDescription = parser.TokenAsString();
  FDescriptionSet = true;
  parser.NextToken();
}

void TDataQuery::ParseIndexPageSize() {
  // INDEX alone decides that this is the clause, so PAGE and SIZE must follow. The later words are
  // enforced in the same way for BLOB BLOCK SIZE.
  if (!SkipKeywords(Parser(), {"INDEX", "PAGE", "SIZE"})) return;
  FIndexPageSize = ParseInteger("Integer", 0, INT32_MAX);
  FIndexPageSizeSet = true;
}

void TDataQuery::ParseBlobBlockSize() {
  if (!SkipKeywords(Parser(), {"BLOB", "BLOCK", "SIZE"})) return;
  FBlobBlockSize = ParseInteger("Integer", 0, INT32_MAX);
  FBlobBlockSizeSet = true;
}

// Reads one USER MAJOR VERSION or USER MINOR VERSION clause. ParseCreateTableExtensions calls it
// twice so that both can be given.
void TDataQuery::ParseUserVersion() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("USER")) return;
  parser.NextToken();
  const bool major = parser.CheckTokenSymbol("MAJOR");
  if (!major && !parser.CheckTokenSymbol("MINOR")) parser.ExpectedExpressionError("MAJOR or MINOR");
  parser.NextToken();
  parser.ErrorIfNotSymbol("VERSION");
  parser.NextToken();
  // The bound of 65535 keeps the cast to uint16_t from cutting anything off.
  const auto version = static_cast<uint16_t>(ParseInteger("Integer", 0, UINT16_MAX));
  if (major) {
    FUserMajorVersion = version;
    FUserMajorVersionSet = true;
  } else {
    FUserMinorVersion = version;
    FUserMinorVersionSet = true;
  }
}

void TDataQuery::ParseLastAutoInc() {
  if (!SkipKeywords(Parser(), {"LAST", "AUTOINC"})) return;
  FLastAutoInc = ParseInteger("Integer", 0, INT32_MAX);
  // Setting the counter has to count as a change of the structure by itself, since the statement
  // may contain no column or index change.
  FStructureAltered = true;
}

void TDataQuery::ParseNoBackup() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("NOBACKUP")) return;
  FNoBackups = true;
  parser.NextToken();
}

// Shared by CREATE TABLE and ALTER TABLE. The options stand next to each other without commas and
// in this order, apart from the two user versions.
void TDataQuery::ParseCreateTableExtensions() {
  ParseTextIndex();
  ParseDescription();
  ParseIndexPageSize();
  ParseBlobBlockSize();
  ParseLocale();
  ParseEncrypted();
  // MAJOR and MINOR may come in either order.
  ParseUserVersion();
  ParseUserVersion();
  ParseLastAutoInc();
}

// ALTER TABLE adds one option, NOBACKUP, which has to come last.
void TDataQuery::ParseAlterTableExtensions() {
  ParseCreateTableExtensions();
  ParseNoBackup();
}

// --- CREATE TABLE, CREATE INDEX, ALTER TABLE ------------------------------------------------

void TDataQuery::ParseCreateTableQuery() {
  TExpressionParser& parser = Parser();
  FOnlyIfNotExists = ParseIfNotExists();
  FResultTableName = ParseTableName();
  parser.ErrorIfNotSkipToken('(');
  // A word from kCreateColumnsEnders after a comma ends the columns, so in "(id INTEGER, PRIMARY
  // KEY (id))" PRIMARY opens the key clause. Without the comma the same word is read as an
  // attribute of the column before it.
  while (!CheckTokenSymbols(kCreateColumnsEnders) && !parser.CheckToken(')')) {
    TCreateField& field = AddCreateField();
    ParseCreateColumnExpression(field, true);
    if (!parser.CheckToken(',')) ParseCreateColumnAttributes(field);
    if (!parser.SkipToken(',')) break;
  }
  // There is room for one key clause here. It is followed directly by the table options, with no
  // comma between.
  if (CheckTokenSymbols(kKeyClauseWords)) ParsePrimaryKeyClause(AddCreateIndex());
  ParseCreateTableExtensions();
  // The table options stand inside the parentheses, so the closing one is expected after them.
  parser.ErrorIfNotSkipToken(')');
  ParseTerm();
}

void TDataQuery::ParseCreateIndexQuery() {
  TExpressionParser& parser = Parser();
  TCreateIndex& index = AddCreateIndex();
  // The first word after CREATE was consumed by ParseQuery and survives in these two flags.
  // ParseIndexAttributes then picks up a second attribute, so CREATE UNIQUE NOCASE INDEX sets
  // both.
  index.FUnique = FUniqueIndex;
  index.FCaseInsensitive = FNoCaseIndex;
  ParseIndexAttributes(index);
  // For a plain CREATE INDEX the word INDEX is already behind the parser. With an attribute it is
  // still to come and has to be read here.
  if (index.FUnique || index.FCaseInsensitive) {
    parser.ErrorIfNotSymbol("INDEX");
    parser.NextToken();
  }
  FOnlyIfNotExists = ParseIfNotExists();
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("index name");
  index.FIndexName = parser.TokenAsString();
  parser.NextToken();
  parser.ErrorIfNotSymbol("ON");
  parser.NextToken();
  FResultTableName = ParseTableName();
  ParseIndexFields(index);
  ParseIndexCompression(index);
  ParseIndexStatistics(index);
  ParseTerm();
}

void TDataQuery::ParseAlterTableQuery() {
  TExpressionParser& parser = Parser();
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  // After a ",", a word other than ADD, REDEFINE or DROP begins the table options.
  while (CheckTokenSymbols(kAlterationWords)) {
    // One alteration adds one entry to FCreateFields or to FCreateIndexes, in the order written.
    ParseAlteration();
    if (!parser.SkipToken(',')) break;
  }
  ParseAlterTableExtensions();
  ParseTerm();
}

// The caller has checked that the current word is ADD, REDEFINE or DROP, so neither add nor
// redefine means DROP. Each path reads one alteration up to, but not including, the comma behind
// it.
void TDataQuery::ParseAlteration() {
  TExpressionParser& parser = Parser();
  // Both words are tested before NextToken moves past them.
  const bool add = parser.CheckTokenSymbol("ADD");
  const bool redefine = parser.CheckTokenSymbol("REDEFINE");
  parser.NextToken();
  if (!add && !redefine &&
      (parser.CheckTokenSymbol("CONSTRAINT") || parser.CheckTokenSymbol("PRIMARY"))) {
    // DROP PRIMARY KEY needs no columns, just an entry marked as dropped.
    TCreateIndex& index = AddCreateIndex();
    index.FDropIndex = true;
    if (parser.CheckTokenSymbol("CONSTRAINT")) {
      // Two steps: one over CONSTRAINT and one over the constraint's name, which is not kept.
      parser.NextToken();
      parser.NextToken();
    }
    // SkipKeywords would return false without an error if PRIMARY were missing, so the word is
    // demanded first.
    parser.ErrorIfNotSymbol("PRIMARY");
    SkipKeywords(parser, {"PRIMARY", "KEY"});
    return;
  }
  if ((add || redefine) && CheckTokenSymbols(kKeyClauseWords)) {
    TCreateIndex& index = AddCreateIndex();
    // The same clause serves both words; the flags tell whether the key is added or replaces the
    // present one.
    index.FAddIndex = add;
    index.FRedefineIndex = redefine;
    ParsePrimaryKeyClause(index);
    return;
  }
  TCreateField& field = AddCreateField();
  // COLUMN is optional, and the IF clause comes behind it.
  if (parser.CheckTokenSymbol("COLUMN")) parser.NextToken();
  if (add) {
    field.FAddField = true;
    field.FOnlyIfNotExists = ParseIfNotExists();
    ParseCreateColumnExpression(field, true);
  } else if (redefine) {
    field.FRedefineField = true;
    field.FOnlyIfExists = ParseIfExists();
    // Reads the column to change and a type, if one follows. In "REDEFINE price cost INTEGER" this
    // call takes price and finds no type.
    ParseCreateColumnExpression(field, false);
    if (!CheckTokenSymbols(kRedefineEnders) && !parser.CheckToken(';') && !parser.CheckToken(',') &&
        !parser.CheckToken(tkEnd)) {
      // Whatever is not an attribute, an option or the end of the alteration must be a new name.
      // This second call stores cost as FNewFieldName and then reads the type behind it.
      ParseCreateColumnExpression(field, false);
    }
  } else {
    field.FDropField = true;
    field.FOnlyIfExists = ParseIfExists();
    // The name is all that DROP needs, so it returns without looking for AT or attributes.
    ParseCreateColumnExpression(field, false);
    return;
  }
  if (parser.CheckToken(',')) return;
  // The position comes before the attributes. ParseCreateColumnAttributes does not know AT.
  if (parser.CheckTokenSymbol("AT")) {
    parser.NextToken();
    field.FAtPos = static_cast<uint16_t>(ParseInteger("Integer", 0, UINT16_MAX));
  }
  ParseCreateColumnAttributes(field);
}

// --- Maintenance statements -----------------------------------------------------------------

void TDataQuery::ParseTableStatement() {
  // The whole grammar of these statements is an optional IF EXISTS and a table name.
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  ParseTerm();
}

void TDataQuery::ParseOptimizeTableQuery() {
  TExpressionParser& parser = Parser();
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  // Naming an index is optional. The name goes to FResultIndexName, which
  // ExecuteOptimizeTableQuery passes to the cursor together with FNoBackups.
  if (parser.CheckTokenSymbol("ON")) {
    parser.NextToken();
    if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("index name");
    FResultIndexName = parser.TokenAsString();
    parser.NextToken();
  }
  ParseNoBackup();
  ParseTerm();
}

// EXPORT TABLE ... TO file and IMPORT TABLE ... FROM file.
void TDataQuery::ParseTransferTableQuery(std::string_view Direction) {
  TExpressionParser& parser = Parser();
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  if (parser.CheckTokenSymbol("EXCLUSIVE")) {
    FResultExclusive = true;
    parser.NextToken();
  }
  // Direction is TO for an export and FROM for an import; the other word is refused.
  parser.ErrorIfNotSymbol(Direction);
  parser.NextToken();
  if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("file name");
  FResultFile = parser.TokenAsString();
  parser.NextToken();
  // The options follow the file name in this order, and all of them may be left out.
  ParseDelimiter();
  ParseHeaders();
  ParseFields();
  ParseFormats();
  ParseTerm();
}

void TDataQuery::ParseDelimiter() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("DELIMITER")) {
    // The default is stored explicitly, so FDelimiter is set whether or not the clause was
    // written.
    FDelimiter = ',';
    return;
  }
  parser.NextToken();
  FDelimiter = ParseCharacterExpression();
}

void TDataQuery::ParseHeaders() {
  if (SkipKeywords(Parser(), {"WITH", "HEADERS"})) FHeaders = true;
}

void TDataQuery::ParseFields() {
  TExpressionParser& parser = Parser();
  if (!parser.CheckTokenSymbol("COLUMNS")) return;
  parser.NextToken();
  parser.ErrorIfNotSkipToken('(');
  // Creating the list here lets a missing COLUMNS clause be told from a written one, which has at
  // least one name.
  FFields.emplace();
  do {
    if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("column name");
    FFields->push_back(parser.TokenAsString());
    parser.NextToken();
  } while (parser.SkipToken(','));
  parser.ErrorIfNotSkipToken(')');
}

void TDataQuery::ParseFormats() {
  TExpressionParser& parser = Parser();
  // The formats are optional one by one but must come as DATE, TIME, DECIMAL.
  if (parser.CheckTokenSymbol("DATE")) {
    parser.NextToken();
    if (!parser.TokenIsString()) parser.ExpectedExpressionError("date format string");
    FDateFormat = parser.TokenAsString();
    parser.NextToken();
  }
  if (parser.CheckTokenSymbol("TIME")) {
    parser.NextToken();
    if (!parser.TokenIsString()) parser.ExpectedExpressionError("time format string");
    FTimeFormat = parser.TokenAsString();
    parser.NextToken();
  }
  if (parser.CheckTokenSymbol("DECIMAL")) {
    parser.NextToken();
    // The separator is a single byte, read in the same way as the delimiter.
    FDecSeparator = ParseCharacterExpression();
  }
}

void TDataQuery::ParseRepairTableQuery() {
  TExpressionParser& parser = Parser();
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  // An optional word behind the table name that just sets a flag.
  if (parser.CheckTokenSymbol("FORCEINDEXREBUILD")) {
    FForceIndexRebuild = true;
    parser.NextToken();
  }
  ParseTerm();
}

void TDataQuery::ParseRenameTableQuery() {
  TExpressionParser& parser = Parser();
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  // TO is required between the two names. The new one is read by the same method and may carry a
  // qualifier too.
  parser.ErrorIfNotSymbol("TO");
  parser.NextToken();
  FNewResultTableName = ParseTableName();
  ParseTerm();
}

void TDataQuery::ParseDropIndexQuery() {
  TExpressionParser& parser = Parser();
  FOnlyIfExists = ParseIfExists();
  FResultTableName = ParseTableName();
  // The index is written behind the table as orders.by_date. The name PRIMARY gets no special
  // treatment here; ExecuteDropIndexQuery recognises it, in either case of letters, as the primary
  // index.
  if (parser.SkipToken('.')) {
    if (!parser.TokenIsSymbol()) parser.ExpectedExpressionError("index name");
    FResultIndexName = parser.TokenAsString();
    parser.NextToken();
  }
  ParseTerm();
}

// --- Transactions ---------------------------------------------------------------------------

void TDataQuery::ParseStartTransaction() {
  TExpressionParser& parser = Parser();
  if (parser.CheckTokenSymbol("WITH")) {
    parser.NextToken();
    // Filled when WITH names tables. Without WITH the optional stays empty, which is different
    // from a list.
    FTransactionTables.emplace();
    do {
      FTransactionTables->push_back(ParseTableName());
    } while (parser.SkipToken(','));
  }
  ParseTerm();
}

void TDataQuery::ParseRollbackTransaction() {
  TExpressionParser& parser = Parser();
  // WORK is accepted and has no effect.
  if (parser.CheckTokenSymbol("WORK")) parser.NextToken();
  ParseTerm();
}

void TDataQuery::ParseCommitTransaction() {
  TExpressionParser& parser = Parser();
  if (parser.CheckTokenSymbol("WORK")) parser.NextToken();
  // FLUSH may follow COMMIT or COMMIT WORK. It sets the same flag as the COMMIT clause of INSERT,
  // UPDATE and DELETE.
  if (parser.CheckTokenSymbol("FLUSH")) {
    FCommitFlush = true;
    parser.NextToken();
  }
  ParseTerm();
}

}  // namespace norvik
