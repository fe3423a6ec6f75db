// BLOB streams over pictures of a few hundred KB: writing and reading in pieces, seeking,
// sizing, the states a write needs, and a record that another session changes.

#include "engine/components/blob_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/components/components_testutil.h"
#include "engine/components/session_component.h"
#include "platform/data/field.h"
#include "platform/data/stream.h"

namespace norvik {
namespace {

using testing::ErrorOf;
using testing::TComponentsTest;
using testing::TTableDataSet;

std::string Picture(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes = "\xFF\xD8\xFF\xE0";  // a JPEG's first bytes, then noise
  while (bytes.size() < size) bytes.push_back(static_cast<char>(random() & 0xFF));
  bytes.resize(size);
  return bytes;
}

class BlobStreamTest : public TComponentsTest {
 protected:
  void SetUp() override {
    TComponentsTest::SetUp();
    database = OpenDatabase(form);
    TTableStructure structure = testing::Structure(
        {testing::Field("ID", TYPE_INT32), testing::Field("Photo", TYPE_BLOB, 0, SUBTYPE_GRAPHIC)});
    testing::AddIndex(structure, "ByID", {1}, true);
    CreateTable(*database, "Photos", std::move(structure));
  }

  std::unique_ptr<TTableDataSet> Open(const std::string& sessionName = {}) {
    auto photos = std::make_unique<TTableDataSet>("Photos", &form);
    photos->SetSessionName(sessionName);
    photos->SetDatabaseName("Db");
    photos->SetIndexName("ByID");
    photos->Open();
    return photos;
  }

  // Writes Bytes in pieces of an odd size through a new stream of the record in edit.
  static void WriteInPieces(TNORVIKDataSet& dataSet, const std::string& bytes,
                            TBlobStreamMode mode = bmWrite) {
    TNORVIKBlobStream stream(dataSet, *dataSet.FieldByName("Photo"), mode);
    for (size_t at = 0; at < bytes.size(); at += 4099) {
      const int64_t count = static_cast<int64_t>(std::min<size_t>(4099, bytes.size() - at));
      EXPECT_EQ(stream.Write(bytes.data() + at, count), count);
    }
  }

  static std::string ReadInPieces(TNORVIKBlobStream& stream) {
    std::string bytes;
    char piece[3001];
    while (int64_t read = stream.Read(piece, sizeof(piece))) bytes.append(piece, read);
    return bytes;
  }

  static std::string ReadAll(TNORVIKDataSet& dataSet) {
    TNORVIKBlobStream stream(dataSet, *dataSet.FieldByName("Photo"), bmRead);
    return ReadInPieces(stream);
  }

  void AddPhoto(TNORVIKDataSet& photos, int id, const std::string& bytes) {
    photos.Append();
    photos.FieldByName("ID")->SetAsInteger(id);
    WriteInPieces(photos, bytes);
    photos.Post();
  }

