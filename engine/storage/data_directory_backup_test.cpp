/*
 * Checks restoring from and writing to backup files of a database directory, both against images
 * assembled byte by byte and against backups the engine makes itself. The hand-built images fix
 * the file layout independently of the engine's writer, so a change to that layout fails here even
 * if writer and reader still agree with each other. Each test gets a new directory holding a "db"
 * database, whose log lines are collected in Log and compared together with the files left on
 * disk. Refused or failed operations must return false, log the error last and leave the files as
 * they were.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/library/os_fault_system.h"
#include "engine/library/path_helpers.h"
#include "engine/storage/backup_file.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/data_engine.h"
#include "engine/storage/data_session.h"
#include "engine/storage/data_table_testutil.h"
#include "engine/storage/engine_instance.h"
#include "engine/storage/md5.h"
#include "engine/storage/session_testutil.h"
#include "engine/storage/storage_files_testutil.h"

namespace norvik {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low width bytes of value, lowest byte first, whatever the byte order of the host. For
// example, 43100 (0xA85C) in 8 bytes becomes 5C A8 followed by six zeros.
void PutUInt(Bytes& bytes, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The length goes into a single byte, so text may hold at most 255 characters; a longer one would
// be stored in full behind a length that has wrapped round.
void PutString(Bytes& bytes, const std::string& text) {
  bytes.push_back(static_cast<uint8_t>(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
}

// Appends the 16 raw bytes of the MD5 digest, not its hexadecimal text.
void PutDigest(Bytes& bytes, const std::string& text) {
  const TMD5Digest digest = MD5String(text);
  bytes.insert(bytes.end(), digest.v.begin(), digest.v.end());
}

// File contents as a backup holds them: plain at level 0, else the compressed copy stream
// (digest of "NORVIK_COMP", the level, then chunks of 65536 input bytes each deflated alone).
Bytes Contents(const Bytes& file, int level) {
  // Plain contents carry no digest or level byte, so a stored file starts directly with its own
  // bytes.
  if (level == 0) return file;
  Bytes stream;
  PutDigest(stream, "NORVIK_COMP");
  stream.push_back(static_cast<uint8_t>(level));
  // 140000 bytes give three chunks, of 65536, 65536 and 8928 bytes. An empty file gives none,
  // leaving just the digest and the level byte.
  for (size_t at = 0; at < file.size(); at += 65536) {
    const uLong piece = static_cast<uLong>(std::min<size_t>(65536, file.size() - at));
    // compressBound gives the worst-case size for the buffer. compress2 then lowers length to the
    // size really used, and only that many bytes of chunk go into the stream, behind their 4-byte
    // length.
    uLongf length = compressBound(piece);
    Bytes chunk(length);
    EXPECT_EQ(compress2(chunk.data(), &length, file.data() + at, piece, level), Z_OK);
    PutUInt(stream, length, 4);
    stream.insert(stream.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(length));
  }
  return stream;
}

// A backup file built field by field from its layout.
class TBackupImage {
 public:
  // Writes the header: signature digest, version, date, description, then the count and names of
  // the tables. With the description "Nightly" the names start at byte 16 + 8 + 8 + 8 + 4 = 44,
  // and the tests that patch single bytes depend on these widths.
  TBackupImage(const std::vector<std::string>& names, const std::string& signature = "DLDOOU_BRK") {
    PutDigest(FBytes, signature);
    PutUInt(FBytes, 43100, 8);
    const double date = 45000.25;
    uint64_t bits;
    // Copies the bits of the double unchanged, so the date is stored as its floating-point
    // representation and not rounded to an integer.
    std::memcpy(&bits, &date, 8);
    PutUInt(FBytes, bits, 8);
    PutString(FBytes, "Nightly");
    PutUInt(FBytes, names.size(), 4);
    for (const std::string& name : names) PutString(FBytes, name);
  }
  // One table section; the BLOB file only with BLOB fields.
  TBackupImage& Table(const std::string& dataName, const Bytes& data, const Bytes& index,
                      int level = 0, int32_t blobFields = 0, const Bytes& blob = {}) {
    // The section's file name is independent of the names in the header, which lets a test pair a
    // harmless table name with a path such as "../x.dat".
    PutString(FBytes, dataName);
    // This count tells a reader whether a third file follows the index, so it must agree with the
    // condition below or everything after this section would be read from the wrong place.
    PutUInt(FBytes, static_cast<uint32_t>(blobFields), 4);
    const std::string root = ExtractFileRoot(dataName, ".dat");
    File(data, level);
    PutString(FBytes, root + ".idx");
    File(index, level);
    if (blobFields > 0) {
      PutString(FBytes, root + ".blb");
      File(blob, level);
    }
    return *this;
  }
  // The reference points into this object. Callers that build an image from a temporary must copy
  // the bytes within the same statement, as the tests do.
  const Bytes& Get() const { return FBytes; }

 private:
  // The size written is always that of the plain contents, also when the stored bytes are
  // compressed; the compressed lengths stand only in front of the chunks.
  void File(const Bytes& contents, int level) {
    PutUInt(FBytes, contents.size(), 8);
    const Bytes stored = Contents(contents, level);
    FBytes.insert(FBytes.end(), stored.begin(), stored.end());
  }

  Bytes FBytes;
};

// Repeatable bytes that differ by seed, so swapped or shifted files show up in a comparison. The i
// / 251 term shifts the sequence slightly as it goes on: with seed 1, bytes 0 and 1 are 1 and 8,
// and byte 251 is (1 + 1757 + 1) mod 256 = 223.
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

class Restores : public testing::TSessionTest {
 protected:
  // The base SetUp must run first, since FDirectory and FSession are used right after it. The
  // callback stores each line and returns true.
  void SetUp() override {
    TSessionTest::SetUp();
    std::filesystem::create_directory(FDirectory / "db");
    FDatabase = FSession->OpenDataDirectory("Db", Path() + "db", false, false, false);
    FDatabase->SetLogCallback(nullptr, [this](TClientObject*, const std::string& line) {
      Log.push_back(line);
      return true;
    });
  }

  std::string DbFile(const std::string& name) const { return Path() + "db/" + name; }
  // The stream is a temporary that is closed at the end of the statement, so the file is complete
  // on disk when Put returns. An existing file is cut to nothing first.
  void Put(const std::string& name, const Bytes& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // A file that can't be opened reads as empty, so comparing it with non-empty expected bytes
  // fails instead of raising.
  Bytes Get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Directory iteration has no fixed order, hence the sort. It compares bytes, which puts
  // "norvik.lck" after names that start with a capital letter.
  std::vector<std::string> DbFiles() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FDirectory / "db")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string DbName() const { return Path() + "db"; }

  TDataDirectory* FDatabase = nullptr;
  std::vector<std::string> Log;
};

// Runs the same restore with plain and with compressed contents. The sizes of 70000 and 140000
// bytes exceed one 65536-byte chunk, so reading several chunks in a row is covered too.
TEST_F(Restores, ChosenTablesAreRestoredFromPlainAndCompressedBackups) {
  const Bytes customerData = Pattern(70000, 1), customerIndex = Pattern(4096, 2);
  const Bytes ordersData = Pattern(1024, 3), ordersIndex = Pattern(2048, 4),
              ordersBlob = Pattern(140000, 5);
  for (int level : {0, 6}) {
    SCOPED_TRACE(level);
    // "Skipped" is not asked for but has a BLOB file, so it must leave no trace among the files.
    // "Absent" is asked for but not in the backup, and does not make the restore fail.
    Put(Path() + "b.bk",
        TBackupImage({"Customer", "Orders", "Skipped"})
            .Table("Customer.dat", customerData, customerIndex, level)
            .Table("Orders.dat", ordersData, ordersIndex, level, 2, ordersBlob)
            .Table("Skipped.dat", Pattern(10, 6), Pattern(10, 7), level, 1, Pattern(10, 8))
            .Get());
    Put(DbFile("Orders.dat"), Pattern(5, 9));  // replaced
    std::vector<std::pair<std::string, uint16_t>> progress;
    FDatabase->SetSteppedProgressCallback(
        nullptr, [&](TClientObject*, const std::string& step, uint16_t percent) {
          progress.emplace_back(step, percent);
          return true;
        });
    // The lines are checked by index below, so those of the previous pass must be gone.
    Log.clear();
    ASSERT_TRUE(
        FDatabase->Restore(Path() + "b.bk", {"ORDERS", "dir/Customer.dat", "Absent"}, false, false))
        << (Log.empty() ? "" : Log.back());
    // The request says "ORDERS" and "dir/Customer.dat", yet the files carry the names stored in
    // the backup, directly in the database directory.
    EXPECT_EQ(Get(DbFile("Customer.dat")), customerData);
    EXPECT_EQ(Get(DbFile("Customer.idx")), customerIndex);
    EXPECT_EQ(Get(DbFile("Orders.dat")), ordersData);
    EXPECT_EQ(Get(DbFile("Orders.idx")), ordersIndex);
    EXPECT_EQ(Get(DbFile("Orders.blb")), ordersBlob);
    EXPECT_EQ(DbFiles(), (std::vector<std::string>{"Customer.dat", "Customer.idx", "Orders.blb",
                                                   "Orders.dat", "Orders.idx", "norvik.lck"}));

    // Two opening lines, four for Customer, five for Orders because of its BLOBs, and one closing
    // line make 12. Tables are logged in the order of the backup, not of the request, but spelled
    // as requested.
    ASSERT_EQ(Log.size(), 12u);
    // rfind with position 0 can match only at the start of the line, so the time that follows is
    // left unchecked.
    EXPECT_EQ(Log[0].rfind("Restore of database " + DbName() + " started at ", 0), 0u);
    EXPECT_EQ(Log[1], "Backup file " + Path() + "b.bk read");
    EXPECT_EQ(Log[2], "Starting restore of table dir/Customer.dat");
    EXPECT_EQ(Log[3], "Restoring table dir/Customer.dat (data) 70000 bytes");
    EXPECT_EQ(Log[4], "Restoring table dir/Customer.dat (indexes) 4096 bytes");
    EXPECT_EQ(Log[5], "Restore of table dir/Customer.dat completed");
    EXPECT_EQ(Log[6], "Starting restore of table ORDERS");
    EXPECT_EQ(Log[7], "Restoring table ORDERS (data) 1024 bytes");
    EXPECT_EQ(Log[8], "Restoring table ORDERS (indexes) 2048 bytes");
    EXPECT_EQ(Log[9], "Restoring table ORDERS (BLOBs) 140000 bytes");
    EXPECT_EQ(Log[10], "Restore of table ORDERS completed");
    EXPECT_EQ(Log[11].rfind("Restore of database " + DbName() + " completed at ", 0), 0u);

    // Each file reports from 0 to 100 by the session's step, named after the table's file.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(std::string("Customer (data)"), uint16_t{0}));
    EXPECT_EQ(progress.back(), std::make_pair(std::string("Orders (BLOBs)"), uint16_t{100}));
    // Makes the second pass create this file anew, where it would otherwise find the one restored
    // by the first.
    std::filesystem::remove(DbFile("Customer.dat"));
  }
}

TEST_F(Restores, RefusedBackupsLeaveTheTablesAsTheyWere) {
  const Bytes good = TBackupImage({"T"}).Table("T.dat", Pattern(3000, 1), Pattern(3000, 2)).Get();
  const Bytes badSignature = TBackupImage({"T"}, "SOMETHING_ELSE")
                                 .Table("T.dat", Pattern(3000, 1), Pattern(3000, 2))
                                 .Get();
  // The index is the last file and 3000 bytes long, so the cut leaves the data file whole. The
  // restore thus fails after the data could be read, and T.dat must still keep its old contents.
  const Bytes truncated(good.begin(), good.end() - 100);
  const Bytes outside =
      TBackupImage({"x"}).Table("../x.dat", Pattern(3000, 1), Pattern(3000, 2)).Get();
  const Bytes absolute =
      TBackupImage({"x"}).Table("/tmp/x.dat", Pattern(30, 1), Pattern(30, 2)).Get();
  Bytes negativeSize = good;
  // The offsets are the digest, version and date (32), "Nightly" with its length (8), the table
  // count (4), "T" (2), "T.dat" (6), the BLOB field count (4), and 7 to reach the last byte of the
  // size. Setting the top bit there makes the 64-bit size negative when read as signed.
  negativeSize[32 + 8 + 4 + 2 + 6 + 4 + 7] = 0x80;  // high byte of the data size
  Bytes hugeCount = good;
  // Turns the count of 1 into 0x7F000001, over two billion names, which must be refused with an
  // error and not lead to reading or reserving that much.
  hugeCount[32 + 8 + 3] = 0x7F;  // high byte of the table count
  const struct {
    const char* Name;
    Bytes Backup;
    std::vector<std::string> Tables;
    const char* Error;
  } cases[] = {
      {"bad signature", badSignature, {"T"}, "# 12036 The table or backup file '%s' is not valid"},
      {"truncated", truncated, {"T"}, "# 9217 Error reading from the table or backup file '%s'"},
      {"outside the directory",
       outside,
       {"x"},
       "# 12036 The table or backup file '%s' is not valid"},
      {"absolute path", absolute, {"x"}, "# 12036 The table or backup file '%s' is not valid"},
      {"negative size", negativeSize, {"T"}, "# 12036 The table or backup file '%s' is not valid"},
      {"count beyond the file",
       hugeCount,
       {"T"},
       "# 12036 The table or backup file '%s' is not valid"},
  };
  // This is the file that "../x.dat" leads to from inside "db". Its single byte must survive each
  // case, which shows that nothing was written outside the database directory.
  Put(Path() + "x.dat", Pattern(1, 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Written again for each case with sizes and contents that differ from the backup, so even a
    // partial replacement would be noticed.
    Put(DbFile("T.dat"), Pattern(50, 9));
    Put(DbFile("T.idx"), Pattern(60, 9));
    Put(Path() + "b.bk", c.Backup);
    Log.clear();
    EXPECT_FALSE(FDatabase->Restore(Path() + "b.bk", c.Tables, false, false));
    ASSERT_FALSE(Log.empty());
    std::string error = c.Error;
    error.replace(error.find("%s"), 2, Path() + "b.bk");
    EXPECT_EQ(Log.back(),
              "Error during restore of database " + DbName() + " - NORVIK Engine Error " + error);
    EXPECT_EQ(Get(DbFile("T.dat")), Pattern(50, 9));
    EXPECT_EQ(Get(DbFile("T.idx")), Pattern(60, 9));
    // The listing also proves that no temporary or half-written file stays behind in the database
    // directory.
    EXPECT_EQ(DbFiles(), (std::vector<std::string>{"T.dat", "T.idx", "norvik.lck"}));
    EXPECT_EQ(Get(Path() + "x.dat"), Pattern(1, 1));
  }

  // A missing backup file, and a backup whose table is held open, fail the same way.
  Log.clear();
  EXPECT_FALSE(FDatabase->Restore(Path() + "none.bk", {"T"}, false, false));
  EXPECT_EQ(Log.back(), "Error during restore of database " + DbName() +
                            " - NORVIK Engine Error # 11010 Table or backup file '" + Path() +
                            "none.bk' does not exist");
  Put(Path() + "b.bk", good);
  TEngineFile open;
  // Only the index is held open, yet T.dat must stay unchanged too: a table is replaced as a whole
  // or not at all.
  open.FFileName = DbFile("T.idx");
  open.OpenFile();
  EXPECT_FALSE(FDatabase->Restore(Path() + "b.bk", {"T"}, false, false));
  EXPECT_NE(Log.back().find("# 11013"), std::string::npos) << Log.back();
  open.CloseFile();
  EXPECT_EQ(Get(DbFile("T.dat")), Pattern(50, 9));
  EXPECT_EQ(Get(DbFile("T.idx")), Pattern(60, 9));
  EXPECT_EQ(DbFiles(), (std::vector<std::string>{"T.dat", "T.idx", "norvik.lck"}));

  // A log callback that fails does not make the restore raise.
  FDatabase->SetLogCallback(nullptr, [](TClientObject*, const std::string&) -> bool {
    throw std::runtime_error("log full");
  });
  EXPECT_FALSE(FDatabase->Restore(Path() + "none.bk", {"T"}, false, false));
}

// An empty list selects no table rather than all of them, and the restore still succeeds. Section
// A is compressed and has BLOBs while B is plain, so both forms have to be passed over.
TEST_F(Restores, AnEmptyListSkipsEverySection) {
  Put(Path() + "b.bk", TBackupImage({"A", "B"})
                           .Table("A.dat", Pattern(100, 1), Pattern(100, 2), 6, 1, Pattern(9, 3))
                           .Table("B.dat", Pattern(100, 1), Pattern(100, 2))
                           .Get());
  EXPECT_TRUE(FDatabase->Restore(Path() + "b.bk", {}, false, false));
  EXPECT_EQ(DbFiles(), (std::vector<std::string>{"norvik.lck"}));
  // The start line, the line for the backup file read, and the completion line.
  EXPECT_EQ(Log.size(), 3u);
}

TEST_F(Restores, BackupInformation) {
  Put(Path() + "b.bk", TBackupImage({"A", "B"})
                           .Table("A.dat", Pattern(10, 1), Pattern(10, 2))
                           .Table("B.dat", Pattern(10, 1), Pattern(10, 2))
                           .Get());
  std::string description;
  TDateTime date = 0;
  // The leftover entry shows that BackupInfo replaces the list instead of adding to it.
  std::vector<std::string> tables{"stale"};
  ASSERT_TRUE(FDatabase->BackupInfo(Path() + "b.bk", description, date, tables));
  EXPECT_EQ(description, "Nightly");
  // An exact comparison works because 45000.25 has an exact binary form and its bits were stored
  // unchanged.
  EXPECT_EQ(date, 45000.25);
  EXPECT_EQ(tables, (std::vector<std::string>{"A", "B"}));

  Put(Path() + "c.bk", TBackupImage({"A"}, "OTHER").Table("A.dat", {}, {}).Get());
  EXPECT_FALSE(FDatabase->BackupInfo(Path() + "c.bk", description, date, tables));
  // A refused backup empties the list, so names from an earlier call can't be taken for its own.
  EXPECT_TRUE(tables.empty());
  EXPECT_FALSE(FDatabase->BackupInfo(Path() + "missing.bk", description, date, tables));
  // BackupInfo reports failure through its result alone; neither the two failures nor the success
  // wrote a log line.
  EXPECT_TRUE(Log.empty());

  // A backup made under another engine signature is still read by its digest.
  TDataEngine& engine = DataEngine();
  const std::string saved = engine.FSignature;
  // The signature belongs to the shared engine, so it is put back at the end. The checks in
  // between are EXPECT, which carries on after a failure, so that the last line is still reached.
  engine.SetSignature("OTHER");
  // The file refused above is accepted now that the engine's signature matches its digest, while
  // b.bk with the digest of "DLDOOU_BRK" stays readable.
  EXPECT_TRUE(FDatabase->BackupInfo(Path() + "c.bk", description, date, tables));
  EXPECT_TRUE(FDatabase->BackupInfo(Path() + "b.bk", description, date, tables));
  engine.SetSignature(saved);
}

// A stored name comes from the file and ends up in a path, so separators of either kind, "..",
// control characters and names with nothing before the extension are refused. Only the last
// extension is removed: "a.b.dat" gives "a.b".
TEST_F(Restores, StoredNamesAreUsedOnlyWhenBare) {
  const std::string backup = "b.bk";
  const struct {
    const char* Stored;
    const char* Table;  // null: refused
  } cases[] = {
      {"Customer.dat", "Customer"},
      {"Customer", "Customer"},
      {"a.b.dat", "a.b"},
      {"../x.dat", nullptr},
      {"..\\x.dat", nullptr},
      {"sub/x.dat", nullptr},
      {"/etc/passwd", nullptr},
      {"..", nullptr},
      {".dat", nullptr},
      {"", nullptr},
      {"x\ny.dat", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    std::string table;
    const TErrorCode code =
        testing::RaisedCode([&] { table = BackupTableName(c.Stored, ".dat", backup); }, &table);
    if (c.Table) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(table, c.Table);
    } else {
      EXPECT_EQ(code, NORVIK_BADSIGNATURE);
      EXPECT_EQ(table, backup);
    }
  }
}

TEST_F(Restores, BackupsAtLevelsZeroAndSixRestoreByteIdenticalTables) {
  using testing::IntegerTable;
  using testing::WriteBlock;
  using testing::WriteRecord;
  TDataTable* customer =
      FDatabase->CreateDataTable("Customer", IntegerTable(3), false, true, false);
  // Record n holds 3n, which is why record 500 must read 1500 after the restore.
  for (int32_t n = 1; n <= 500; ++n) WriteRecord(*customer, n, n * 3);
  FDatabase->CloseDataTable(customer, false, false, false, false);
  TDataTable* notes =
      FDatabase->CreateDataTable("Notes", IntegerTable(1, true), false, true, false);
  for (int32_t n = 1; n <= 40; ++n) WriteRecord(*notes, n, n);
  // The fill value wraps at 256, so block 300 is written with 44.
  for (int32_t n = 1; n <= 300; ++n) WriteBlock(*notes, n, static_cast<uint8_t>(n));
  FDatabase->CloseDataTable(notes, false, false, false, false);

  std::filesystem::create_directory(FDirectory / "restored");
  TDataDirectory* restored =
      FSession->OpenDataDirectory("Restored", Path() + "restored", false, false, false);
  for (uint8_t level : {0, 6}) {
    SCOPED_TRACE(int(level));
    const std::string backup = Path() + "level" + std::to_string(level) + ".bk";
    // Here the tables are logged in the order of the request, with the path and extension it gave,
    // while the list inside the backup holds the bare name "Notes".
    Log.clear();
    ASSERT_TRUE(FDatabase->Backup(backup, "Level " + std::to_string(level), level,
                                  {"Customer", "dir/Notes.dat"}, false, false))
        << Log.back();
    ASSERT_EQ(Log.size(), 12u);
    EXPECT_EQ(Log[0].rfind("Backup of database " + DbName() + " started at ", 0), 0u);
    EXPECT_EQ(Log[1], "Backup file " + backup + " created");
    EXPECT_EQ(Log[2], "Starting backup of table Customer");
    EXPECT_EQ(Log[3], "Backing up table Customer (data) " +
                          std::to_string(Get(DbFile("Customer.dat")).size()) + " bytes");
    EXPECT_EQ(Log[4], "Backing up table Customer (index) " +
                          std::to_string(Get(DbFile("Customer.idx")).size()) + " bytes");
    EXPECT_EQ(Log[5], "Backup of table Customer completed");
    EXPECT_EQ(Log[6], "Starting backup of table dir/Notes.dat");
    EXPECT_EQ(Log[9], "Backing up table dir/Notes.dat (BLOBs) " +
                          std::to_string(Get(DbFile("Notes.blb")).size()) + " bytes");
    EXPECT_EQ(Log[10], "Backup of table dir/Notes.dat completed");
    EXPECT_EQ(Log[11].rfind("Backup of database " + DbName() + " completed at ", 0), 0u);

    // The file holds what its layout says, compressed only when asked.
    const Bytes bytes = Get(backup);
    Bytes start;
    PutDigest(start, "DLDOOU_BRK");
    PutUInt(start, 43100, 8);
    // Compares the first 24 bytes, digest and version. The date that follows differs from run to
    // run and is checked through BackupInfo.
    EXPECT_TRUE(std::equal(start.begin(), start.end(), bytes.begin()));
    std::string description;
    TDateTime date = 0;
    std::vector<std::string> tables;
    ASSERT_TRUE(FDatabase->BackupInfo(backup, description, date, tables));
    EXPECT_EQ(description, "Level " + std::to_string(level));
    EXPECT_EQ(tables, (std::vector<std::string>{"Customer", "Notes"}));
    // Dates count in days, so this allows a difference of one hour.
    EXPECT_NEAR(date, CurrentDateTime(), 1.0 / 24);
    const size_t plain = Get(DbFile("Customer.dat")).size() + Get(DbFile("Notes.blb")).size();
    if (level == 0) {
      // Level 0 stores the files as they are and adds headers, so the backup must exceed these two
      // files alone; level 6 must bring all five files below half of that sum.
      EXPECT_GT(bytes.size(), plain);
    } else {
      EXPECT_LT(bytes.size(), plain / 2);
    }

    ASSERT_TRUE(restored->Restore(backup, {"Customer", "Notes"}, false, false)) << Log.back();
    for (const char* file :
         {"Customer.dat", "Customer.idx", "Notes.dat", "Notes.idx", "Notes.blb"}) {
      EXPECT_EQ(Get(Path() + "restored/" + file), Get(DbFile(file))) << file;
    }
    // The restored tables open and read.
    TDataTable* table = restored->OpenDataTable("Customer", "Customer");
    EXPECT_EQ(testing::ReadRecord(*table, 500), 1500);
    // The table has to be closed before the next pass, because a restore fails while a file of its
    // table is held open.
    restored->CloseDataTable(table, false, false, false, false);
    // Without this file in place, the second pass must write the BLOBs again.
    std::filesystem::remove(Path() + "restored/Notes.blb");
  }
}

TEST_F(Restores, AFailedBackupLeavesNoFileAndKeepsAnEarlierOne) {
  TDataTable* table =
      FDatabase->CreateDataTable("Customer", testing::IntegerTable(1), false, true, false);
  FDatabase->CloseDataTable(table, false, false, false, false);
  const std::string backup = Path() + "b.bk";
  // The description's length is stored in one byte, so of these 300 characters the first 255 are
  // kept and the backup still succeeds.
  const std::string description(300, 'd');
  ASSERT_TRUE(FDatabase->Backup(backup, description, 6, {"Customer"}, false, false));
  const Bytes earlier = Get(backup);
  std::string read;
  TDateTime date;
  std::vector<std::string> tables;
  ASSERT_TRUE(FDatabase->BackupInfo(backup, read, date, tables));
  EXPECT_EQ(read, description.substr(0, 255));

  Log.clear();
  // "Missing" comes after a table that can be backed up, so the failure happens with work already
  // done. The earlier b.bk must remain byte for byte the same.
  EXPECT_FALSE(FDatabase->Backup(backup, "", 0, {"Customer", "Missing"}, false, false));
  EXPECT_EQ(Log.back(), "Error during backup of database " + DbName() +
                            " - NORVIK Engine Error # 11010 Table or backup file 'Missing' does "
                            "not exist");
  EXPECT_EQ(Get(backup), earlier);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(FDirectory)) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  // The exact listing shows that no partly written file remains beside the earlier backup.
  EXPECT_EQ(files, (std::vector<std::string>{"b.bk", "db"}));

  // A full disk while writing the backup (its header, or a table's contents) is logged the
  // same way, naming the backup, and leaves nothing behind.
  for (int64_t successes : {0, 2}) {
    {
      TFaultOSSystem faults;
      faults.FailAfter(TOSCall::Write, successes, ENOSPC);
      // Declared after faults and therefore destroyed before it. The block ends ahead of the
      // checks, so the write failures apply to the Backup call alone.
      TScopedOSSystem use(faults);
      EXPECT_FALSE(FDatabase->Backup(Path() + "c.bk", "", 0, {"Customer"}, false, false));
    }
    EXPECT_NE(
        Log.back().find("# 9218 Error writing to the table or backup file '" + Path() + "c.bk'"),
        std::string::npos)
        << Log.back();
    files.clear();
    for (const auto& entry : std::filesystem::directory_iterator(FDirectory)) {
      files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"b.bk", "db"}));
  }
}

}  // namespace
}  // namespace norvik
