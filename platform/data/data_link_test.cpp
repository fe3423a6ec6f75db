// Data sources and links: state notices, detail links first, master-detail, circular links,
// calculated and lookup fields.

#include "platform/data/data_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/data_errors.h"
#include "platform/data/data_fields.h"
#include "platform/data/memory_dataset_testutil.h"

namespace norvik {
namespace {

using Log = std::vector<std::string>;

// Two tables: subjects (SubID, Title) and questions (QID, P = the subject, Q).
class MasterDetailTest : public ::testing::Test {
 protected:
  // Builds both tables in memory. The tens digit of each QID repeats its subject number, and the
  // questions of the two subjects are interleaved, so a filtered list differs visibly from the
  // full one.
  void SetUp() override {
    subjects.FieldDefs().Add("SubID", ftInteger);
    subjects.FieldDefs().Add("Title", ftString, 20);
    subjects.Open();
    subjects.AppendValues({1, "Faith"});
    subjects.AppendValues({2, "Prayer"});
    subjects.AppendValues({3, "Empty"});
    // Puts the master on subject 1, the starting point the tests count their moves from.
    subjects.First();
    questions.FieldDefs().Add("QID", ftInteger);
    questions.FieldDefs().Add("P", ftInteger);
    questions.FieldDefs().Add("Q", ftString, 30);
    questions.Open();
    questions.AppendValues({10, 1, "first of one"});
    questions.AppendValues({20, 2, "first of two"});
    questions.AppendValues({11, 1, "second of one"});
    questions.AppendValues({21, 2, "second of two"});
    // Only the subjects get a source here; each test links the questions itself when it needs the
    // detail.
    subjectSource.SetDataSet(&subjects);
  }
  // Walks the questions from the first record to the end and so moves their cursor: a test that
  // checks the detail's current record has to do so before calling this.
  std::vector<int> QuestionIds() {
    std::vector<int> ids;
    for (questions.First(); !questions.GetEOF(); questions.Next()) {
      ids.push_back(questions.FieldByName("QID")->AsInteger());
    }
    return ids;
  }

