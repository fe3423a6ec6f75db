/*
 * Fills the staging table from a text file and moves staged questions on into the questions table.
 * Both directions work in batches, each in its own transaction, so a failure undoes the open batch
 * while committed ones stand. Staging then empties the table to get rid of those as well, whereas
 * moving keeps them and reports how many there were. The on-screen cursor tbRec is used for the
 * work itself, with its controls switched off meanwhile.
 */
#include "app/qa_staging.h"

#include <memory>

#include "app/app_text.h"
#include "app/data_module.h"
#include "app/qa_schema.h"
#include "engine/components/database_component.h"
#include "engine/components/query_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"

namespace norvik {
namespace {

// A cursor of the module's database on a table of its own, open.
std::unique_ptr<TNORVIKTable> OpenTable(TDM& dm, const char* tableName) {
  auto table = std::make_unique<TNORVIKTable>();
  table->SetSessionName(dm.Session1->GetSessionName());
  table->SetDatabaseName(dm.Database->GetDatabaseName());
  table->SetTableName(tableName);
  table->Open();
  return table;
}

void SetText(TDataSet& dataSet, const char* field, const QString& text) {
  dataSet.FieldByName(field)->SetAsString(ToEngineText(text));
}

// tbRec with its controls quiet while many rows change.
class TQuietControls {
 public:
  // Tied to a scope so that the controls come back when an exception leaves it too.
  explicit TQuietControls(TDataSet& dataSet) : FDataSet(dataSet) { FDataSet.DisableControls(); }
  ~TQuietControls() { FDataSet.EnableControls(); }

 private:
  TDataSet& FDataSet;
};

void RollbackIfOpen(TDM& dm) {
  // A failure can fall between a commit and the next start, when there is nothing to roll back.
  if (dm.Database->InTransaction()) dm.Database->Rollback();
}

}  // namespace

void EmptyRecTable(TDM& dm) {
  // One statement, one transaction: the table stays shared (emptying it whole would need it
  // exclusively).
  TNORVIKQuery& query = *dm.QryDefult;
  query.Close();
  query.SetSQLText("DELETE FROM tbRec");
  query.ExecSQL();
  query.Close();
  // The rows went through a query, so an open tbRec has to be refreshed to notice. Either way
  // tbRec is open afterwards, which StageQuestionFile relies on when it appends.
  if (dm.tbRec->Active()) {
    dm.tbRec->Refresh();
  } else {
    dm.tbRec->Open();
  }
}

int64_t StagedCount(TDM& dm) {
  if (!dm.tbRec->Active()) dm.tbRec->Open();
  return dm.tbRec->GetRecordCount();
}

TImportResult StageQuestionFile(TDM& dm, const QString& fileName, const TImportLimits& limits,
                                const TImportProgress& progress) {
  EmptyRecTable(dm);
  TNORVIKTable& rec = *dm.tbRec;
  TImportResult result;
  {
    TQuietControls quiet(rec);
    int64_t inBatch = 0;
    try {
      dm.Database->StartTransaction({STAGING_TABLE});
      result = ReadQuestionFile(
          fileName, limits,
          [&](TImportedQuestion&& question) {
            rec.Append();
            SetText(rec, "Q2", QuestionExcerpt(question.Question));
            SetText(rec, "Q", question.Question);
            SetText(rec, "A", question.Answer);
            rec.Post();
            // A new transaction starts right after the commit, so one is open for the next row and
            // for the last commit. With 2500 questions the commits come after 1000, 2000 and 2500.
            if (++inBatch == STAGING_BATCH) {
              dm.Database->Commit(false);
              dm.Database->StartTransaction({STAGING_TABLE});
              inBatch = 0;
            }
          },
          progress);
      dm.Database->Commit(false);
    } catch (...) {
      // Drops a row that was appended but not posted. The rollback then undoes the open batch, and
      // emptying the table removes the batches committed before it.
      rec.Cancel();
      RollbackIfOpen(dm);
      EmptyRecTable(dm);
      throw;
    }
    // A reading that was cancelled or hit a cap returns normally, with its rows already committed.
    if (result.End != TImportEnd::Done) EmptyRecTable(dm);
  }
  rec.First();
  return result;
}

TMoveResult MoveStagedQuestions(TDM& dm, int32_t subjectID, bool all,
                                const std::function<void(int64_t moved)>& afterEach,
                                int batchSize) {
  TMoveResult result;
  TNORVIKTable& rec = *dm.tbRec;
  if (!rec.Active() || rec.IsEmpty()) return result;
  rec.CheckBrowseMode();
  // A cursor of its own, so the position of tbMain is not disturbed by the appended rows.
  std::unique_ptr<TNORVIKTable> main = OpenTable(dm, MAIN_TABLE);
  {
    TQuietControls quiet(rec);
    if (all) rec.First();
    try {
      while (!rec.IsEmpty() && (all || result.Moved == 0)) {
        // batchSize has to be at least 1, or the inner loop would move nothing and the outer one
        // would not end. Moving 1200 questions in batches of 500 takes transactions of 500, 500
        // and 200. Without all, both conditions stop after one question.
        dm.Database->StartTransaction({MAIN_TABLE, STAGING_TABLE});
        int64_t inBatch = 0;
        for (; !rec.IsEmpty() && inBatch < batchSize && (all || result.Moved + inBatch == 0);
             ++inBatch) {
          const QString question =
              NormalizeLetterForms(FromEngineText(rec.FieldByName("Q")->AsString()));
          main->Append();
          main->FieldByName("P")->SetAsInteger(subjectID);
          SetText(*main, "Q", question);
          SetText(*main, "A",
                  NormalizeLetterForms(FromEngineText(rec.FieldByName("A")->AsString())));
          // Made from the question just normalized, not copied from the staged Q2, which may no
          // longer match.
          SetText(*main, "Q2", QuestionExcerpt(question));
          main->FieldByName("Lang")->SetAsString("Fa");
          SetText(*main, "Mazhab", QString::fromUtf8(QUESTION_MAZHAB));
          main->Post();
          // Deleting makes the next row current, so the loop needs no step forward.
          rec.Delete();
          if (afterEach) afterEach(result.Moved + inBatch + 1);
        }
        dm.Database->Commit();
        // Counted after the commit, so Moved covers committed questions only. If question 700
        // fails in batches of 500, Moved is 500 although afterEach has already heard higher
        // numbers.
        result.Moved += inBatch;
      }
    } catch (const std::exception& error) {
      main->Cancel();
      RollbackIfOpen(dm);
      result.Error = QString::fromStdString(error.what());
    }
  }
  rec.Refresh();
  if (dm.tbMain->Active()) dm.tbMain->Refresh();
  return result;
}

}  // namespace norvik
