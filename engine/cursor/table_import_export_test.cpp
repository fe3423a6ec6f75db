// Delimited text: exported files read back by an independent reader (Python's csv module),
// export then import round trips, and the import's handling of hand-written files, their
// faults reported with line and column.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cursor/transfer_testutil.h"
#include "engine/library/native_types.h"
#include "engine/library/stored_bytes.h"

namespace norvik {
namespace {

using namespace norvik::testing;

// These numbers are the one-based positions of the fields in the structure SetUp builds, so a
// field moved there must be moved here too. Code that indexes FieldDefinitions subtracts one.
constexpr uint16_t kText = 1;   // string 40
constexpr uint16_t kNum = 2;    // INTEGER, default 7
constexpr uint16_t kReal = 3;   // FLOAT
constexpr uint16_t kDay = 4;    // DATE
constexpr uint16_t kYes = 5;    // BOOLEAN
constexpr uint16_t kMemo = 6;   // memo

// 2 January 2000 as a DATE.
constexpr int32_t kJan2 = 730121;

// Gives each test two tables of the same structure, both open for the whole test. Src is filled
// through Add and exported; Dst receives the imports and is read back through TextAndNum. Write
// and Read work on raw files in FDirectory, the directory the transfer calls also use for a
// relative name, so a test can hand a file to the import or look at what the export left.
class DelimitedText : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    for (const char* name : {"Src", "Dst"}) {
      TTableStructure structure =
          Structure({testing::Field("Text", TYPE_ZSTRING, 40), testing::Field("Num", TYPE_INT32),
                     testing::Field("Real", TYPE_FLOAT), testing::Field("Day", TYPE_DATE),
                     testing::Field("Yes", TYPE_BOOL),
                     testing::Field("Memo", TYPE_BLOB, 0, SUBTYPE_MEMO)});
      // The default shows which columns an import left alone: a line with only "a" comes back as
      // a|7. Add's records don't get it, since a number not given there is exported as an empty
      // value.
      structure.FieldDefinitions[kNum - 1].Default = "7";
      Create(name, structure);
    }
    FSource = NewCursor("Src");
    FSource->OpenCursor();
    FDest = NewCursor("Dst");
    FDest->OpenCursor();
  }

  // A record: null text, number or real when not given.
  void Add(const char* text, const int32_t* num, const double* real, bool day, bool yes) {
    // The buffer starts zeroed, which leaves each field null until a value is put into it.
    std::vector<uint8_t> record(FSource->FRecordSize, 0);
    if (text) PutText(*FSource, record, kText, text);
    if (num) PutInteger(*FSource, record, kNum, *num);
    // One scratch buffer serves all three values: eight bytes hold the float, the date takes the
    // first four and the boolean the first two.
    uint8_t v[8];
    if (real) {
      PutFloat64(v, *real);
      PutBytes(*FSource, record, kReal, v);
    }
    if (day) {
      PutInt32(v, kJan2);
      PutBytes(*FSource, record, kDay, v);
    }
    // The boolean is put in every record, so even a record added with nothing else exports False
    // rather than an empty value.
    PutUInt16(v, yes ? 1 : 0);
    PutBytes(*FSource, record, kYes, v);
    int32_t size = 0;
    // The BLOB is opened on this same record buffer and filled before the record is appended, and
    // its handle is given up only afterwards. Each source record thus carries a memo, which lets
    // the tests see that the export writes an empty value for it.
    FSource->OpenBlob(kMemo, record.data(), BLOB_OPENREADWRITE, false, false, size);
    FSource->PutBlob(kMemo, record.data(), 0, "memo", 4, false);
    FSource->AppendRecord(record.data(), true);
    FSource->FreeAllBlobs(true);
  }

