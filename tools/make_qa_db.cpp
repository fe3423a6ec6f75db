// make_qa_db: makes the question-and-answer application's database in a data folder (its
// "Database" and "Files"), as the application's first start does, or with generated content
// of a chosen size for tests and benchmarks.
//
//   make_qa_db DIR [--questions N] [--subjects M] [--depth D] [--seed S]
//                  [--user NAME | --no-user] [--password-stdin] [--iterations N]
//
// Without --questions, --subjects, --depth or --seed the content is the application's sample.
// The administrator (NAME, "admin" by default) gets the password read from the standard input
// (--password-stdin: its first line) or typed twice at the terminal; no password is built in.
// The tables are encrypted with the table password of DIR/norvik-qa.ini (its default when the
// file is absent).
#include <termios.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "app/app_settings.h"
#include "app/data_folders.h"
#include "app/qa_database.h"
#include "engine/library/password_hash.h"

namespace {

using norvik::TGeneratedContent;
using norvik::TNewDatabaseSettings;

constexpr const char* kUsage =
    "usage: make_qa_db DIR [--questions N] [--subjects M] [--depth D] [--seed S]\n"
    "                      [--user NAME | --no-user] [--password-stdin] [--iterations N]\n";

struct TOptions {
  QString Folder;
  std::optional<TGeneratedContent> Generated;
  QString User = QStringLiteral("admin");
  bool PasswordFromStdin = false;
  uint32_t Iterations = norvik::kDefaultPasswordIterations;
};

// A whole number in [Low, High], or nothing.
std::optional<long long> NumberIn(const QString& text, long long low, long long high) {
  bool ok = false;
  const long long value = text.toLongLong(&ok);
  if (!ok || value < low || value > high) return std::nullopt;
  return value;
}

// The numeric options: name, bounds, and where the value goes.
struct TNumberOption {
  const char* Name;
  long long Low, High;
  void (*Store)(TOptions& options, long long value);
};

TGeneratedContent& GeneratedOf(TOptions& options) {
  if (!options.Generated) options.Generated = TGeneratedContent{1000, 100, 3, 1};
  return *options.Generated;
}

const TNumberOption kNumberOptions[] = {
    {"--questions", 0, 10000000,
     [](TOptions& o, long long v) { GeneratedOf(o).Questions = static_cast<int>(v); }},
    {"--subjects", 1, 1000000,
     [](TOptions& o, long long v) { GeneratedOf(o).Subjects = static_cast<int>(v); }},
    {"--depth", 1, 64,
     [](TOptions& o, long long v) { GeneratedOf(o).Depth = static_cast<int>(v); }},
    {"--seed", 0, 1LL << 62,
     [](TOptions& o, long long v) { GeneratedOf(o).Seed = static_cast<uint64_t>(v); }},
    {"--iterations", norvik::kMinPasswordIterations, norvik::kMaxPasswordIterations,
     [](TOptions& o, long long v) { o.Iterations = static_cast<uint32_t>(v); }},
};

std::optional<TOptions> ParseOptions(const QStringList& arguments) {
  TOptions options;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == "--no-user") {
      options.User.clear();
    } else if (argument == "--password-stdin") {
      options.PasswordFromStdin = true;
    } else if (!argument.startsWith("--")) {
      if (!options.Folder.isEmpty()) return std::nullopt;
      options.Folder = argument;
    } else {
      if (i + 1 >= arguments.size()) return std::nullopt;
      const QString& value = arguments[++i];
      if (argument == "--user") {
        if (value.isEmpty()) return std::nullopt;
        options.User = value;
        continue;
      }
      const TNumberOption* option = nullptr;
      for (const TNumberOption& candidate : kNumberOptions) {
        if (argument == candidate.Name) option = &candidate;
      }
      if (!option) return std::nullopt;
      const std::optional<long long> number = NumberIn(value, option->Low, option->High);
      if (!number) return std::nullopt;
      option->Store(options, *number);
    }
  }
  if (options.Folder.isEmpty()) return std::nullopt;
  return options;
}

std::string ReadLine() {
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A line typed at the terminal without showing it.
std::string ReadHidden(const char* prompt) {
  std::cerr << prompt << std::flush;
  termios saved{};
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios hidden = saved;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
  }
  const std::string line = ReadLine();
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::cerr << '\n';
  return line;
}

// The administrator's password, or nothing when none was given.
std::optional<QString> AdminPassword(const TOptions& options) {
  if (options.PasswordFromStdin) {
    const std::string line = ReadLine();
    if (line.empty()) return std::nullopt;
    return QString::fromStdString(line);
  }
  if (!isatty(STDIN_FILENO)) return std::nullopt;
  const std::string first = ReadHidden("Password of the administrator: ");
  if (first.empty() || ReadHidden("Again: ") != first) return std::nullopt;
  return QString::fromStdString(first);
}

}  // namespace

int main(int argc, char** argv) {
  // The pictures are drawn with Qt; no display is needed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const std::optional<TOptions> options = ParseOptions(application.arguments());
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  const norvik::TDataFolders folders = norvik::TDataFolders::At(options->Folder);
  if (norvik::QADatabaseExists(folders.Database)) {
    std::cerr << "make_qa_db: a database exists already in " << folders.Database.toStdString()
              << '\n';
    return 1;
  }
  TNewDatabaseSettings settings;
  settings.AdminName = options->User;
  settings.PasswordIterations = options->Iterations;
  settings.TablePassword = norvik::ReadAppSettings(folders.Settings).TablePassword;
  settings.Generated = options->Generated;
  if (!settings.AdminName.isEmpty()) {
    const std::optional<QString> password = AdminPassword(*options);
    if (!password) {
      std::cerr << "make_qa_db: no password for the administrator (use --password-stdin, type it "
                   "twice at a terminal, or --no-user)\n";
      return 2;
    }
    settings.AdminPassword = *password;
  }
  try {
    norvik::CreateQADatabase(folders, settings, [](int64_t done, int64_t total) {
      std::cerr << "\rquestions: " << done << " / " << total << std::flush;
    });
    std::cerr << "\nmade " << folders.Database.toStdString() << '\n';
  } catch (const std::exception& e) {
    std::cerr << "\nmake_qa_db: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
