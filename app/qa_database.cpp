/*
 * Builds a complete database in a ".new" folder and gives it its final name at the end.
 * CreateQADatabase opens a session and a database of its own there, has the tables made, then adds
 * the administrator, the pictures and either the sample or a generated content. Subjects are
 * written before questions, because a question stores the SubID read back from its subject's
 * posted record. The tables have to be closed before their files are moved, which the scope of
 * TNewDatabase ensures. An error up to and including the move removes the ".new" folder and is
 * passed on.
 */
#include "app/qa_database.h"

#include <QDir>
#include <QSaveFile>
#include <stdexcept>
#include <vector>

#include "app/app_text.h"
#include "app/qa_content.h"
#include "app/qa_files.h"
#include "app/qa_pictures.h"
#include "app/qa_schema.h"
#include "app/user_passwords.h"
#include "engine/components/database_component.h"
#include "engine/components/session_component.h"
#include "engine/components/table_component.h"
#include "engine/library/password_hash.h"
#include "engine/storage/data_engine.h"

namespace norvik {
namespace {

// Bounds what one transaction holds, and sets how often progress is reported.
constexpr int kQuestionsPerTransaction = 1000;

// The sample of a first start: titles and their parents (indexes, -1 at the root), and how many
// questions each holds. "گرما" stays empty.
struct TSampleSubject {
  const char* Title;
  int Parent;
  int Questions;
};
// A parent has to stand before its children, since AddSubjects looks up the SubID of a subject
// already written. "گرما" has parent 1, "فیزیک", whose parent 0 is "علوم". The question counts add
// up to 30.
const TSampleSubject kSampleSubjects[] = {
    {"علوم", -1, 2},         {"فیزیک", 0, 2},   {"نور", 1, 3},
    {"گرما", 1, 0},          {"شیمی", 0, 3},    {"زیست‌شناسی", 0, 2},
    {"گیاهان", 5, 3},        {"ادبیات", -1, 2}, {"شعر", 7, 2},
    {"غزل", 8, 3},           {"داستان", 7, 2},  {"تاریخ", -1, 3},
    {"ایران باستان", 11, 3},
};

// The session and database of the new folder, and its open tables.
class TNewDatabase {
 public:
  // The password is added before any table is opened. The database takes the session's name from
  // GetSessionName instead of repeating the literal, because automatic session naming is switched
  // on.
  TNewDatabase(const QString& folder, const std::string& tablePassword) {
    FSession = new TNORVIKSession(&FOwner);
    FSession->SetName("NewQASession");
    FSession->SetAutoSessionName(true);
    FSession->Open();
    FSession->AddPassword(tablePassword);
    FDatabase = new TNORVIKDatabase(&FOwner);
    FDatabase->SetSessionName(FSession->GetSessionName());
    FDatabase->SetDatabaseName("NewQA");
    FDatabase->SetDirectory(folder.toStdString());
    FDatabase->Open();
  }

  TNORVIKDatabase& Database() { return *FDatabase; }

  // Each call opens another table component. FOwner owns it, so the reference stays valid as long
  // as this object lives and callers must not delete it.
  TNORVIKTable& Table(const char* tableName) {
    auto* table = new TNORVIKTable(&FOwner);
    table->SetSessionName(FSession->GetSessionName());
    table->SetDatabaseName("NewQA");
    table->SetTableName(tableName);
    table->Open();
    return *table;
  }