  // The entries are all strings whatever the table field's type is; the tests rely on the name
  // alone to choose the field. An empty name makes an entry that skips its column.
  std::vector<TFieldDefinition> Fields(std::vector<std::string> names) {
    std::vector<TFieldDefinition> fields;
    for (const std::string& name : names) fields.push_back(testing::Field(name, TYPE_ZSTRING));
    return fields;
  }
  std::vector<TFieldDefinition> AllFields() {
    return Fields({"Text", "Num", "Real", "Day", "Yes", "Memo"});
  }
  int32_t Export(const std::string& file, char delimiter, char decSeparator, bool headers) {
    return FSource->ExportTable(file, delimiter, AllFields(), "yyyy-mm-dd", "hh:nn:ss",
                                decSeparator, headers, true);
  }
  int32_t Import(const std::string& file, std::vector<TFieldDefinition> fields, bool headers,
                 char delimiter = ',') {
    // The decimal separator is fixed to a point here, so a test that needs another one calls
    // ImportTable itself.
    return FDest->ImportTable(file, delimiter, fields, "yyyy-mm-dd", "hh:nn:ss", '.', headers,
                              true);
  }
  void Write(const std::string& file, const std::string& bytes) {
    // Binary mode keeps carriage returns, bare line feeds and zero bytes as the test wrote them.
    // The stream closes when the method returns, so the bytes are in the file before an import
    // opens it.
    std::ofstream out(FDirectory / file, std::ios::binary);
    out << bytes;
  }
  std::string Read(const std::string& file) {
    std::ifstream in(FDirectory / file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // "text|num" of every record of the destination.
  std::vector<std::string> TextAndNum() {
    std::vector<std::string> rows;
    std::vector<uint8_t> record(FDest->FRecordSize, 0);
    // An import or an earlier read may have moved the cursor, so the walk starts from the
    // beginning. A null text shows as <null>, which keeps it apart from an empty one.
    FDest->SetToBegin();
    while (FDest->GetNextRecord(record.data()) == 0) {
      rows.push_back(GetText(*FDest, record.data(), kText) + "|" +
                     std::to_string(GetInteger(*FDest, record.data(), kNum)));
    }
    return rows;
  }
  // The rows Python's csv module reads from each file (with its delimiter), each field's bytes
  // in hex, fields joined by "|", one row a line. One run of the reader for all files.
  std::vector<std::vector<std::string>> PythonRows(
      const std::vector<std::pair<std::string, char>>& files) {
    const std::string script = (FDirectory / "read.py").string();
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before it is run. Latin-1 maps each byte to one character and back, which carries
    // windows-1256 text through unchanged; newline='' keeps line ends inside quoted values; strict
    // makes malformed quoting fail the run.
    std::ofstream(script) << "import csv, io, sys\n"
                             "args = sys.argv[1:]\n"
                             "for i in range(0, len(args), 3):\n"
                             "    text = open(args[i], 'rb').read().decode('latin-1')\n"
                             "    rows = csv.reader(io.StringIO(text, newline=''), "
                             "delimiter=chr(int(args[i + 1])), quotechar='\"', strict=True)\n"
                             "    with open(args[i + 2], 'w') as out:\n"
                             "        for row in rows:\n"
                             "            out.write('|'.join(f.encode('latin-1').hex() for f in row)"
                             " + '\\n')\n";
    std::string command = "python3 " + script;
    for (size_t i = 0; i < files.size(); ++i) {
      // Each file adds three arguments, in the order the script steps through them: input,
      // delimiter, output. The delimiter goes as its character code because a bare semicolon or
      // tab would mean something to the shell.
      command += " " + (FDirectory / files[i].first).string() + " " +
                 std::to_string(static_cast<int>(files[i].second)) + " " +
                 (FDirectory / ("rows" + std::to_string(i))).string();
    }
    // A fatal assertion can't be used in a function that returns a value. After a failed run the
    // rows are missing, so the caller's comparison fails as well.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::vector<std::string>> result(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      std::ifstream in(FDirectory / ("rows" + std::to_string(i)));
      for (std::string line; std::getline(in, line);) result[i].push_back(line);
    }
    return result;
  }
  static std::string Hex(const std::vector<std::string>& fields) {
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) row += "|";
      // The byte must be unsigned: a negative char would be widened, so D3 would print as ffffffd3
      // and be cut to ff by the three-byte buffer.
      for (unsigned char c : fields[i]) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", c);
        row += hex;
      }
    }
    return row;
  }

  TDataCursor* FSource = nullptr;
  TDataCursor* FDest = nullptr;
};

