// The data grid over the memory dataset and over engine tables: the current row and the
// dataset's record following each other, keys, clicks and the scroll bar moving the dataset,
// edits posting through it, filters, colours, the hint, and reading no more records than
// the rows shown, over 100,000 records.
#include "platform/ui/db_grid.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "platform/data/data_source.h"
#include "platform/ui/persian_fonts.h"
#include "platform/ui/widgets_testutil.h"

namespace norvik {
namespace {

using testing::Ansi;

// Question records 1..Count: ID, P = ID % 3, Q2 "Question <ID>".
void FillMemoryQuestions(TMemoryDataSet& questions, int count) {
  // Fields must exist before Open. With no columns set, the grid shows them in field order, so
  // tests without SetColumns read Q2 as column 2.
  testing::DefineQuestions(questions);
  questions.Open();
  for (int id = 1; id <= count; ++id) {
    // P cycles through 1, 2, 0, so over 50 records P = 1 holds for IDs 1, 4, ... 49, which is 17
    // records. The filter test counts on this.
    questions.AppendValues({id, id % 3, "Question " + std::to_string(id)});
  }
  // Tests count their moves from record 1, so MoveBy(n) right after the fill lands on record n +
  // 1.
  questions.First();
}

// The point is in viewport coordinates, so clicks that use it go to viewport() and not to the
// view. The row counts from the top of the window, not from the dataset's first record, and must
// be one that is shown.
QPoint CellCentre(TDBGrid& grid, int row, int column = 0) {
  return grid.View()->visualRect(grid.View()->model()->index(row, column)).center();
}

// The application comes from a base class, so it exists before the grid member, which is a widget
// and cannot be built without it.
class DBGridTest : public ::testing::Test, private testing::TWithApplication {
 protected:
  void SetUp() override {
    FillMemoryQuestions(questions, 50);
    source.SetDataSet(&questions);
    TColumn question{"Q2", QString::fromUtf8("پرسش")};
    question.Width = 180;
    TColumn subject{"P"};
    subject.Width = 60;
    // The columns take 180 + 60 = 240 of the grid's 300 pixels, so both stay in view for the tests
    // that click or sample column 1.
    grid.SetColumns({question, subject});
    grid.resize(300, 240);
    grid.SetDataSource(&source);
    testing::ShowActive(grid);
  }

  // Record numbers start at 1 and window rows at 0, so while the window is at the top, row r shows
  // record r + 1.
  int RecNo() { return questions.GetRecNo(); }
  int Shown() const { return grid.View()->model()->rowCount(); }

