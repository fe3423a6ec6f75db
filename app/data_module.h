// TDM: the data module every window works through. It holds the session, the database, the
// tables and queries of the application and their data sources, the logged-in user, and the
// operations several windows share: the login check, the subject path, the question view and
// the deletion of a subject.
//
// All datasets are closed when the module is made. Open (the login window's start) opens the
// session, gives it the table password, opens the database folder and the picture table; the
// main window opens the rest.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "app/subject_path.h"
#include "platform/data/component.h"

namespace norvik {

class TDataSet;
class TDataSource;
class TNORVIKDatabase;
class TNORVIKQuery;
class TNORVIKSession;
class TNORVIKTable;
class TRichView;

// What the main window offers the question view: tbMainAfterScroll asks it which page shows.
class TQuestionViewHost {
 public:
  virtual ~TQuestionViewHost() = default;
  virtual bool ListPageShowing() const = 0;
  virtual bool ViewPageShowing() const = 0;
  // The question list's hint for the current question.
  virtual void SetQuestionHint(const QString& hint) = 0;
  virtual TRichView& QuestionView() = 0;
};

enum class TLoginResult { Admin, NoSuchUser };

struct TSubjectDeletion {
  bool Deleted = false;
  // Refused: the subject still has this many sub-subjects.
  int32_t ChildCount = 0;
  int32_t QuestionsDeleted = 0;
};

// Raised when a subject with sub-subjects is about to be deleted.
class ESubjectHasChildren : public std::runtime_error {
 public:
  explicit ESubjectHasChildren(int32_t count)
      : std::runtime_error("The subject has sub-subjects"), Count(count) {}
  int32_t Count;
};

class TDM : public TComponent {
 public:
  TDM();
  ~TDM() override;

  TNORVIKSession* Session1;
  TNORVIKDatabase* Database;
  TNORVIKTable* tbSubject;
  TNORVIKTable* SubHTable;
  TNORVIKTable* tbMain;
  TNORVIKTable* tbPic;
  TNORVIKTable* tbRec;
  TNORVIKQuery* QrySearch;
  TNORVIKQuery* QryTreeSearch;
  TNORVIKQuery* QryDefult;
  TDataSource* tbSubjectDS;
  TDataSource* SubHDS;
  TDataSource* tbMainDS;
  TDataSource* QrySearchDS;
  TDataSource* tbRecDS;

  // The logged-in administrator's UserID (set only by an administrator login).
  int32_t UserID = 0;
  bool AdminUser = false;

  // Iterations of the hashes the module stores (tests use fewer).
  uint32_t PasswordIterations;

  // Messages of the module's helpers go here (a message box unless replaced).
  std::function<void(const QString& text)> OnMessage;

  // Opens the session with the table password, the database on Folder and the picture table.
  void Open(const QString& folder, const std::string& tablePassword);

  // --- Login ----------------------------------------------------------------------------------
  // Looks the user up by name (whatever its case) and checks the password; an administrator's
  // login sets UserID and AdminUser. A password kept in the old digest is replaced by a hash.
  TLoginResult AdminLogin(const QString& userName, const QString& password);
  void EnterAsOrdinaryUser() { AdminUser = false; }

  // --- Subjects ------------------------------------------------------------------------------
  // The titles from the root down to the subject, separated by "/". An empty identifier ("",
  // "," or ",,") or an unknown subject gives the message "شاخه موضوعی موجود نمی باشد" and an
  // empty path; a damaged tree gives the part it could walk, marked.
  QString ShowTreePath(const QString& subID);
  TSubjectWalk WalkSubjectToRoot(int32_t subID);

  // Deletes tbSubject's current subject and its questions (by their P) in one transaction and
  // closes the gap in its siblings' ItemOrder. A subject with sub-subjects is refused.
  TSubjectDeletion DeleteSubject();
  int32_t SubjectChildCount(int32_t subID);

  // --- Question view ---------------------------------------------------------------------------
  void SetQuestionViewHost(TQuestionViewHost* host) { FViewHost = host; }
  // Fills the main window's view (or hint) from tbMain's current question.
  void tbMainAfterScroll(TDataSet& dataSet);
  // Shows DataSet's current question (fields P, Q, A) in View.
  void ShowQuestionOf(TDataSet& dataSet, TRichView& view);

 private:
  // Refuses (ESubjectHasChildren) a subject with sub-subjects; deletes the subject's questions.
  void tbSubjectBeforeDelete(TDataSet& dataSet);
  // Runs SQL with integer parameters through QryDefult.
  int32_t ExecSQL(const std::string& sql,
                  std::initializer_list<std::pair<const char*, int32_t>> params);
  void Message(const QString& text);

  TQuestionViewHost* FViewHost = nullptr;
  // The questions the last subject deletion took with it.
  int32_t FQuestionsDeleted = 0;
};

}  // namespace norvik