 private:
  // Owns the session, the database and the tables; the two pointers below are not deleted by hand.
  TComponent FOwner;
  TNORVIKSession* FSession;
  TNORVIKDatabase* FDatabase;
};

// For text that needs the engine's encoding. The password hash, the picture data and the colours
// are set directly, without this conversion.
void SetText(TNORVIKTable& table, const char* field, const QString& text) {
  table.FieldByName(field)->SetAsString(ToEngineText(text));
}

void AddAdmin(TNewDatabase& database, const TNewDatabaseSettings& settings) {
  if (settings.AdminName.isEmpty()) return;
  const std::string hash = HashUserPassword(
      settings.AdminPassword,
      settings.PasswordIterations ? settings.PasswordIterations : kDefaultPasswordIterations);
  // Checked before the table is opened, so no user record is written without a hash.
  if (hash.empty()) throw std::runtime_error("No random salt for the password hash");
  TNORVIKTable& users = database.Table(USERS_TABLE);
  users.Append();
  SetText(users, "UserName", settings.AdminName);
  users.FieldByName("Password")->SetAsString(hash);
  users.Post();
}

void AddPictures(TNewDatabase& database) {
  TNORVIKTable& pictures = database.Table(PICTURE_TABLE);
  // The pictures and colours share this one record, each in a field of its own.
  pictures.Append();
  for (const TDefaultPicture& picture : DefaultPictures()) {
    pictures.FieldByName(picture.Field)->SetAsString(picture.Data.toStdString());
  }
  for (const TDefaultColor& color : DefaultColors()) {
    pictures.FieldByName(color.Field)->SetAsString(color.ColorText);
  }
  pictures.Post();
}

// Appends the subjects (parents as indexes into the list) and returns their SubIDs.
std::vector<int32_t> AddSubjects(TNewDatabase& database, const std::vector<QString>& titles,
                                 const std::vector<int>& parents) {
  TNORVIKTable& subjects = database.Table(SUBJECT_TABLE);
  std::vector<int32_t> ids;
  std::vector<int32_t> childCounts(titles.size() + 1, 0);  // last: the root
  ids.reserve(titles.size());
  // All subjects are written in one transaction.
  database.Database().StartTransaction();
  for (size_t i = 0; i < titles.size(); ++i) {
    const int parent = parents[i];
    // The counter of this subject's parent. In the sample the three children of "علوم" get
    // ItemOrder 1, 2 and 3, although other subjects stand between them in the list.
    int32_t& siblings = childCounts[parent < 0 ? titles.size() : static_cast<size_t>(parent)];
    subjects.Append();
    SetText(subjects, "Title", NormalizeLetterForms(titles[i]));
    // The index becomes the parent's SubID, with 0 for the root. ids holds only the subjects
    // written so far, hence parents first.
    subjects.FieldByName("Parent")->SetAsInteger(parent < 0 ? 0 : ids[static_cast<size_t>(parent)]);
    subjects.FieldByName("ItemOrder")->SetAsInteger(++siblings);
    subjects.Post();
    // SubID is not set here; it is read from the record once that is posted.
    ids.push_back(subjects.FieldByName("SubID")->AsInteger());
  }
  database.Database().Commit(false);
  return ids;
}

// Appends questions: the subject of each comes from SubjectOf(question number).
void AddQuestions(TNewDatabase& database, int64_t count, TQAContent& content,
                  const std::function<int32_t(int64_t)>& subjectOf,
                  const TCreateProgress& progress) {
  TNORVIKTable& questions = database.Table(MAIN_TABLE);
  database.Database().StartTransaction();
  for (int64_t i = 0; i < count; ++i) {
    // Kept in a variable because the excerpt in Q2 has to come from the same normalized text that
    // is stored in Q.
    const QString question = NormalizeLetterForms(content.Question());
    questions.Append();
    // SubjectOf may draw from the same generator as the texts, so its place between Question and
    // Answer is part of what a seed produces.
    questions.FieldByName("P")->SetAsInteger(subjectOf(i));
    SetText(questions, "Q", question);
    SetText(questions, "A", NormalizeLetterForms(content.Answer()));
    SetText(questions, "Q2", QuestionExcerpt(question));
    questions.FieldByName("Lang")->SetAsString("Fa");
    SetText(questions, "Mazhab", QString::fromUtf8(QUESTION_MAZHAB));
    questions.Post();
    // With 2500 questions this commits after 1000 and 2000, and the commit after the loop writes
    // the last 500.
    if ((i + 1) % kQuestionsPerTransaction == 0) {
      database.Database().Commit(false);
      if (progress) progress(i + 1, count);
      database.Database().StartTransaction();
    }
  }
  database.Database().Commit(false);
  if (progress) progress(count, count);
}

void AddSampleContent(TNewDatabase& database, const TCreateProgress& progress) {
  std::vector<QString> titles;
  std::vector<int> parents;
  std::vector<int32_t> subjectOfQuestion;
  for (const TSampleSubject& subject : kSampleSubjects) {
    titles.push_back(QString::fromUtf8(subject.Title));
    parents.push_back(subject.Parent);
  }
  const std::vector<int32_t> ids = AddSubjects(database, titles, parents);
  for (size_t i = 0; i < ids.size(); ++i) {
    // One entry per question: the first subject's SubID twice, the second's twice, the third's
    // three times, and none for the empty subject.
    subjectOfQuestion.insert(subjectOfQuestion.end(), kSampleSubjects[i].Questions, ids[i]);
  }
  // A fixed seed, so every first start gets the same sample texts.
  TQAContent content(20240601);
  AddQuestions(
      database, static_cast<int64_t>(subjectOfQuestion.size()), content,
      [&](int64_t i) { return subjectOfQuestion[static_cast<size_t>(i)]; }, progress);
}

void AddGeneratedContent(TNewDatabase& database, const TGeneratedContent& generated,
                         const TCreateProgress& progress) {
  const int subjectCount = std::max(generated.Subjects, 1);
  TQAContent content(generated.Seed);
  std::vector<QString> titles;
  for (int i = 0; i < subjectCount; ++i) {
    // The number keeps titles distinct when the same words are drawn again.
    titles.push_back(content.Title() + ' ' + QString::number(i + 1));
  }
  const std::vector<int32_t> ids = AddSubjects(
      database, titles, SubjectTreeShape(subjectCount, generated.Depth, generated.Seed));
  // The large subject (the second), the empty one (the last) and the rest.
  const int64_t total = std::max(generated.Questions, 0);
  // 400 questions give 4; 50 would give 0 by integer division and are raised to 1. A single
  // subject has no large one beside it.
  const int64_t large = subjectCount >= 2 ? std::max<int64_t>(1, total / 100) : 0;
  std::vector<int32_t> even;
  for (int i = 0; i < subjectCount; ++i) {
    // With two subjects only the second is left out, as the large one; from three on the last is
    // left out as well. Of 40 subjects 38 remain.
    if ((i == 1 && subjectCount >= 2) || (i == subjectCount - 1 && subjectCount >= 3)) continue;
    even.push_back(ids[static_cast<size_t>(i)]);
  }
  AddQuestions(
      database, total, content,
      [&](int64_t i) {
        // The large subject gets the first questions, numbers 0 to 3 of 400; the later ones are
        // spread by the draw below.
        if (i < large || even.empty()) return ids[subjectCount >= 2 ? 1 : 0];
        return even[content.Below(static_cast<uint32_t>(even.size()))];
      },
      progress);
}

// Moves the finished tables into Target (a folder that holds none of them).
void MoveInto(const QString& made, const QString& target) {
  // rmdir removes only an empty folder, so a target with files of its own stays and is filled file
  // by file below.
  QDir().rmdir(target);  // an empty folder makes room for the rename
  if (!QDir(target).exists()) {
    if (!QDir().rename(made, target)) {
      throw std::runtime_error("Cannot rename " + made.toStdString() + " to " +
                               target.toStdString());
    }
    return;
  }
  QDir from(made);
  for (const QString& name : from.entryList(QDir::Files)) {
    // QFile::rename does not overwrite: a file of the same name in the target makes it fail.
    if (!QFile::rename(from.filePath(name), target + '/' + name)) {
      throw std::runtime_error("Cannot move " + name.toStdString() + " into " +
                               target.toStdString());
    }
  }
  from.removeRecursively();
}

}  // namespace

// One table's data file is enough, in upper or lower case. A folder that does not exist lists no
// files and gives false.
bool QADatabaseExists(const QString& databaseFolder) {
  const QStringList names = QDir(databaseFolder).entryList(QDir::Files);
  for (const char* table : {SUBJECT_TABLE, MAIN_TABLE, USERS_TABLE, PICTURE_TABLE, STAGING_TABLE}) {
    const QString dataFile = QString::fromLatin1(table) +
                             QString::fromLatin1(DATA_FILE_EXT.data(), DATA_FILE_EXT.size());
    if (names.contains(dataFile, Qt::CaseInsensitive)) return true;
  }
  return false;
}

void CreateQADatabase(const TDataFolders& folders, const TNewDatabaseSettings& settings,
                      const TCreateProgress& progress) {
  if (QADatabaseExists(folders.Database)) {
    throw std::runtime_error("A database exists already in " + folders.Database.toStdString());
  }
  // Lies beside the target under the same parent, so the finished folder can simply be renamed.
  const QString made = folders.Database + ".new";
  QDir(made).removeRecursively();  // left by a creation that failed
  if (!QDir().mkpath(made)) throw std::runtime_error("Cannot create " + made.toStdString());
  try {
    {
      // Lives in a block of its own so that the session, the database and the tables are gone
      // before the lock file is removed and the files are moved.
      TNewDatabase database(made, settings.TablePassword);
      CreateQATables(database.Database(), settings.TablePassword);
      AddAdmin(database, settings);
      AddPictures(database);
      if (settings.Generated) {
        AddGeneratedContent(database, *settings.Generated, progress);
      } else {
        AddSampleContent(database, progress);
      }
    }
    QFile::remove(
        made + '/' +
        QString::fromLatin1(DEFAULT_LOCK_FILE_NAME.data(), DEFAULT_LOCK_FILE_NAME.size()));
    MoveInto(made, folders.Database);
  } catch (...) {
    // By now unwinding has destroyed the TNewDatabase, so its tables no longer hold the files
    // being deleted.
    QDir(made).removeRecursively();
    throw;
  }
  // Comes after the move and outside the try: an error here leaves the finished database in place.
  WriteMissingQAFiles(folders.Files);
}

}  // namespace norvik
