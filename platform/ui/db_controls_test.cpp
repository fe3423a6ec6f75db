// The data-aware edit, memo and picture over the memory dataset and over engine tables:
// showing the current record, typing into the dataset, posting, Escape, read-only fields, and
// JPEG and PNG pictures read from BLOB fields through the BLOB streams.
#include "platform/ui/db_controls.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>

#include "platform/data/data_source.h"
#include "platform/ui/field_text.h"
#include "platform/ui/widgets_testutil.h"

namespace norvik {
namespace {

using testing::Ansi;

// Each test gets its own open dataset of three records, standing on the first. Controls are
// attached to the source inside the tests, so they take their field from a dataset that is already
// open.
class DBControlsTest : public ::testing::Test, private testing::TWithApplication {
 protected:
  void SetUp() override {
    testing::DefineQuestions(questions);
    // The dataset must be open before records are appended, and First brings it back from the last
    // appended record before the source sees it.
    questions.Open();
    questions.AppendValues({1, 1, Ansi("پرسش اول"), "line 1\r\nline 2", "A1",
                            TVariant::FromBytes(Bytes(testing::MakeJpeg(40, 30, 0xFF0000)))});
    questions.AppendValues({2, 1, "Two", "Q two", "A2",
                            TVariant::FromBytes(Bytes(testing::MakePng(20, 10, 0x00FF00)))});
    // The nulls in the third record serve the tests that expect an empty memo and an empty
    // picture.
    questions.AppendValues({3, 1, "Three", TVariant::Null(), TVariant::Null(), TVariant::Null()});
    questions.First();
    source.SetDataSet(&questions);
  }

  static TBytes Bytes(const QByteArray& bytes) { return TBytes(bytes.begin(), bytes.end()); }