// The second record's text holds all three delimiters, so whichever one a case uses, the value
// must be quoted to survive. The other texts bring quotes, line ends, bytes above 127 and nulls.
TEST_F(DelimitedText, PythonsCsvReaderReadsTheExportedValues) {
  const int32_t twelve = 12, minus = -3;
  const double half = 1.5;
  // Persian in windows-1256: "salam" and a question mark.
  const std::string persian = "\xD3\xE1\xC7\xE3 \xBF";
  Add("plain", &twelve, &half, true, true);
  Add("comma, semicolon; tab\t", &minus, nullptr, false, false);
  Add("say \"hi\" \"\"twice\"\"", nullptr, &half, true, false);
  Add("two\r\nlines\nand a bare one", &twelve, nullptr, false, true);
  Add(persian.c_str(), &minus, &half, false, true);
  Add(nullptr, nullptr, nullptr, false, false);
  struct TCase {
    char Delimiter;
    char DecSeparator;
  };
  const std::vector<TCase> cases = {{',', '.'}, {';', ','}, {'\t', '.'}};
  std::vector<std::pair<std::string, char>> files;
  std::vector<std::vector<std::string>> expected;
  for (const TCase& c : cases) {
    // The size is taken before the new entry is added, so the files are out0, out1 and out2. The
    // byte checks after the loop count on out2 being the tab-delimited one.
    files.emplace_back("out" + std::to_string(files.size()) + ".txt", c.Delimiter);
    EXPECT_EQ(FSource->ExportTable(files.back().first, c.Delimiter, AllFields(), "yyyy-mm-dd",
                                   "hh:nn:ss", c.DecSeparator, true, true),
              6);
    const std::string dec(1, c.DecSeparator);
    const std::vector<std::vector<std::string>> rows = {
        {"Text", "Num", "Real", "Day", "Yes", "Memo"},
        {"plain", "12", "1" + dec + "5", "2000-01-02", "True", ""},
        {"comma, semicolon; tab\t", "-3", "", "", "False", ""},
        {"say \"hi\" \"\"twice\"\"", "", "1" + dec + "5", "2000-01-02", "False", ""},
        {"two\r\nlines\nand a bare one", "12", "", "", "True", ""},
        {persian, "-3", "1" + dec + "5", "", "True", ""},
        {"", "", "", "", "False", ""},
    };
    expected.emplace_back();
    for (const auto& row : rows) expected.back().push_back(Hex(row));
  }
  EXPECT_EQ(PythonRows(files), expected);
  // The exact bytes of a quoted value and of a null string.
  const std::string file = Read("out2.txt");
  // Each quote inside the value is doubled and the whole is quoted, so the two quotes after twice
  // become four plus the closing one. The two tabs that follow enclose the null number.
  EXPECT_NE(file.find("\"say \"\"hi\"\" \"\"\"\"twice\"\"\"\"\"\t\t1.5\t"), std::string::npos);
  // A null string is written as nothing at all, not as a pair of quotes: four tabs pass the null
  // text, number, real and date before False.
  EXPECT_NE(file.find("\r\n\t\t\t\tFalse\t\r\n"), std::string::npos);
}

// The semicolon delimiter leaves the comma free as decimal separator, so 2.25 travels as 2,25. The
// pass with headers gives the import no fields, so the columns are mapped by the names in the
// first line alone.
TEST_F(DelimitedText, ExportThenImportGivesTheSameRecords) {
  const int32_t twelve = 12, minus = -3;
  const double half = 2.25;
  Add("first, with \"quotes\"", &twelve, &half, true, true);
  Add("\xD3\xE1\xC7\xE3", &minus, nullptr, false, false);
  for (bool headers : {false, true}) {
    SCOPED_TRACE(headers);
    FDest->EmptyTable();
    EXPECT_EQ(Export("round.txt", ';', ',', headers), 2);
    std::vector<uint16_t> progress;
    FDest->SetProgressCallback(nullptr, [&](TClientObject*, uint16_t p) { progress.push_back(p); });
    EXPECT_EQ(FDest->ImportTable("round.txt", ';', headers ? std::vector<TFieldDefinition>{} : AllFields(),
                                 "yyyy-mm-dd", "hh:nn:ss", ',', headers, true),
              2);
    // The callback holds a reference to this pass's vector while the cursor lives on, so it must
    // be removed before the vector goes.
    FDest->SetProgressCallback(nullptr, {});
    EXPECT_EQ(progress.back(), 100);
    // Everything but the memo, which the text does not carry (it comes back null).
    std::vector<std::string> source = Dump(*FSource), dest = Dump(*FDest);
    ASSERT_EQ(dest.size(), 2u);
    for (std::vector<std::string>* rows : {&source, &dest}) {
      // A row without the mark is kept whole, because find then returns npos.
      for (std::string& row : *rows) row = row.substr(0, row.find("Memo="));
    }
    EXPECT_EQ(dest, source);
  }
  // The relative name was the database directory's.
  EXPECT_TRUE(FileExists("round.txt"));
}