  TComponent form;
  TNORVIKDatabase* database = nullptr;
};

TEST_F(BlobStreamTest, PicturesWrittenInPiecesReadBackWhole) {
  const std::string first = Picture(300 * 1024, 1);
  const std::string second = Picture(450 * 1024 + 7, 2);
  {
    auto photos = Open();
    AddPhoto(*photos, 1, first);
    AddPhoto(*photos, 2, second);
  }
  auto photos = Open();
  EXPECT_EQ(ReadAll(*photos), first);
  photos->Next();
  EXPECT_EQ(ReadAll(*photos), second);
  TNORVIKBlobStream stream(*photos, *photos->FieldByName("Photo"), bmRead);
  EXPECT_EQ(stream.GetSize(), static_cast<int64_t>(second.size()));
  EXPECT_EQ(stream.Seek(-10, TSeekOrigin::soEnd), static_cast<int64_t>(second.size() - 10));
  char tail[16];
  EXPECT_EQ(stream.Read(tail, sizeof(tail)), 10);
  EXPECT_EQ(std::string(tail, 10), second.substr(second.size() - 10));
  // Reading does not write.
  EXPECT_EQ(stream.Write("x", 1), 0);
}

TEST_F(BlobStreamTest, EditingSeeksGrowsAndCutsTheValue) {
  const std::string picture = Picture(200 * 1024, 3);
  auto photos = Open();
  AddPhoto(*photos, 1, picture);
  photos->Edit();
  {
    TNORVIKBlobStream stream(*photos, *photos->FieldByName("Photo"), bmReadWrite);
    stream.Seek(100, TSeekOrigin::soBeginning);
    stream.Write("ABCD", 4);
    // Past the end: the value grows to the position plus the bytes written.
    stream.Seek(static_cast<int64_t>(picture.size()) + 50, TSeekOrigin::soBeginning);
    stream.Write("Z", 1);
    EXPECT_EQ(stream.GetBlobSize(), static_cast<int32_t>(picture.size() + 51));
  }
  photos->Post();
  std::string expected = picture;
  expected.replace(100, 4, "ABCD");
  expected.append(50, '\0');
  expected.push_back('Z');
  EXPECT_EQ(ReadAll(*photos), expected);

  photos->Edit();
  {
    TNORVIKBlobStream stream(*photos, *photos->FieldByName("Photo"), bmReadWrite);
    stream.SetSize(1000);
    stream.Seek(10, TSeekOrigin::soBeginning);
    stream.Truncate();
  }
  photos->Post();
  EXPECT_EQ(ReadAll(*photos), expected.substr(0, 10));

  // Opening for writing starts from nothing, also when nothing is written.
  photos->Edit();
  { TNORVIKBlobStream stream(*photos, *photos->FieldByName("Photo"), bmWrite); }
  photos->Post();
  EXPECT_EQ(ReadAll(*photos), "");
}

TEST_F(BlobStreamTest, NullValuesAndStatesThatRefuseWrites) {
  auto photos = Open();
  photos->Append();
  photos->FieldByName("ID")->SetAsInteger(1);
  photos->Post();
  TNORVIKBlobStream empty(*photos, *photos->FieldByName("Photo"), bmRead);
  char byte;
  EXPECT_EQ(empty.Read(&byte, 1), 0);
  EXPECT_EQ(empty.GetBlobSize(), 0);
  EXPECT_EQ(
      ErrorOf([&] { TNORVIKBlobStream stream(*photos, *photos->FieldByName("Photo"), bmWrite); }),
      "Table is not in edit or insert mode");
  photos->FieldByName("Photo")->SetReadOnly(true);
  photos->Edit();
  EXPECT_EQ(ErrorOf([&] {
              TNORVIKBlobStream stream(*photos, *photos->FieldByName("Photo"), bmReadWrite);
            }),
            "Field 'Photo' cannot be modified");
  photos->Cancel();
}

// Another session replaces the picture of the record this dataset stands on, several times
// so that the blocks of earlier values are reused: a stream reads one whole value (one that
// the record held), never a mix, or raises; one that was reading keeps the value it began
// with.
TEST_F(BlobStreamTest, AChangeByAnotherSessionNeverMixesTwoValues) {
  const std::vector<std::string> values = {Picture(320 * 1024, 4), Picture(180 * 1024 + 3, 5),
                                           Picture(500 * 1024 + 1, 6), Picture(320 * 1024, 7)};
  auto photos = Open();
  AddPhoto(*photos, 1, values[0]);
  photos->First();

  TNORVIKSession other(&form);
  other.SetSessionName("Other");
  TNORVIKDatabase otherDatabase(&form);
  otherDatabase.SetSessionName("Other");
  otherDatabase.SetDatabaseName("Db");
  otherDatabase.SetDirectory(Path());
  otherDatabase.Open();
  auto theirs = Open("Other");

  TNORVIKBlobStream reading(*photos, *photos->FieldByName("Photo"), bmRead);
  char head[1000];
  ASSERT_EQ(reading.Read(head, sizeof(head)), 1000);

  for (size_t i = 1; i < values.size(); ++i) {
    theirs->Edit();
    WriteInPieces(*theirs, values[i]);
    theirs->Post();
    EXPECT_EQ(ReadAll(*theirs), values[i]);
    // A new stream on the record as this dataset fetched it before the changes.
    std::string fresh;
    const std::string error = ErrorOf([&] { fresh = ReadAll(*photos); });
    if (error.empty()) {
      EXPECT_TRUE(std::find(values.begin(), values.end(), fresh) != values.end())
          << "a value of " << fresh.size() << " bytes that the record never held";
    }
  }
  const std::string read = std::string(head, sizeof(head)) + ReadInPieces(reading);
  EXPECT_EQ(read, values[0]);
  photos->Refresh();
  EXPECT_EQ(ReadAll(*photos), values.back());
}

TEST_F(BlobStreamTest, PostedAndCancelledWritesLetGoOfTheirBuffers) {
  // A written value stays open only until its record is posted or cancelled: many records
  // written in a row never reach the cursor's limit of open BLOBs (128).
  auto photos = Open();
  for (int id = 1; id <= 300; ++id) {
    photos->Append();
    photos->FieldByName("ID")->SetAsInteger(id);
    WriteInPieces(*photos, Picture(100, static_cast<uint32_t>(id)));
    if (id % 3 == 0) {
      photos->Cancel();
    } else {
      photos->Post();
    }
  }
  EXPECT_EQ(photos->GetRecordCount(), 200);
  photos->First();
  EXPECT_EQ(ReadAll(*photos), Picture(100, 1));
  photos->Edit();
  WriteInPieces(*photos, Picture(50, 7));
  photos->Post();
  EXPECT_EQ(ReadAll(*photos), Picture(50, 7));
}

}  // namespace
}  // namespace norvik
