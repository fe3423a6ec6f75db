// The application's text import at size: a file of 50,000 questions (about 60 MB of UTF-8)
// staged in tbRec with progress, then all of them moved into a subject of Main ("save all").
// Times are of the whole operation, once each; the application's own targets are 20 s and
// 30 s.
//
//   build-release/bench/qa_import_bench
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QSaveFile>
#include <QTemporaryDir>

#include "app/app_settings.h"
#include "app/data_module.h"
#include "app/qa_database.h"
#include "app/qa_staging.h"
#include "engine/components/table_component.h"

namespace norvik {
namespace {

constexpr int kQuestions = 50000;

// A question of about 150 letters and an answer of about 450 on three lines.
QByteArray QuestionFileText() {
  const QByteArray words[] = {"پرسش",  "دانش", "تاریخ", "ادبیات",  "سرزمین", "دریا",
                              "آسمان", "کتاب", "شاعر",  "دانشمند", "روزگار", "اندیشه"};
  QByteArray text;
  text.reserve(62 * 1024 * 1024);
  uint32_t seed = 1;
  const auto word = [&]() -> const QByteArray& {
    seed = seed * 1103515245u + 12345u;
    return words[(seed >> 16) % std::size(words)];
  };
  for (int i = 0; i < kQuestions; ++i) {
    text += "پرسش: شماره " + QByteArray::number(i + 1);
    for (int w = 0; w < 28; ++w) text += ' ' + word();
    text += "؟\nپاسخ:";
    for (int line = 0; line < 3; ++line) {
      for (int w = 0; w < 30; ++w) text += ' ' + word();
      text += ".\n";
    }
  }
  return text;
}

struct TImportBench {
  QTemporaryDir Root;
  TDataFolders Folders = TDataFolders::At(Root.path());
  QString File = Root.filePath(QStringLiteral("questions.txt"));
  std::unique_ptr<TDM> DM;
  int32_t Subject = 0;

  TImportBench() {
    TNewDatabaseSettings settings;
    settings.TablePassword = DEFAULT_TABLE_PASSWORD;
    settings.Generated = TGeneratedContent{100, 10, 2, 1};
    CreateQADatabase(Folders, settings);
    QSaveFile file(File);
    const QByteArray text = QuestionFileText();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
      throw std::runtime_error("Cannot write the question file");
    }
    DM = std::make_unique<TDM>();
    DM->Open(Folders.Database, DEFAULT_TABLE_PASSWORD);
    DM->tbSubject->Open();
    Subject = DM->tbSubject->FieldByName("SubID")->AsInteger();
  }
};

TImportBench& Bench() {
  static TImportBench bench;
  return bench;
}

void BM_StageFile(benchmark::State& state) {
  TImportBench& bench = Bench();
  int64_t progressCalls = 0;
  TImportResult result;
  for (auto _ : state) {
    result = StageQuestionFile(*bench.DM, bench.File, {}, [&](int64_t, int64_t) {
      ++progressCalls;
      return true;
    });
  }
  if (result.End != TImportEnd::Done || result.Questions != kQuestions) {
    state.SkipWithError("The file was not staged whole");
  }
  state.counters["questions"] = static_cast<double>(result.Questions);
  state.counters["MB"] = static_cast<double>(result.FileSize) / (1024 * 1024);
  state.counters["progress_calls"] = static_cast<double>(progressCalls);
}

void BM_SaveAll(benchmark::State& state) {
  TImportBench& bench = Bench();
  TMoveResult result;
  for (auto _ : state) {
    state.PauseTiming();
    StageQuestionFile(*bench.DM, bench.File, {});
    state.ResumeTiming();
    result = MoveStagedQuestions(*bench.DM, bench.Subject, true);
  }
  if (result.Moved != kQuestions || !result.Error.isEmpty()) {
    state.SkipWithError("Not every question was moved");
  }
  state.counters["moved"] = static_cast<double>(result.Moved);
}

BENCHMARK(BM_StageFile)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SaveAll)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace norvik

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);  // the pictures of the new database are drawn
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