// Num's default of 7 tells a value that was read from one that was not. A line holding only a
// delimiter still makes a record, <null>|7, while an empty line makes none.
TEST_F(DelimitedText, ImportedLinesBecomeRecords) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Fields;
    bool Headers;
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> cases = {
      {"header maps columns by name", "Num,TEXT\r\n5,\"x\"\r\n6,'y'\r\n", {}, true,
       {"x|5", "y|6"}},
      {"short line keeps defaults", "\"a\"\r\n\"b\",3\r\n", {"Text", "Num"}, false,
       {"a|7", "b|3"}},
      {"empty entry skips a column", "1,\"a\",2\r\n", {"", "Text", "Num"}, false, {"a|2"}},
      {"last line without line end", "\"a\",1\r\n\"b\",2", {"Text", "Num"}, false,
       {"a|1", "b|2"}},
      {"empty lines add nothing", "\r\n\"a\",1\r\n\r\n", {"Text", "Num"}, false, {"a|1"}},
      {"delimiters only keep defaults", ",\r\n", {"Text", "Num"}, false, {"<null>|7"}},
      {"blanks around values", "  \"a\" ,  4\r\n", {"Text", "Num"}, false, {"a|4"}},
      {"long text is cut to the field", "\"" + std::string(60, 'w') + "\"\r\n", {"Text"}, false,
       {std::string(40, 'w') + "|7"}},
      {"empty file", "", {"Text"}, false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FDest->EmptyTable();
    Write("in.txt", c.Text);
    EXPECT_EQ(Import("in.txt", Fields(c.Fields), c.Headers), static_cast<int32_t>(c.Rows.size()));
    EXPECT_EQ(TextAndNum(), c.Rows);
  }
}

TEST_F(DelimitedText, ImportFaultsNameTheirLineAndColumn) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Fields;
    bool Headers;
    // An empty message, or a zero line or column, means that the loop below doesn't check that
    // part of the error.
    TErrorCode Code;
    std::string Message;
    int32_t Line;
    int32_t Column;
    // Records appended before the fault stay in the table, so this counts the good lines ahead of
    // it.
    size_t RowsBefore;
  };
  // Columns count from 1 and include quotes and delimiters: in "b",2,3 the surplus 3 is the
  // seventh character. A lone carriage return is reported at the character after it, so column 5
  // follows "a" and the return in column 4. The text with the zero byte needs its length of 12
  // given, or the string would end at that byte.
  const std::vector<TCase> cases = {
      {"more values than fields", "\"a\",1\r\n\"b\",2,3\r\n", {"Text", "Num"}, false,
       NORVIK_IMPORTERROR, "Invalid number of fields in import data", 2, 7, 1},
      {"value that is no number", "\"a\",1\r\n\"b\",2\r\n\"c\",x1\r\n", {"Text", "Num"}, false,
       NORVIK_IMPORTERROR, "Invalid expression x1 found  in import data", 3, 5, 2},
      {"bare line feed in a number", "\"a\",1\n2\r\n", {"Text", "Num"}, false,
       NORVIK_IMPORTERROR, "", 1, 6, 0},
      {"boolean as a digit", "1\r\n", {"Yes"}, false, NORVIK_IMPORTERROR, "", 1, 1, 0},
      {"quote runs to the line end", "\"a\",1\r\n\"open,2\r\n", {"Text", "Num"}, false,
       NORVIK_IMPORTERROR, "", 2, 1, 1},
      {"carriage return alone", "\"a\"\r\"b\"\r\n", {"Text"}, false, NORVIK_IMPORTERROR, "", 1, 5,
       0},
      {"zero byte in the file", std::string("\"a\"\r\n\"b\0c\"\r\n", 12), {"Text"}, false,
       NORVIK_IMPORTERROR, "", 2, 0, 1},
      {"no fields", "\"a\"\r\n", {}, false, NORVIK_IMPORTERROR, "No fields specified in import data",
       0, 0, 0},
      {"empty header line", "\r\n\"a\"\r\n", {}, true, NORVIK_IMPORTERROR,
       "No fields specified in import data", 0, 0, 0},
      {"header names no field", "Text,Nope\r\n", {}, true, NORVIK_OUTOFRANGE, "", 0, 0, 0},
      {"delimiter the parser can't use", "\"a\"\r\n", {"Text"}, false, NORVIK_IMPORTERROR, "", 0,
       0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FDest->EmptyTable();
    Write("in.txt", c.Text);
    // The case is recognised by its name, so renaming it in the table alone would run it with a
    // comma, and nothing would be raised.
    const char delimiter = std::string(c.Name) == "delimiter the parser can't use" ? '"' : ',';
    const TRaised raised = Raised([&] { Import("in.txt", Fields(c.Fields), c.Headers, delimiter); });
    EXPECT_EQ(raised.Code, c.Code);
    if (!c.Message.empty()) {
      EXPECT_EQ(raised.Message, c.Message);
    }
    if (c.Line > 0) {
      EXPECT_EQ(raised.Line, c.Line);
    }
    if (c.Column > 0) {
      EXPECT_EQ(raised.Column, c.Column);
    }
    EXPECT_EQ(TextAndNum().size(), c.RowsBefore);
  }
  EXPECT_EQ(RaisedCode([&] { Import("missing.txt", Fields({"Text"}), false); }), NORVIK_OSENOENT);
}