  TMemoryDataSet questions;
  TDataSource source;
};

TEST_F(DBControlsTest, TheEditFollowsTheRecordAndTypingPostsThroughTheDataSet) {
  QWidget window;
  auto* edit = new TDBEdit(&window);
  // A second widget gives the focus somewhere to go; losing it is what makes the edit write its
  // text.
  auto* other = new QLineEdit(&window);
  new QVBoxLayout(&window);
  window.layout()->addWidget(edit);
  window.layout()->addWidget(other);
  edit->SetDataSource(&source);
  edit->SetDataField("Q2");
  testing::ShowActive(window);
  EXPECT_EQ(edit->text(), QString::fromUtf8("پرسش اول"));
  questions.Next();
  EXPECT_EQ(edit->text(), QStringLiteral("Two"));
  questions.Prior();

  edit->setFocus();
  // With all the text selected, the first typed character replaces the old value, so the result is
  // the new word alone.
  edit->selectAll();
  testing::TypeText(edit, QString::fromUtf8("سؤال"));
  EXPECT_EQ(questions.State(), dsEdit);
  EXPECT_EQ(edit->text(), QString::fromUtf8("سؤال"));  // going into edit kept what was typed
  questions.Post();                                    // the link writes the pending text
  EXPECT_EQ(questions.State(), dsBrowse);
  EXPECT_EQ(questions.FieldByName("Q2")->AsString(), Ansi("سؤال"));

  // Leaving the edit writes the text into the record; Escape drops a change.
  testing::TypeText(edit, QStringLiteral("!"));
  // The focus change writes the text into the field but does not post, which is why a Post still
  // follows.
  other->setFocus();
  EXPECT_EQ(questions.FieldByName("Q2")->AsString(), Ansi("سؤال!"));
  questions.Post();
  edit->setFocus();
  testing::TypeText(edit, QStringLiteral("?"));
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(edit->text(), QString::fromUtf8("سؤال!"));
  // Escape dropped only the pending text of the control; the dataset is still in edit from the
  // typed character, and Cancel ends that.
  questions.Cancel();
  EXPECT_EQ(questions.StoredValue(0, "Q2").AsString(), Ansi("سؤال!"));
}

TEST_F(DBControlsTest, ControlsOfFieldsThatCannotChangeAreReadOnly) {
  TDBEdit edit;
  edit.SetDataSource(&source);
  edit.SetDataField("Q2");
  EXPECT_FALSE(edit.isReadOnly());
  // The change shows at once, without attaching the dataset again, unlike the field's own
  // read-only setting below.
  edit.SetDataReadOnly(true);
  EXPECT_TRUE(edit.isReadOnly());
  edit.SetDataReadOnly(false);
  questions.FieldByName("Q2")->SetReadOnly(true);
  source.SetDataSet(nullptr);  // the link takes the field again
  source.SetDataSet(&questions);
  EXPECT_TRUE(edit.isReadOnly());
  questions.FieldByName("Q2")->SetReadOnly(false);

  // Without auto-edit nothing the user types reaches a browsing record.
  source.SetAutoEdit(false);
  source.SetDataSet(nullptr);
  source.SetDataSet(&questions);
  edit.show();
  edit.setFocus();
  testing::TypeText(&edit, QStringLiteral("x"));
  EXPECT_EQ(questions.State(), dsBrowse);
  // A refused key must leave the field's value on show, not just the dataset in browse.
  EXPECT_EQ(edit.text(), QString::fromUtf8("پرسش اول"));

  // A field that is not there shows nothing.
  edit.SetDataField("None");
  EXPECT_EQ(edit.text(), QString());
  EXPECT_TRUE(edit.isReadOnly());
}

TEST_F(DBControlsTest, TheMemoShowsLinesAndStoresThemWithCarriageReturns) {
  TDBMemo memo;
  memo.SetDataSource(&source);
  memo.SetDataField("Q");
  memo.show();
  EXPECT_EQ(memo.toPlainText(), QStringLiteral("line 1\nline 2"));
  EXPECT_EQ(questions.State(), dsBrowse);  // showing a value is no edit
  memo.setFocus();
  // The cursor goes to the end so that Return opens a third line instead of splitting an existing
  // one.
  memo.moveCursor(QTextCursor::End);
  QTest::keyClick(&memo, Qt::Key_Return);
  testing::TypeText(&memo, QString::fromUtf8("سطر سوم"));
  EXPECT_EQ(questions.State(), dsEdit);
  questions.Post();
  // The widget separates lines with a line feed alone; on the way into the field each one becomes
  // CR LF, the typed one included.
  EXPECT_EQ(questions.FieldByName("Q")->AsString(), Ansi("line 1\r\nline 2\r\nسطر سوم"));
  questions.Last();
  EXPECT_EQ(memo.toPlainText(), QString());
}

TEST_F(DBControlsTest, TheImageShowsJpegAndPngPicturesAndNothingForNull) {
  TDBImage image;
  image.SetDataSource(&source);
  image.SetDataField("Pic");
  ASSERT_FALSE(image.Picture().isNull());
  EXPECT_EQ(image.Picture().size(), QSize(40, 30));
  // JPEG is lossy, so red is only expected to be above 240, while the PNG pixel below has to match
  // exactly.
  EXPECT_GT(image.Picture().pixelColor(20, 15).red(), 240);
  questions.Next();
  EXPECT_EQ(image.Picture().size(), QSize(20, 10));
  EXPECT_EQ(image.Picture().pixelColor(5, 5), QColor(0, 255, 0));
  questions.Next();
  EXPECT_TRUE(image.Picture().isNull());
  // The first record has a picture, so an empty image afterwards shows that the control followed
  // the field change and dropped bytes it could not decode.
  questions.First();
  questions.Edit();
  questions.FieldByName("Pic")->SetAsString("no picture");
  EXPECT_TRUE(image.Picture().isNull());
}

class DBControlsOnTablesTest : public testing::TEngineTablesTest {};

TEST_F(DBControlsOnTablesTest, PicturesGoIntoBlobFieldsUnchangedAndComeBackThroughStreams) {
  CreateQuestionsTable();
  const QByteArray jpeg = testing::MakeJpeg(64, 48, 0x0000FF);
  QTemporaryDir folder;
  const QString file = folder.filePath(QStringLiteral("logo.jpg"));
  testing::WriteFileBytes(file, jpeg);
  {
    // This block writes through one table object and lets it go; the checks after it read through
    // a second one, so they see what was posted and not a leftover buffer.
    auto questions = Table("Questions", "ByID");
    questions->Append();
    questions->FieldByName("ID")->SetAsInteger(1);
    LoadFileIntoField(*questions, *questions->FieldByName("Pic"), file);
    questions->Post();
    questions->Append();
    questions->FieldByName("ID")->SetAsInteger(2);
    questions->Post();
    // A missing file must raise an error and not store an empty picture.
    EXPECT_THROW(LoadFileIntoField(*questions, *questions->FieldByName("Pic"),
                                   folder.filePath(QStringLiteral("none.jpg"))),
                 std::runtime_error);
  }
  auto questions = Table("Questions", "ByID");
  TDataSource source;
  source.SetDataSet(questions.get());
  // Equal bytes show that the file was stored as it is, not decoded and encoded again.
  EXPECT_EQ(ReadBlobBytes(*questions, *questions->FieldByName("Pic")), jpeg);
  TDBImage image;
  image.SetDataSource(&source);
  image.SetDataField("Pic");
  EXPECT_EQ(image.Picture().size(), QSize(64, 48));
  EXPECT_GT(image.Picture().pixelColor(32, 24).blue(), 240);
  // The second record was posted without a picture, so its field has nothing to show.
  questions->Next();
  EXPECT_TRUE(image.Picture().isNull());
}

}  // namespace
}  // namespace norvik