  TEventLog log;  // outlives the datasets whose events it hears
  // Members are destroyed in reverse order, so the source goes first, then the two datasets, and
  // the log last.
  TMemoryDataSet subjects;
  TMemoryDataSet questions;
  TDataSource subjectSource;
};

// Block reading moves the cursor silently. The links get a single DataSetChanged when it ends,
// however many moves were made.
TEST_F(MasterDetailTest, BlockReadingMovesWithoutTellingTheLinksUntilItEnds) {
  TLoggingLink control(log);
  control.SetDataSource(&subjectSource);
  // What the links heard of the records.
  const auto news = [&] {
    std::vector<std::string> heard;
    // Taking the log empties it, so each call reports only what was heard since the one before.
    // State notices are filtered out, as the test counts only news of the records.
    for (const std::string& entry : log.Take()) {
      if (entry.find("Scrolled") != std::string::npos ||
          entry.find("DataSetChanged") != std::string::npos) {
        heard.push_back(entry);
      }
    }
    return heard;
  };
  EXPECT_THROW(TMemoryDataSet().SetBlockReadSize(5), EDatabaseError);  // closed
  subjects.SetBlockReadSize(5);
  EXPECT_EQ(subjects.State(), dsBlockRead);
  // Drops the notices from entering the block read, so that the next check covers just the two
  // moves.
  log.Take();
  subjects.Next();
  subjects.Next();
  // Two moves from subject 1 reach the third record: field values follow the cursor although the
  // links are not told.
  EXPECT_EQ(subjects.FieldByName("Title")->AsString(), "Empty");
  EXPECT_TRUE(subjects.BookmarkAvailable());
  EXPECT_EQ(news(), std::vector<std::string>{});
  // A size of 0 ends the block read and returns the dataset to browsing.
  subjects.SetBlockReadSize(0);
  EXPECT_EQ(subjects.State(), dsBrowse);
  EXPECT_EQ(news(), std::vector<std::string>{"link:DataSetChanged"});
  // Ordinary moves notify again, one notice for each move.
  subjects.Prior();
  EXPECT_EQ(news().size(), 1u);

  // An edit ends the block read; so does closing.
  subjects.SetBlockReadSize(2);
  subjects.Edit();
  EXPECT_EQ(subjects.State(), dsEdit);
  EXPECT_EQ(subjects.BlockReadSize(), 0);
  subjects.Cancel();
  subjects.SetBlockReadSize(2);
  subjects.Close();
  EXPECT_EQ(subjects.BlockReadSize(), 0);
  // Reopening must start in browse state: the block size was reset by the close and doesn't carry
  // over.
  subjects.Open();
  EXPECT_EQ(subjects.State(), dsBrowse);
}

TEST_F(MasterDetailTest, DetailFollowsTheMastersRecord) {
  questions.SetMasterSource(&subjectSource);
  questions.SetDetailFields("P");
  questions.SetMasterFields("SubID");
  // Questions 10 and 11 are the ones whose P is 1, the master's current SubID.
  EXPECT_EQ(QuestionIds(), (std::vector<int>{10, 11}));
  EXPECT_EQ(questions.GetRecordCount(), 2);
  subjects.Next();
  // Checked before QuestionIds moves the cursor: following the master puts the detail on the first
  // record of its new range.
  EXPECT_EQ(questions.FieldByName("QID")->AsInteger(), 20);
  EXPECT_EQ(QuestionIds(), (std::vector<int>{20, 21}));
  subjects.Next();
  // Subject 3 has no questions, so the detail is open but empty.
  EXPECT_TRUE(questions.IsEmpty());
  // A change of the master's key field moves the detail too.
  subjects.First();
  subjects.Edit();
  // The edit isn't posted. The field change alone reaches the master link, which finds SubID among
  // its key fields and calls OnMasterChange.
  subjects.FieldByName("SubID")->SetAsInteger(2);
  EXPECT_EQ(QuestionIds(), (std::vector<int>{20, 21}));
  subjects.Cancel();
  // Cancel restores SubID 1, and the detail has to return with it.
  EXPECT_EQ(QuestionIds(), (std::vector<int>{10, 11}));
  // While the master is closed the detail shows everything.
  subjects.Close();
  // Without a master the range is dropped, and the records come in the order they were appended.
  EXPECT_EQ(QuestionIds(), (std::vector<int>{10, 20, 11, 21}));
  subjects.Open();
  EXPECT_EQ(QuestionIds(), (std::vector<int>{10, 11}));
}

TEST_F(MasterDetailTest, DisabledMasterControlsStopTheDetail) {
  questions.SetMasterSource(&subjectSource);
  questions.SetDetailFields("P");
  questions.SetMasterFields("SubID");
  // While controls are disabled the master moves to subject 2 but the detail stays on question 10.
  // Enabling them makes it catch up, landing on question 20.
  subjects.DisableControls();
  subjects.Next();
  EXPECT_EQ(questions.FieldByName("QID")->AsInteger(), 10);
  subjects.EnableControls();
  EXPECT_EQ(questions.FieldByName("QID")->AsInteger(), 20);
}

TEST_F(MasterDetailTest, CircularLinksAreRefused) {
  TDataSource questionSource;
  questionSource.SetDataSet(&questions);
  questions.SetMasterSource(&subjectSource);
  try {
    // The questions already follow the subjects, so this second link would close a loop of two
    // datasets.
    subjects.SetMasterSource(&questionSource);
    FAIL() << "linked the master to its own detail";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Circular data links are not allowed");
  }
  // The shortest loop: a dataset following a source that shows the dataset itself.
  EXPECT_THROW(questions.SetMasterSource(&questionSource), EDatabaseError);
  // A source can't show a dataset that follows it.
  EXPECT_THROW(subjectSource.SetDataSet(&questions), EDatabaseError);
  // The refused assignment leaves the source on its old dataset.
  EXPECT_EQ(subjectSource.DataSet(), &subjects);
}

TEST_F(MasterDetailTest, DetailLinksHearBeforeControlsAndSourcesReportTheirState) {
  TLoggingLink control(log);
  control.SetDataSource(&subjectSource);
  // The detail is linked after the control, so hearing first can't come from the order of
  // registration.
  questions.SetMasterSource(&subjectSource);
  questions.SetDetailFields("P");
  questions.SetMasterFields("SubID");
  // Watches the detail's own events, so the BeforeScroll and AfterScroll in the log are those of
  // the questions.
  log.Watch(questions);
  std::vector<std::string> states;
  subjectSource.OnStateChange = [&](TDataSource& source) {
    states.push_back(std::to_string(source.State()));
  };
  subjectSource.OnDataChange = [&](TDataSource&, TField* field) {
    log.Add("source:DataChange(" + (field ? field->FieldName() : std::string()) + ")");
  };
  // Discards the notices of the setup, since the next check compares the whole log.
  log.Take();
  subjects.Next();
  // The detail re-read its records (its BeforeScroll/AfterScroll) before the control heard.
  EXPECT_EQ(log.Take(), (Log{"link:CheckBrowseMode", "BeforeScroll", "AfterScroll",
                             "link:DataSetScrolled(1)", "source:DataChange()"}));
  subjects.Edit();
  // Disabling the source doesn't end the dataset's edit. The source reports dsInactive and the
  // link goes inactive, but after enabling, both find the edit still running.
  subjectSource.SetEnabled(false);
  EXPECT_EQ(subjectSource.State(), dsInactive);
  EXPECT_FALSE(control.Active());
  subjectSource.SetEnabled(true);
  EXPECT_TRUE(control.Editing());
  subjects.Cancel();
  // One entry for each change: the edit, disabling, enabling and the cancel.
  EXPECT_EQ(states, (std::vector<std::string>{std::to_string(dsEdit), std::to_string(dsInactive),
                                              std::to_string(dsEdit), std::to_string(dsBrowse)}));
  // The fixture's teardown closes the datasets: the handlers must not reach this test's locals.
  subjectSource.OnStateChange = nullptr;
  subjectSource.OnDataChange = nullptr;
}

TEST_F(MasterDetailTest, AutoEditStartsAnEditThroughTheLink) {
  TLoggingLink control(log);
  control.SetDataSource(&subjectSource);
  // The link starts the edit through the source and returns true because the state notice has
  // already set its editing flag.
  EXPECT_TRUE(control.Edit());
  EXPECT_EQ(subjects.State(), dsEdit);
  subjects.Cancel();
  subjectSource.SetAutoEdit(false);
  EXPECT_FALSE(control.Edit());
  // A read-only link refuses even with AutoEdit on again, and the dataset stays in browse state.
  control.SetReadOnly(true);
  subjectSource.SetAutoEdit(true);
  EXPECT_FALSE(control.Edit());
  EXPECT_EQ(subjects.State(), dsBrowse);
}

// Raw pointers let the test choose which end dies first: the source before its link, then the
// dataset before its source.
TEST_F(MasterDetailTest, FreeingEitherEndUnlinks) {
  auto* control = new TLoggingLink(log);
  auto* source = new TDataSource;
  source->SetDataSet(&questions);
  control->SetDataSource(source);
  delete source;
  EXPECT_EQ(control->DataSource(), nullptr);
  EXPECT_FALSE(control->Active());
  delete control;

  auto* table = new TMemoryDataSet;
  table->FieldDefs().Add("A", ftInteger);
  table->Open();
  TDataSource follower;
  follower.SetDataSet(table);
  TLoggingLink watcher(log);
  watcher.SetDataSource(&follower);
  delete table;
  // The loss travels down the chain: the source forgets the freed dataset, and its link goes
  // inactive.
  EXPECT_EQ(follower.DataSet(), nullptr);
  EXPECT_FALSE(watcher.Active());
}

TEST(CalcFieldsTest, CalculatedAndLookupFieldsFollowTheRecord) {
  TMemoryDataSet teams;
  teams.FieldDefs().Add("TeamID", ftInteger);
  teams.FieldDefs().Add("Title", ftString, 20);
  teams.Open();
  teams.AppendValues({1, "Red"});
  teams.AppendValues({2, "Blue"});

  TComponent form;
  TMemoryDataSet players(&form);
  players.FieldDefs().Add("Name", ftString, 20);
  players.FieldDefs().Add("Score", ftFloat);
  players.FieldDefs().Add("TeamID", ftInteger);
  // These fields exist before Open, so the dataset keeps them and binds them by name to its
  // definitions instead of using default ones.
  auto* name = new TStringField(&form);
  name->SetFieldName("Name");
  name->SetDataSet(&players);
  auto* score = new TFloatField(&form);
  score->SetFieldName("Score");
  score->SetDataSet(&players);
  auto* team = new TIntegerField(&form);
  team->SetFieldName("TeamID");
  team->SetDataSet(&players);
  auto* doubled = new TFloatField(&form);
  doubled->SetFieldName("Doubled");
  doubled->SetFieldKind(fkCalculated);
  doubled->SetDataSet(&players);
  auto* teamTitle = new TStringField(&form);
  teamTitle->SetFieldName("TeamTitle");
  teamTitle->SetFieldKind(fkLookup);
  teamTitle->SetLookupDataSet(&teams);
  teamTitle->SetKeyFields("TeamID");
  teamTitle->SetLookupKeyFields("TeamID");
  teamTitle->SetLookupResultField("Title");
  teamTitle->SetDataSet(&players);
  int calcCalls = 0;
  players.OnCalcFields = [&](TDataSet& ds) {
    ++calcCalls;
    EXPECT_EQ(ds.State(), dsCalcFields);
    ds.FieldByName("Doubled")->SetAsFloat(ds.FieldByName("Score")->AsFloat() * 2);
  };
  players.Open();
  // Each calculated field takes its DataSize plus one byte: 8 + 1 for Doubled, and 21 + 1 for
  // TeamTitle, whose default size of 20 has a DataSize of 21. The total is 31.
  EXPECT_EQ(players.CalcFieldsSize(), (8 + 1) + (20 + 1 + 1));
  players.AppendValues({"Ann", 3.5, 2});
  EXPECT_DOUBLE_EQ(doubled->AsFloat(), 7.0);
  EXPECT_EQ(teamTitle->AsString(), "Blue");
  players.Edit();
  score->SetAsFloat(10);  // recomputed at once
  EXPECT_DOUBLE_EQ(doubled->AsFloat(), 20.0);
  // Changing the key field repeats the lookup at once, before the record is posted.
  team->SetAsInteger(1);
  EXPECT_EQ(teamTitle->AsString(), "Red");
  players.Post();
  EXPECT_EQ(teamTitle->AsString(), "Red");
  EXPECT_GT(calcCalls, 0);
  EXPECT_THROW(doubled->SetAsFloat(1), EDatabaseError);  // only in the calculation
  // With automatic calculation off, Doubled keeps 20 while Score is already 1; posting brings it
  // to 2.
  players.SetAutoCalcFields(false);
  players.Edit();
  score->SetAsFloat(1);
  EXPECT_DOUBLE_EQ(doubled->AsFloat(), 20.0);  // waits for the next fetch
  players.Post();
  EXPECT_DOUBLE_EQ(doubled->AsFloat(), 2.0);
  // A lookup without its dataset can't be bound.
  players.Close();
  // The field is otherwise complete, so the missing dataset alone makes binding fail.
  teamTitle->SetLookupDataSet(nullptr);
  try {
    players.Open();
    FAIL() << "opened with an incomplete lookup field";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Lookup information for field 'TeamTitle' is incomplete");
  }
}

TEST(CalcFieldsTest, LookupFieldForgetsAFreedLookupDataSet) {
  TComponent form;
  auto* teams = new TMemoryDataSet(&form);
  TMemoryDataSet players;
  players.FieldDefs().Add("TeamID", ftInteger);
  auto* teamTitle = new TStringField(&form);
  teamTitle->SetFieldKind(fkLookup);
  teamTitle->SetLookupDataSet(teams);
  // Freed before the field that refers to it; the field must drop its pointer rather than keep a
  // dangling one.
  delete teams;
  EXPECT_EQ(teamTitle->LookupDataSet(), nullptr);
}

}  // namespace
}  // namespace norvik