  // Order matters: members are destroyed from last to first, so the grid goes before the source it
  // listens to, and the source before its dataset.
  TMemoryDataSet questions;
  TDataSource source;
  TDBGrid grid;
};

TEST_F(DBGridTest, ShowsAWindowOfRecordsAsTallAsTheGrid) {
  const int rows = grid.VisibleRowCount();
  // Later checks use fixed rows up to 4, so the window must hold at least five.
  ASSERT_GE(rows, 5);
  EXPECT_EQ(Shown(), rows);
  EXPECT_EQ(grid.CellText(0, 0), QStringLiteral("Question 1"));
  // The last window row is rows - 1 and shows record number rows, so no row is skipped or repeated
  // on the way down.
  EXPECT_EQ(grid.CellText(rows - 1, 0), QStringLiteral("Question %1").arg(rows));
  EXPECT_EQ(grid.View()->model()->headerData(0, Qt::Horizontal).toString(),
            QString::fromUtf8("پرسش"));
  // The subject column has no title of its own and falls back on the field's display label.
  EXPECT_EQ(grid.View()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("P"));

  // A taller grid shows more records.
  grid.resize(300, 480);
  // Lets pending layout and resize events reach the view before the rows that fit are counted
  // again.
  QApplication::processEvents();
  EXPECT_GT(grid.VisibleRowCount(), rows);
  EXPECT_EQ(Shown(), grid.VisibleRowCount());
}

TEST_F(DBGridTest, AFontOfTheSettingsChangesTheRowsThatFit) {
  const int rows = grid.VisibleRowCount();
  grid.setFont(FontFor(QStringLiteral("B Koodak"), 20));
  QApplication::processEvents();
  // The settings' font name is mapped to another family, and the check is on the view's font
  // because that is the one the cells are drawn with.
  EXPECT_EQ(QFontInfo(grid.View()->font()).family(), QStringLiteral("Homa"));
  EXPECT_EQ(QFontInfo(grid.View()->font()).pointSize(), 20);
  // Larger text makes taller rows, so fewer fit in the same height, and the model has to shrink
  // with them.
  EXPECT_LT(grid.VisibleRowCount(), rows);
  EXPECT_EQ(Shown(), grid.VisibleRowCount());
}

TEST_F(DBGridTest, TheCurrentRowAndTheActiveRecordFollowEachOther) {
  const int rows = grid.VisibleRowCount();
  questions.MoveBy(3);
  // Record 1 plus 3 is record 4, still inside the window, so the window stays and only the current
  // row moves.
  EXPECT_EQ(grid.Row(), 3);
  EXPECT_EQ(grid.View()->currentIndex().row(), 3);
  questions.MoveBy(rows + 5);  // past the window: it scrolls
  // The window scrolls just far enough to bring the record in, which leaves it on the bottom row.
  // From record 4, a move of rows + 5 gives record rows + 9: with 8 rows, 4 + 13 = 17.
  EXPECT_EQ(grid.Row(), rows - 1);
  EXPECT_EQ(grid.CellText(grid.Row(), 0), QStringLiteral("Question %1").arg(rows + 9));

  // Keys move the dataset.
  grid.View()->setFocus();
  QTest::keyClick(grid.View(), Qt::Key_Down);
  EXPECT_EQ(RecNo(), rows + 10);
  QTest::keyClick(grid.View(), Qt::Key_Up);
  QTest::keyClick(grid.View(), Qt::Key_Up);
  // Two steps up from rows + 10.
  EXPECT_EQ(RecNo(), rows + 8);
  QTest::keyClick(grid.View(), Qt::Key_PageDown);
  // A page is the number of visible rows: rows + 8 plus rows. It must stay below 50, or the move
  // would stop at the last record.
  EXPECT_EQ(RecNo(), 2 * rows + 8);
  QTest::keyClick(grid.View(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(RecNo(), 50);
  EXPECT_TRUE(questions.GetEOF() || RecNo() == 50);
  EXPECT_EQ(grid.CellText(grid.Row(), 0), QStringLiteral("Question 50"));
  QTest::keyClick(grid.View(), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(RecNo(), 1);
  EXPECT_EQ(grid.Row(), 0);

  // A click makes its row's record the active one.
  QTest::mouseClick(grid.View()->viewport(), Qt::LeftButton, {}, CellCentre(grid, 4));
  // Ctrl+Home put the window back at record 1, so row 4 is record 5.
  EXPECT_EQ(RecNo(), 5);
  EXPECT_EQ(grid.Row(), 4);
  QTest::mouseClick(grid.View()->viewport(), Qt::LeftButton, {}, CellCentre(grid, 2, 1));
  EXPECT_EQ(RecNo(), 3);
  // The click also changes the column, which the dataset knows nothing of.
  EXPECT_EQ(grid.Col(), 1);
}

TEST_F(DBGridTest, TheScrollBarStandsForTheWholeDataSet) {
  QScrollBar* bar = grid.ScrollBar();
  EXPECT_EQ(bar->minimum(), 0);
  // The position is the record number less one, so 50 records give 0 to 49.
  EXPECT_EQ(bar->maximum(), 49);
  EXPECT_EQ(bar->value(), 0);
  questions.MoveBy(20);
  EXPECT_EQ(bar->value(), 20);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // MoveBy(20) from record 1 made record 21 active, and a single step goes one further.
  EXPECT_EQ(RecNo(), 22);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  // A page on the bar is a window of rows, as with the Page Down key.
  EXPECT_EQ(RecNo(), 22 - grid.VisibleRowCount());
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(RecNo(), 50);
  EXPECT_EQ(bar->value(), 49);
  bar->setSliderPosition(9);  // dragging the thumb
  bar->triggerAction(QAbstractSlider::SliderMove);
  // Position 9 stands for record 10. The bar then has to keep the value 9, which shows that
  // following the dataset does not push the thumb elsewhere.
  EXPECT_EQ(RecNo(), 10);
  EXPECT_EQ(bar->value(), 9);
  EXPECT_EQ(grid.CellText(grid.Row(), 0), QStringLiteral("Question 10"));
}

// A dataset that cannot number its records (a filter it counts only by reading).
class TUnnumberedDataSet : public TMemoryDataSet {
 public:
  // Both overrides are needed together: the dataset says it cannot number its records and gives -1
  // when asked for a number.
  bool IsSequenced() override { return false; }
  int GetRecNo() override { return -1; }
};

// The bar runs from 0 to 4 and rests on 0 at the first record, 2 anywhere inside and 4 at the
// last.
TEST(DBGridUnnumberedTest, WithoutRecordNumbersTheScrollBarHasThreePlaces) {
  testing::EnsureApplication();
  TUnnumberedDataSet questions;
  FillMemoryQuestions(questions, 50);
  TDataSource source;
  source.SetDataSet(&questions);
  TDBGrid grid;
  grid.resize(300, 200);
  grid.SetDataSource(&source);
  grid.show();
  QScrollBar* bar = grid.ScrollBar();
  EXPECT_EQ(bar->maximum(), 4);
  EXPECT_EQ(bar->value(), 0);
  questions.MoveBy(10);
  // Record 11 is neither first nor last, so the thumb goes to the middle. Any other inside record
  // would give the same 2.
  EXPECT_EQ(bar->value(), 2);
  bar->setSliderPosition(4);
  bar->triggerAction(QAbstractSlider::SliderMove);
  // Dropping the thumb at the end acts as Last, which leaves the dataset at its end.
  EXPECT_TRUE(questions.GetEOF());
  EXPECT_EQ(bar->value(), 4);
  EXPECT_EQ(grid.CellText(grid.Row(), 2), QStringLiteral("Question 50"));
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  // A page back leaves the last record without reaching the first, so the thumb returns to the
  // middle.
  EXPECT_EQ(bar->value(), 2);
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(grid.CellText(grid.Row(), 2), QStringLiteral("Question 1"));
}

TEST_F(DBGridTest, EditsPostThroughTheDataSet) {
  grid.View()->setFocus();
  questions.MoveBy(2);
  testing::TypeText(grid.View(), QString::fromUtf8("پرسش نو"));  // typing opens the editor
  // The key goes to the widget that has the focus inside the view, which is the editor, and not to
  // the view itself.
  QTest::keyClick(testing::FocusIn(grid.View()), Qt::Key_Return);
  QApplication::processEvents();  // the editor commits after the key
  EXPECT_EQ(questions.State(), dsBrowse);
  // StoredValue counts from 0, so 2 is record 3, the one edited. The dataset keeps text as ANSI
  // bytes, so the expected text is converted too.
  EXPECT_EQ(questions.StoredValue(2, "Q2").AsString(), Ansi("پرسش نو"));
  EXPECT_EQ(grid.CellText(2, 0), QString::fromUtf8("پرسش نو"));

  // Escape drops the change; a move to another record posts it.
  testing::TypeText(grid.View(), QStringLiteral("gone"));
  QTest::keyClick(testing::FocusIn(grid.View()), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(questions.State(), dsBrowse);
  EXPECT_EQ(grid.CellText(2, 0), QString::fromUtf8("پرسش نو"));
  testing::TypeText(grid.View(), QStringLiteral("kept"));
  QTest::keyClick(testing::FocusIn(grid.View()), Qt::Key_Down);
  QApplication::processEvents();
  EXPECT_EQ(questions.State(), dsBrowse);
  // Down in the editor both commits and moves: record 3 keeps the new text and record 4 becomes
  // active.
  EXPECT_EQ(questions.StoredValue(2, "Q2").AsString(), "kept");
  EXPECT_EQ(RecNo(), 4);

  // A read-only grid opens no editor.
  grid.SetReadOnly(true);
  testing::TypeText(grid.View(), QStringLiteral("x"));
  // Staying in browse state shows that the key never put the dataset into edit.
  EXPECT_EQ(questions.State(), dsBrowse);
}

TEST_F(DBGridTest, AFilterChangeRefreshesTheView) {
  questions.SetFilterText("P=1");
  questions.SetFiltered(true);
  questions.First();
  EXPECT_EQ(grid.CellText(0, 0), QStringLiteral("Question 1"));
  EXPECT_EQ(grid.CellText(1, 0), QStringLiteral("Question 4"));
  // (49 - 1) / 3 + 1 = 17 matching records, so the last position is 16. The range follows the
  // filtered count, not the 50 stored.
  EXPECT_EQ(grid.ScrollBar()->maximum(), 16);  // 17 records
  // P is only ever 0, 1 or 2, so nothing matches and the empty case is tested: no rows, no current
  // row and a disabled bar.
  questions.SetFilterText("P=7");
  questions.First();
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(grid.Row(), -1);
  EXPECT_FALSE(grid.ScrollBar()->isEnabled());
  // The filter text stays set; turning Filtered off is enough to bring the records back.
  questions.SetFiltered(false);
  questions.First();
  EXPECT_EQ(Shown(), grid.VisibleRowCount());
}

TEST_F(DBGridTest, OddRecordsAndTheCurrentCellTakeTheirColours) {
  const QColor odd(0xEE, 0xEB, 0xDD), selected(0xD5, 0xCD, 0xAA);
  grid.SetAlternateRowColor(odd);
  grid.SetSelectedColor(selected);
  std::vector<std::pair<int, std::string>> drawn;  // record number and Q2 of each cell drawn
  grid.OnDrawColumnCell = [&](const TGridCell& cell, TCellStyle& style) {
    // Reads the field through the dataset and not through the cell, so the pairs collected show
    // whether the active record really was the cell's while it was drawn.
    if (cell.Column == 0) drawn.emplace_back(cell.RecNo, questions.FieldByName("Q2")->AsString());
    // Record 4 has an even number and is not current, so the red can come only from this handler.
    if (cell.Column == 1 && cell.RecNo == 4) style.Background = Qt::red;
  };
  questions.Next();  // record 2 is current
  // Grabbing paints at once, so the handler has run and filled the list when this line is done.
  const QImage shot = grid.View()->viewport()->grab().toImage();
  const auto colourAt = [&](int row, int column) {
    const QRect cell = grid.View()->visualRect(grid.View()->model()->index(row, column));
    // Two pixels in from the left edge, to sample the background and not the text.
    return shot.pixelColor(cell.left() + 2, cell.center().y());
  };
  EXPECT_EQ(colourAt(0, 0), odd);       // record 1
  EXPECT_EQ(colourAt(1, 0), selected);  // record 2, the current cell
  // Same row as the current cell but another column: the selected colour belongs to one cell, and
  // an even record has no alternate colour.
  EXPECT_EQ(colourAt(1, 1), grid.View()->palette().color(QPalette::Base));
  EXPECT_EQ(colourAt(2, 0), odd);  // record 3
  EXPECT_EQ(colourAt(3, 1), QColor(Qt::red));
  // Without this, an empty list would let the loop below pass with nothing checked.
  ASSERT_GE(drawn.size(), 3u);
  for (const auto& [recNo, text] : drawn) EXPECT_EQ(text, "Question " + std::to_string(recNo));
  EXPECT_EQ(RecNo(), 2);  // drawing put the active record back
  testing::SaveScreenshot(grid, QStringLiteral("grid_colours"));
}

TEST_F(DBGridTest, HintDoubleClickAndEnterReachTheWindow) {
  // Read-only, so no editor can open and take the double click or the Enter.
  grid.SetReadOnly(true);
  grid.SetHint(QStringLiteral("Question 1"));
  // The hint is the same for all cells; row 3 shows record 4, whose own text would differ.
  EXPECT_EQ(grid.View()->model()->index(3, 0).data(Qt::ToolTipRole).toString(),
            QStringLiteral("Question 1"));
  int doubleClicks = 0, enters = 0;
  QObject::connect(&grid, &TDBGrid::DblClick, [&] { ++doubleClicks; });
  QObject::connect(&grid, &TDBGrid::EnterPressed, [&] { ++enters; });
  QTest::mouseDClick(grid.View()->viewport(), Qt::LeftButton, {}, CellCentre(grid, 1));
  EXPECT_EQ(doubleClicks, 1);
  // The double click has also made its row's record active, so a window acting on the signal finds
  // the right one.
  EXPECT_EQ(RecNo(), 2);
  QTest::keyClick(grid.View(), Qt::Key_Return);
  EXPECT_EQ(enters, 1);
}

TEST_F(DBGridTest, RightToLeftTheFirstColumnIsAtTheRightAndTheScrollBarAtTheLeft) {
  grid.setLayoutDirection(Qt::RightToLeft);
  QApplication::processEvents();
  EXPECT_LT(grid.ScrollBar()->x(), grid.View()->x());
  // Column 0 is still the first column in the model; only its place on the screen is mirrored.
  EXPECT_GT(CellCentre(grid, 0, 0).x(), CellCentre(grid, 0, 1).x());
  testing::SaveScreenshot(grid, QStringLiteral("grid_right_to_left"));
}

TEST(DBGridLargeTest, OverAHundredThousandRecordsItReadsOnlyTheRowsItShows) {
  testing::EnsureApplication();
  TMemoryDataSet questions;
  FillMemoryQuestions(questions, 100000);
  TDataSource source;
  source.SetDataSet(&questions);
  // Filling may have fetched records itself, so only the difference from here on is charged to the
  // grid.
  const int before = questions.FetchCount();
  TDBGrid grid;
  grid.resize(300, 300);
  grid.SetDataSource(&source);
  grid.show();
  QApplication::processEvents();
  const int rows = grid.VisibleRowCount();
  // Opening may read a window of rows and two more, whatever the size of the dataset.
  EXPECT_LE(questions.FetchCount() - before, rows + 2);
  EXPECT_EQ(grid.ScrollBar()->maximum(), 99999);
  const int opened = questions.FetchCount();
  questions.Last();
  // A jump to the end replaces the whole window at most; reading through the 100,000 records in
  // between would fail here.
  EXPECT_LE(questions.FetchCount() - opened, rows + 2);
  EXPECT_EQ(grid.CellText(grid.Row(), 2), QStringLiteral("Question 100000"));
}

class DBGridOnTablesTest : public testing::TEngineTablesTest {};

TEST_F(DBGridOnTablesTest, OverAHundredThousandRecordsItReadsOnlyTheRowsItShows) {
  CreateQuestionsTable();
  FillQuestions(100000);
  auto questions = Table("Questions", "ByID");
  TDataSource source;
  source.SetDataSet(questions.get());
  // Cleared before the grid is attached, so that opening it is counted in full.
  questions->Reads = 0;
  TDBGrid grid;
  grid.SetColumns({{"Q2", QString::fromUtf8("پرسش")}});
  grid.resize(300, 300);
  grid.SetDataSource(&source);
  grid.show();
  QApplication::processEvents();
  const int rows = grid.VisibleRowCount();
  EXPECT_LE(questions->Reads, rows + 2);
  EXPECT_EQ(grid.ScrollBar()->maximum(), 99999);

  // Moves read only what comes into view.
  questions->Reads = 0;
  questions->Last();
  EXPECT_LE(questions->Reads, rows + 2);
  EXPECT_EQ(grid.CellText(grid.Row(), 0), QStringLiteral("Question 100000"));
  questions->Reads = 0;
  grid.ScrollBar()->setSliderPosition(49999);
  grid.ScrollBar()->triggerAction(QAbstractSlider::SliderMove);
  // Position 49999 is record 50000, and in ID order that is the record with ID 50000.
  EXPECT_EQ(questions->FieldByName("ID")->AsInteger(), 50000);
  EXPECT_LE(questions->Reads, rows + 2);
  questions->Reads = 0;
  grid.View()->setFocus();
  QTest::keyClick(grid.View(), Qt::Key_PageDown);
  EXPECT_LE(questions->Reads, rows + 2);
}

TEST_F(DBGridOnTablesTest, EditsPostToTheTableAndAFilterChangeRefreshesTheView) {
  CreateQuestionsTable();
  FillQuestions(30);
  {
    // The grid, source and table live only in this block, so the table opened after it cannot show
    // text left in their buffers.
    auto questions = Table("Questions", "ByID");
    TDataSource source;
    source.SetDataSet(questions.get());
    TDBGrid grid;
    grid.SetColumns({{"Q2", {}}, {"P", {}}});
    grid.resize(300, 200);
    grid.SetDataSource(&source);
    testing::ShowActive(grid);
    // Record 2, the one looked up by its ID at the end.
    questions->MoveBy(1);
    grid.View()->setFocus();
    testing::TypeText(grid.View(), QString::fromUtf8("ویرایش"));
    QTest::keyClick(testing::FocusIn(grid.View()), Qt::Key_Return);
    QApplication::processEvents();  // the editor commits after the key
    EXPECT_EQ(questions->State(), dsBrowse);

    questions->SetFilterText("P = 3");
    questions->SetFiltered(true);
    questions->First();
    // FillQuestions spreads P differently from the memory helper: P = 3 gives IDs 3, 13 and 23 out
    // of 30.
    EXPECT_EQ(grid.CellText(0, 0), QStringLiteral("Question 3"));
    EXPECT_EQ(grid.CellText(1, 0), QStringLiteral("Question 13"));
    EXPECT_EQ(grid.CellText(2, 0), QStringLiteral("Question 23"));
    EXPECT_EQ(grid.View()->model()->rowCount(), 3);
  }
  auto again = Table("Questions", "ByID");
  // Stops the test if the record is missing, as the next line would then read some other record.
  ASSERT_TRUE(again->Locate("ID", TVariant(2), {}));
  EXPECT_EQ(again->FieldByName("Q2")->AsString(), Ansi("ویرایش"));
}

}  // namespace
}  // namespace norvik
