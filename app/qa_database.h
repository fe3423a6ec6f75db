// Making a new database for the application: the five tables in the data folder's "Database",
// filled with the first administrator, the pictures and colours and a content, and the files
// of "Files" that are missing (Font.ini, the three content pages, a sample import file).
//
// The content is either the sample of a first start (thirteen subjects three deep, about thirty
// questions, one subject left empty) or a generated one of a chosen size for tests and
// benchmarks (tools/make_qa_db). Generated content puts 1 % of the questions (at least one) in
// the second subject, so that a large subject exists, leaves the last subject empty, and spreads
// the rest evenly.
//
// The tables are written in a folder of their own beside "Database" and take its name only when
// complete, so a failure leaves no half-made database behind.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/data_folders.h"

namespace norvik {

class TNORVIKDatabase;

struct TGeneratedContent {
  int Questions = 0;
  int Subjects = 1;
  int Depth = 3;
  uint64_t Seed = 1;
};

struct TNewDatabaseSettings {
  // The first administrator; none when the name is empty.
  QString AdminName;
  QString AdminPassword;
  uint32_t PasswordIterations = 0;  // 0: the default of password_hash.h
  std::string TablePassword;
  // None: the sample content of a first start.
  std::optional<TGeneratedContent> Generated;
};

// Questions written so far, of all.
using TCreateProgress = std::function<void(int64_t done, int64_t total)>;

// Whether the folder holds any of the application's tables.
bool QADatabaseExists(const QString& databaseFolder);

// Makes the database and the missing files. Raises the engine's error, or std::runtime_error
// when the database exists already or a file cannot be written.
void CreateQADatabase(const TDataFolders& folders, const TNewDatabaseSettings& settings,
                      const TCreateProgress& progress = {});

}  // namespace norvik