TEST_F(DelimitedText, LinesAreCountedAcrossWindowsOfTheFile) {
  std::string text;
  // Long lines, so that few records cross two window boundaries.
  const std::string pad(100, 'p');
  for (int i = 1; i <= 1500; ++i) {
    text += "\"row " + std::to_string(i) + pad + "\"," + std::to_string(i) + "\r\n";
  }
  // The 1500 lines come to 173286 bytes, more than two windows of 65536, so the count has to carry
  // over at least two boundaries.
  ASSERT_GT(text.size(), 2u * 65536u);
  Write("big.txt", text);
  EXPECT_EQ(Import("big.txt", Fields({"Text", "Num"}), false), 1500);
  const std::vector<std::string> rows = TextAndNum();
  ASSERT_EQ(rows.size(), 1500u);
  // The field holds 40 characters: the 8 of "row 1500" and the first 32 of the padding.
  EXPECT_EQ(rows.back(), ("row 1500" + pad).substr(0, 40) + "|1500");

  FDest->EmptyTable();
  const std::string good = "\"row 1300" + pad + "\",1300";
  text.replace(text.find(good), good.size(), "\"row 1300" + pad + "\",13x0");
  Write("big.txt", text);
  const TRaised raised = Raised([&] { Import("big.txt", Fields({"Text", "Num"}), false); });
  EXPECT_EQ(raised.Code, NORVIK_IMPORTERROR);
  EXPECT_EQ(raised.Line, 1300);
  // The opening quote, 8 characters of text, 100 of padding, the closing quote and the comma fill
  // columns 1 to 111. The error names the start of the value, not the x inside it.
  EXPECT_EQ(raised.Column, 112);
  EXPECT_EQ(TextAndNum().size(), 1299u);

  // A line longer than a window.
  FDest->EmptyTable();
  // With 70000 characters the line's end can't lie within one window of 65536, so the import must
  // raise rather than wait for more of the line.
  Write("long.txt", "\"" + std::string(70000, 'x') + "\"\r\n\"a\"\r\n");
  EXPECT_EQ(RaisedCode([&] { Import("long.txt", Fields({"Text"}), false); }), NORVIK_IMPORTERROR);
}

TEST_F(DelimitedText, ExportChecksItsFieldsAndWritesOnlyTheNamedFile) {
  EXPECT_EQ(Raised([&] {
              FSource->ExportTable("x.txt", ',', {}, "", "", '.', false, false);
            }).Message,
            "No fields specified for export data");
  // The missing field list has to be noticed before the output file is created.
  EXPECT_FALSE(FileExists("x.txt"));
  EXPECT_EQ(RaisedCode([&] {
              FSource->ExportTable("x.txt", ',', Fields({"Nope"}), "", "", '.', false, false);
            }),
            NORVIK_OUTOFRANGE);
  const int32_t one = 1;
  Add("a", &one, nullptr, false, false);
  const std::string absolute = (FDirectory / "abs.txt").string();
  // The absolute name is used as given. The columns follow the order of the entries, not of the
  // table, and the returned count leaves out the header line.
  EXPECT_EQ(FSource->ExportTable(absolute, ',', Fields({"Num", "Text"}), "", "", '.', true, false),
            1);
  EXPECT_EQ(Read("abs.txt"), "Num,Text\r\n1,\"a\"\r\n");
}

}  // namespace
}  // namespace norvik
