// The dataset's buffer ring, states, events and bookmarks, through the in-memory dataset.

#include "platform/data/data_set.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/library/silent_abort.h"
#include "platform/data/data_errors.h"
#include "platform/data/data_fields.h"
#include "platform/data/memory_dataset_testutil.h"

namespace norvik {
namespace {

using Log = std::vector<std::string>;

// The log without the browse-mode checks that every navigation sends first.
Log WithoutChecks(const Log& log) {
  Log result;
  for (const std::string& entry : log) {
    if (entry != "link:CheckBrowseMode") result.push_back(entry);
  }
  return result;
}

// Ten records with IDs 1 to 10, watched through a data source and a logging link. The link's
// entries are logged from the start; the dataset's own events appear only after a test calls
// log.Watch.
class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument makes ID required, which the failed-post test relies on.
    ds.FieldDefs().Add("ID", ftInteger, 0, true);
    ds.FieldDefs().Add("Name", ftString, 20);
    ds.FieldDefs().Add("Score", ftFloat);
    ds.Open();
    for (int i = 1; i <= 10; ++i) ds.AppendValues({i, "N" + std::to_string(i), i * 1.5});
    ds.First();
    source.SetDataSet(&ds);
    link.SetDataSource(&source);
    // Throws away what linking logged, so each test starts with an empty log.
    log.Take();
  }

  int Id() { return ds.FieldByName("ID")->AsInteger(); }
  // The IDs the link's window shows.
  std::vector<int> Window() {
    std::vector<int> ids;
    // Reading a row means making it the active one, so the original row is put back at the end;
    // otherwise looking at the window would change the current record.
    const int active = link.ActiveRecord();
    for (int row = 0; row < link.RecordCount(); ++row) {
      link.SetActiveRecord(row);
      ids.push_back(Id());
    }
    link.SetActiveRecord(active);
    return ids;
  }
  // Reads the stored rows directly, past the buffer ring, so a test can tell what was really
  // written from what the window shows.
  std::vector<int> StoredIds() {
    std::vector<int> ids;
    for (int row = 0; row < ds.RowCount(); ++row)
      ids.push_back(ds.StoredValue(row, "ID").AsInteger());
    return ids;
  }

  TEventLog log;  // outlives the dataset whose events it hears
  TMemoryDataSet ds;
  TDataSource source;
  TLoggingLink link{log};
};

