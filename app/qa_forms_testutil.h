// Helpers of the tests of the question editor, the subject dialog, the branch picker and the
// search window: a data module open on a database made as tools/make_qa_db makes it, with
// the main window's tables open, and direct reads and writes of the tables that do not go
// through the windows' code.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_testutil.h"
#include "app/data_module.h"

namespace norvik::testing {

struct TStoredQuestion {
  int32_t QID = 0;
  int32_t P = 0;
  QString Q, A, Q2;
};

struct TStoredSubject {
  int32_t SubID = 0;
  QString Title;
  int32_t Parent = 0;
  int32_t ItemOrder = 0;
};

class TQAFormsTest : public TAppTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes the database (sample or generated) and opens the module and the main window's
  // tables; messages of the module and the windows are collected in Messages.
  void OpenDatabase(std::optional<TGeneratedContent> generated = std::nullopt);

  // As the main window does when a subject is selected: tbSubject on it, tbMain filtered.
  void SelectSubject(int32_t subID);
  // A new subject (written directly) and its SubID.
  int32_t AddSubject(const QString& title, int32_t parent, int32_t order);
  // A new question (written directly) and its QID.
  int32_t AddQuestion(int32_t subject, const QString& question, const QString& answer);
  // Runs a statement on the database directly.
  void ExecSQL(const std::string& sql);
  // Sets a subject's Parent directly (to damage the tree).
  void SetParent(int32_t subID, int32_t parent);

  // Every question and subject as the tables hold them, read with a table of the test's own.
  std::vector<TStoredQuestion> AllQuestions();
  std::map<int32_t, TStoredSubject> AllSubjects();
  TStoredSubject Subject(int32_t subID) { return AllSubjects().at(subID); }
  // The SubIDs of Parent's children in ItemOrder.
  std::vector<int32_t> Children(int32_t parent);
  // The SubID of the subject with this title (0: none).
  int32_t SubjectNamed(const QString& title);
  // The question the table holds under QID.
  TStoredQuestion Question(int32_t qid);

  std::unique_ptr<TDM> dm;
  QStringList Messages;
  std::function<void(const QString&)> Collect;
};

}  // namespace norvik::testing
