// The question-and-answer application's windows on a large database: from the start to the
// login window shown, from the login to the main window shown, selecting a subject of 1,000
// questions and an empty one until the grid and the count show, filling the view and moving to
// the next question, and the subject title search. Runs offscreen; no test, CTest does not run
// it. Ends with the process's peak resident memory.
//
// The database (100,000 questions, 1,000 subjects up to 6 deep, as tools/make_qa_db makes it)
// is made in a temporary folder first, or taken from NORVIK_QA_BENCH_DATA (a data folder made
// by `make_qa_db DIR --questions 100000 --subjects 1000 --depth 6` with the administrator
// "admin" and any password).
//
// Usage: qa_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <memory>

#include "app/app_settings.h"
#include "app/data_folders.h"
#include "app/data_module.h"
#include "app/enter_form.h"
#include "app/main_form.h"
#include "app/qa_database.h"
#include "engine/components/engine_component.h"
#include "engine/components/engine_instance_component.h"
#include "engine/components/table_component.h"
#include "platform/ui/db_tree.h"
#include "platform/ui/rich_view.h"

namespace norvik::bench {
namespace {

constexpr TGeneratedContent kContent{100'000, 1'000, 6, 1};
// Generated content puts 1 % of the questions in the second subject and none in the last.
constexpr int32_t kLargeSubject = 2;
constexpr int32_t kEmptySubject = 1'000;
constexpr int32_t kOtherSubject = 3;

TDataFolders* gFolders = nullptr;

void StopEngine() {
  TNORVIKEngineInstance& instance = EngineInstance();
  instance.SetActive(false);
  instance.Initialize();
}

std::unique_ptr<TDM> OpenModule() {
  auto dm = std::make_unique<TDM>();
  dm->OnMessage = [](const QString&) {};
  return dm;
}

// The program's start up to the login window shown: the data module, the session, the
// database and the picture table opened, the window painted.
void StartToLoginWindow(benchmark::State& state) {
  for (auto _ : state) {
    auto dm = OpenModule();
    {
      TfEnter enter(*dm, gFolders->Database, DEFAULT_TABLE_PASSWORD);
      enter.show();
      if (!QTest::qWaitForWindowExposed(&enter)) state.SkipWithError("not shown");
      QApplication::processEvents();
    }
    state.PauseTiming();
    dm.reset();
    StopEngine();
    state.ResumeTiming();
  }
}

// After the login: the main window made (tables opened, tree read, first subject selected)
// and shown.
void LoginToMainWindow(benchmark::State& state) {
  auto dm = OpenModule();
  dm->Open(gFolders->Database, DEFAULT_TABLE_PASSWORD);
  dm->AdminUser = true;
  for (auto _ : state) {
    {
      TfMain main(*dm, *gFolders);
      main.show();
      if (!QTest::qWaitForWindowExposed(&main)) state.SkipWithError("not shown");
      QApplication::processEvents();
    }
    state.PauseTiming();
    dm->tbMain->Close();
    dm->tbSubject->Close();
    dm->SubHTable->Close();
    state.ResumeTiming();
  }
  dm.reset();
  StopEngine();
}

// The main window of the benchmarks below.
struct TShownMain {
  TShownMain() : dm(OpenModule()) {
    dm->Open(gFolders->Database, DEFAULT_TABLE_PASSWORD);
    main = std::make_unique<TfMain>(*dm, *gFolders);
    main->resize(1200, 800);
    main->show();
    if (!QTest::qWaitForWindowExposed(main.get())) std::printf("the main window did not show\n");
  }
  ~TShownMain() {
    main.reset();
    dm.reset();
    StopEngine();
  }
  // Selects a subject and lets the window paint.
  void Select(int32_t subID) {
    main->dxDBTreeView1->SelectKey(subID);
    QApplication::processEvents();
  }
  std::unique_ptr<TDM> dm;
  std::unique_ptr<TfMain> main;
};

// Selecting a subject until its grid and count show, from another subject.
void SelectSubject(benchmark::State& state, int32_t subID) {
  TShownMain shown;
  for (auto _ : state) {
    state.PauseTiming();
    shown.Select(kOtherSubject);
    state.ResumeTiming();
    shown.Select(subID);
  }
  state.counters["questions"] = shown.main->QuestionCount();
}

void SelectLargeSubject(benchmark::State& state) {
  SelectSubject(state, kLargeSubject);
}

void SelectEmptySubject(benchmark::State& state) {
  SelectSubject(state, kEmptySubject);
}

// The view page filled from the list, then next and previous question refilling it.
void FillView(benchmark::State& state) {
  TShownMain shown;
  shown.Select(kLargeSubject);
  for (auto _ : state) {
    state.PauseTiming();
    shown.main->RzToolbarButton16->click();  // back to the list
    QApplication::processEvents();
    state.ResumeTiming();
    shown.main->DBGrid1DblClick();
    QApplication::processEvents();
  }
}

void NextQuestion(benchmark::State& state) {
  TShownMain shown;
  shown.Select(kLargeSubject);
  shown.main->DBGrid1DblClick();
  bool forward = true;
  int steps = 0;
  for (auto _ : state) {
    if (forward) {
      shown.main->NextQuestion();
    } else {
      shown.main->PriorQuestion();
    }
    QApplication::processEvents();
    if (++steps == 500) {
      forward = !forward;
      steps = 0;
    }
  }
}

// The subject search for a word of many titles, and for one of none.
void TitleSearch(benchmark::State& state) {
  TShownMain shown;
  const QString word =
      state.range(0) ? QStringLiteral("تاریخ") : QStringLiteral("واژه‌ای‌نیست");
  shown.dm->OnMessage = [](const QString&) {};
  for (auto _ : state) {
    shown.main->SearchEdit->setText(word);
    shown.main->AdvGlowButton6Click();
    QApplication::processEvents();
  }
}

BENCHMARK(StartToLoginWindow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LoginToMainWindow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SelectLargeSubject)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(SelectEmptySubject)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(FillView)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(NextQuestion)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(TitleSearch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace
}  // namespace norvik::bench

int main(int argc, char** argv) {
  using namespace norvik;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setLayoutDirection(Qt::RightToLeft);
  benchmark::Initialize(&argc, argv);
  QTemporaryDir scratch;
  QString root = qEnvironmentVariable("NORVIK_QA_BENCH_DATA");
  if (root.isEmpty()) {
    root = scratch.path();
    TNewDatabaseSettings settings;
    settings.AdminName = QStringLiteral("admin");
    settings.AdminPassword = QStringLiteral("bench");
    settings.PasswordIterations = 1000;
    settings.TablePassword = DEFAULT_TABLE_PASSWORD;
    settings.Generated = bench::kContent;
    QElapsedTimer timer;
    timer.start();
    CreateQADatabase(TDataFolders::At(root), settings);
    std::printf("made the database of %d questions in %.1f s\n", bench::kContent.Questions,
                timer.elapsed() / 1000.0);
    bench::StopEngine();
  }
  TDataFolders folders = TDataFolders::At(root);
  bench::gFolders = &folders;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("peak resident memory: %.1f MB\n", bench::PeakResidentKiB() / 1024.0);
  return 0;
}