TEST_F(DataSetTest, BufferRingFollowsTheActiveRecord) {
  link.SetBufferCount(3);
  EXPECT_EQ(Window(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(ds.GetBOF());
  ds.Next();
  ds.Next();
  EXPECT_EQ(link.ActiveRecord(), 2);
  EXPECT_EQ(Id(), 3);
  const int fetched = ds.FetchCount();
  ds.Next();  // past the window: one record is fetched and the window scrolls
  EXPECT_EQ(ds.FetchCount(), fetched + 1);
  EXPECT_EQ(Window(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(Id(), 4);
  // From row 2 of the window 2, 3, 4, two steps back stay inside and the third scrolls by one. The
  // link therefore hears -1, the distance the window moved, not the -3 the cursor did.
  ds.MoveBy(-3);
  EXPECT_EQ(Window(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(link.ActiveRecord(), 0);
  EXPECT_EQ(WithoutChecks(log.Take()),
            (Log{"link:DataSetScrolled(0)", "link:DataSetScrolled(0)", "link:DataSetScrolled(1)",
                 "link:DataSetScrolled(-1)"}));

  // MoveBy returns the distance really covered: from ID 1 only nine records follow, so a request
  // for 100 gives 9 and sets EOF.
  EXPECT_EQ(ds.MoveBy(100), 9);
  EXPECT_TRUE(ds.GetEOF());
  EXPECT_EQ(Id(), 10);
  EXPECT_EQ(Window(), (std::vector<int>{8, 9, 10}));
  EXPECT_EQ(ds.MoveBy(-100), -9);
  EXPECT_TRUE(ds.GetBOF());
  EXPECT_EQ(Id(), 1);
  ds.Last();
  EXPECT_TRUE(ds.GetEOF());
  EXPECT_EQ(link.ActiveRecord(), 2);
  EXPECT_EQ(Window(), (std::vector<int>{8, 9, 10}));
  ds.First();
  EXPECT_EQ(Window(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(ds.GetRecordCount(), 10);
  link.SetBufferCount(1);
  EXPECT_EQ(Window(), (std::vector<int>{1}));
}

TEST_F(DataSetTest, ShrinkingTheRingKeepsTheActiveRecord) {
  link.SetBufferCount(5);
  ds.MoveBy(4);
  EXPECT_EQ(Window(), (std::vector<int>{1, 2, 3, 4, 5}));
  link.SetBufferCount(2);
  EXPECT_EQ(Id(), 5);
  // The active record was in the fifth row, so a window of two has to slide down to keep it,
  // ending with 5 in its last row.
  EXPECT_EQ(Window(), (std::vector<int>{4, 5}));
  ds.Next();
  EXPECT_EQ(Window(), (std::vector<int>{5, 6}));
}

TEST_F(DataSetTest, EditPostRunsEventsInOrder) {
  log.Watch(ds);
  // The link writes this value into Name when it is asked for its data, which stands for a control
  // holding input that hasn't reached the field yet.
  link.EditedField = "Name";
  link.Edited = "Edited";
  ds.Edit();
  EXPECT_EQ(ds.State(), dsEdit);
  ds.FieldByName("Score")->SetAsFloat(99);
  ds.Post();
  // UpdateData comes before BeforePost because Post collects the controls' input first. The second
  // CheckBrowseMode is sent by Post itself, and the link hears of the new state and data before
  // AfterPost runs.
  EXPECT_EQ(log.Take(), (Log{"link:CheckBrowseMode", "BeforeEdit", "link:EditingChanged(1)",
                             "link:RecordChanged()", "AfterEdit", "link:RecordChanged(Score)",
                             "link:UpdateData", "link:CheckBrowseMode", "BeforePost",
                             "link:EditingChanged(0)", "link:DataSetChanged", "AfterPost"}));
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Edited");
  EXPECT_EQ(ds.StoredValue(0, "Score").AsFloat(), 99.0);
}

TEST_F(DataSetTest, CancelRestoresTheOldValues) {
  log.Watch(ds);
  ds.Next();
  log.Take();
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Changed");
  EXPECT_TRUE(ds.Modified());
  EXPECT_EQ(ds.FieldByName("Name")->OldValue().AsString(), "N2");
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "N2");
  EXPECT_EQ(ds.StoredValue(1, "Name").AsString(), "N2");
  EXPECT_FALSE(ds.Modified());
  const Log events = log.Take();
  // Only the tail is compared; the earlier entries belong to the edit and the field write.
  EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
            (Log{"BeforeCancel", "link:EditingChanged(0)", "link:DataSetChanged", "AfterCancel"}));
}

TEST_F(DataSetTest, InsertPutsTheNewRecordBeforeTheActiveOne) {
  log.Watch(ds);
  ds.MoveBy(2);  // ID 3
  log.Take();
  ds.Insert();
  EXPECT_EQ(ds.State(), dsInsert);
  EXPECT_TRUE(ds.FieldByName("ID")->IsNull());
  ds.FieldByName("ID")->SetAsInteger(100);
  ds.Post();
  EXPECT_EQ(Id(), 100);
  EXPECT_EQ(StoredIds(), (std::vector<int>{1, 2, 100, 3, 4, 5, 6, 7, 8, 9, 10}));
  const Log events = WithoutChecks(log.Take());
  // The first seven entries are the insert alone. The state has changed before OnNewRecord runs,
  // so its handler can write fields, and the link is told of the new data only afterwards.
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 7),
            (Log{"BeforeInsert", "BeforeScroll", "link:EditingChanged(1)", "OnNewRecord",
                 "link:DataSetChanged", "AfterInsert", "AfterScroll"}));

  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(200);
  ds.Post();
  EXPECT_EQ(Id(), 200);
  // Posting an appended record leaves the cursor on it; EOF is set only by the attempt to move
  // beyond it.
  EXPECT_FALSE(ds.GetEOF());
  EXPECT_EQ(StoredIds().back(), 200);
  ds.Next();
  EXPECT_TRUE(ds.GetEOF());
}

TEST_F(DataSetTest, CancelledInsertLeavesNothingAndReturnsToTheRecord) {
  link.SetBufferCount(4);
  ds.MoveBy(2);
  ds.Insert();
  // The new record's null ID reads as 0. The window has four rows, so showing it pushes record 4
  // out.
  EXPECT_EQ(Window(), (std::vector<int>{1, 2, 0, 3}));  // the new record takes the place
  ds.FieldByName("ID")->SetAsInteger(100);
  ds.Cancel();
  // Cancelling returns to the record the new one was placed in front of, while a cancelled Append,
  // below, returns to the last record.
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(Window(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ds.RowCount(), 10);
  ds.Append();
  ds.Cancel();
  EXPECT_EQ(Id(), 10);
  EXPECT_EQ(ds.RowCount(), 10);
}

TEST_F(DataSetTest, DeleteMovesToTheNextRecord) {
  log.Watch(ds);
  ds.Next();
  log.Take();
  ds.Delete();
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(ds.GetRecordCount(), 9);
  // The link gets a single DataSetChanged for the removal and the move to the next record
  // together.
  EXPECT_EQ(log.Take(), (Log{"link:CheckBrowseMode", "BeforeDelete", "BeforeScroll",
                             "link:DataSetChanged", "AfterDelete", "AfterScroll"}));
  ds.Last();
  ds.Delete();
  // Nothing follows the deleted last record, so the one before it becomes current.
  EXPECT_EQ(Id(), 9);
  while (!ds.IsEmpty()) ds.Delete();
  EXPECT_TRUE(ds.GetBOF());
  EXPECT_TRUE(ds.GetEOF());
  try {
    ds.Delete();
    FAIL() << "deleted from an empty dataset";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation on an empty dataset");
  }
  // Edit on an empty dataset inserts.
  ds.Edit();
  EXPECT_EQ(ds.State(), dsInsert);
  ds.Cancel();
}

// Runs one failing post through three outcomes: no handler, so the error reaches the caller; a
// handler that repairs the record and retries; and one that aborts. In the failing cases the
// dataset stays in dsInsert with the record still there to be corrected or cancelled.
TEST_F(DataSetTest, FailedPostStaysInTheEditStateAndAsksTheErrorEvent) {
  ds.Append();
  try {
    ds.Post();
    FAIL() << "posted without the required ID";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'ID' must have a value");
  }
  EXPECT_EQ(ds.State(), dsInsert);

  int calls = 0;
  ds.OnPostError = [&](TDataSet& dataSet, const std::exception&, TDataAction& action) {
    ++calls;
    // The handler may write fields because the state is still dsInsert. The retry then finds an
    // ID, so the handler is called just once.
    dataSet.FieldByName("ID")->SetAsInteger(50);
    action = daRetry;
  };
  ds.Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_EQ(ds.RowCount(), 11);

  ds.Append();
  ds.OnPostError = [](TDataSet&, const std::exception&, TDataAction& action) { action = daAbort; };
  // With daAbort the caller gets EAbort in place of the database error.
  EXPECT_THROW(ds.Post(), EAbort);
  EXPECT_EQ(ds.State(), dsInsert);
  ds.Cancel();
  // Ten original rows and the one posted by the retry; the aborted and cancelled record adds
  // nothing.
  EXPECT_EQ(ds.RowCount(), 11);
}

TEST_F(DataSetTest, WritesOutsideAnEditStateAndBeforeOpenAreRefused) {
  try {
    ds.FieldByName("Name")->SetAsString("x");
    FAIL() << "wrote while browsing";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
  }
  // Post raises in the browse state rather than doing nothing, because it asks for the controls'
  // input first and that requires an edit state.
  EXPECT_THROW(ds.Post(), EDatabaseError);
  ds.SetReadOnly(true);
  EXPECT_THROW(ds.Edit(), EDatabaseError);
  EXPECT_THROW(ds.Append(), EDatabaseError);
  ds.SetReadOnly(false);
  ds.Close();
  EXPECT_THROW(ds.First(), EDatabaseError);
  EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the records
}

TEST_F(DataSetTest, BookmarksFindTheirRecordAgain) {
  link.SetBufferCount(3);
  ds.MoveBy(4);
  const TBookmark five = ds.GetBookmark();
  // Stops the test here if the size differs, since the comparisons below need a real bookmark.
  ASSERT_EQ(five.size(), 4u);
  ds.Last();
  const TBookmark ten = ds.GetBookmark();
  ds.GotoBookmark(five);
  EXPECT_EQ(Id(), 5);
  EXPECT_EQ(Window(), (std::vector<int>{4, 5, 6}));  // centred
  EXPECT_EQ(ds.CompareBookmarks(five, ten), -1);
  EXPECT_EQ(ds.CompareBookmarks(ten, five), 1);
  // An empty bookmark orders after a real one.
  EXPECT_EQ(ds.CompareBookmarks({}, five), 1);
  EXPECT_TRUE(ds.BookmarkValid(five));
  // The cursor is still on ID 5, so this deletes the record that bookmark five stands for.
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(five));
  EXPECT_THROW(ds.GotoBookmark(five), EDatabaseError);
  EXPECT_THROW(ds.GotoBookmark(TBookmark{1, 2}), EDatabaseError);  // not a bookmark of ours
  ds.Insert();
  EXPECT_TRUE(ds.GetBookmark().empty());  // a new record has none
  ds.Cancel();
}

TEST_F(DataSetTest, RecordNumbersAndRefresh) {
  log.Watch(ds);
  ds.SetRecNo(7);
  EXPECT_EQ(ds.GetRecNo(), 7);
  EXPECT_EQ(Id(), 7);
  log.Take();
  ds.Refresh();
  EXPECT_EQ(Id(), 7);
  EXPECT_EQ(log.Take(),
            (Log{"BeforeRefresh", "link:CheckBrowseMode", "link:DataSetChanged", "AfterRefresh"}));
}

// The first half ends back in dsBrowse, the state it was disabled in, so enabling reports only the
// data. The second is enabled while still editing, so the link hears of the state first and then
// of the data.
TEST_F(DataSetTest, DisabledControlsHearOnceWhenEnabled) {
  ds.DisableControls();
  ds.Next();
  ds.Next();
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("quiet");
  ds.Post();
  // Only the requests to finish edits reach the link.
  EXPECT_TRUE(WithoutChecks(log.Take()) == (Log{"link:UpdateData"}));
  ds.EnableControls();
  EXPECT_EQ(log.Take(), (Log{"link:DataSetChanged"}));
  ds.DisableControls();
  ds.Edit();
  ds.EnableControls();
  EXPECT_EQ(WithoutChecks(log.Take()), (Log{"link:EditingChanged(1)", "link:DataSetChanged"}));
  ds.Cancel();
}

TEST_F(DataSetTest, AMoveWithoutSourcesIsRememberedWhileControlsAreDisabled) {
  source.SetDataSet(nullptr);
  ds.DisableControls();
  // There is no source to tell, yet the move is kept as pending because controls are disabled; the
  // source attached next gets it on EnableControls.
  ds.Next();
  source.SetDataSet(&ds);
  log.Take();
  ds.EnableControls();
  EXPECT_EQ(log.Take(), (Log{"link:DataSetChanged"}));
  EXPECT_EQ(Id(), 2);
  // Moves of an unlinked dataset with controls enabled leave nothing pending.
  source.SetDataSet(nullptr);
  // Made while controls are enabled and no source is attached, so nobody is told and nothing is
  // kept. DisableControls also starts with no pending change.
  ds.Next();
  ds.DisableControls();
  source.SetDataSet(&ds);
  log.Take();
  ds.EnableControls();
  EXPECT_EQ(log.Take(), Log{});
  EXPECT_EQ(Id(), 3);
}

TEST_F(DataSetTest, CloseAndReopenTellTheLinks) {
  log.Watch(ds);
  ds.Close();
  EXPECT_FALSE(link.Active());
  ds.Open();
  EXPECT_TRUE(link.Active());
  // The link is told between the before-event and the after-event of both closing and opening.
  // AfterScroll follows AfterOpen because opening lands on the first record.
  EXPECT_EQ(log.Take(), (Log{"BeforeClose", "link:ActiveChanged(0)", "AfterClose", "BeforeOpen",
                             "link:ActiveChanged(1)", "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(Id(), 1);
}

TEST_F(DataSetTest, AFailedOpenLeavesTheDataSetClosed) {
  ds.Close();
  // Added while the dataset is closed, so that opening has to match it against the definitions,
  // where its name doesn't exist.
  auto* stray = new TIntegerField(&ds);
  stray->SetFieldName("Nope");
  stray->SetDataSet(&ds);
  try {
    ds.Open();
    FAIL() << "opened with a field that has no definition";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'Nope' not found");
  }
  EXPECT_FALSE(ds.Active());
  EXPECT_FALSE(link.Active());
  // Has to go before the dataset can open again; the default fields are then rebuilt, and Id()
  // finds ID among them.
  delete stray;
  ds.Open();
  EXPECT_EQ(Id(), 1);
}

TEST(DataSetProviderTest, ADataSetOfItsOwnSupportsNoProviderWork) {
  TMemoryDataSet dataSet;
  EXPECT_FALSE(dataSet.PSIsSQLBased());
  EXPECT_FALSE(dataSet.PSIsSQLSupported());
  EXPECT_EQ(dataSet.PSGetQuoteChar(), "");
  EXPECT_FALSE(dataSet.PSInTransaction());
  EXPECT_FALSE(dataSet.PSUpdateRecord(ukInsert, dataSet));
  // Update errors: the failure's message, no code of its own, the previous error's code.
  const EUpdateError first("first", "", 42, 0,
                           std::make_exception_ptr(std::runtime_error("first")));
  const auto failure = std::make_exception_ptr(EDatabaseError("Key violation"));
  const EUpdateError error = dataSet.PSGetUpdateException(failure, &first);
  EXPECT_STREQ(error.what(), "Key violation");
  EXPECT_EQ(error.ErrorCode(), 0);
  EXPECT_EQ(error.PreviousError(), 42);
  EXPECT_EQ(error.OriginalException(), failure);
  // An error that is already an EUpdateError comes back unchanged, with its own code 42.
  EXPECT_EQ(dataSet.PSGetUpdateException(std::make_exception_ptr(first), nullptr).ErrorCode(), 42);
  // A thrown int is no std::exception, so this takes the last handler, which builds an error with
  // code 0.
  EXPECT_EQ(dataSet.PSGetUpdateException(std::make_exception_ptr(7), nullptr).ErrorCode(), 0);
  EXPECT_EQ(dataSet.PSGetUpdateException(nullptr, &first).PreviousError(), 42);
}

}  // namespace
}  // namespace norvik
