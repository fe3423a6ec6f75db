// The RTF reader and the rich-text view on documents built to be hard for them: many distinct
// run styles (each a style of the sheet), many short runs (the memory each costs), many
// distinct large font sizes (each a font the view must lay out), many paragraphs (what the
// view's load limits let through). Runs offscreen; no test, CTest does not run it.
//
// Usage: rtf_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTemporaryDir>
#include <QTextDocument>
#include <cstdlib>
#include <stdexcept>

#include "platform/ui/rich_view.h"
#include "platform/ui/rtf_reader.h"

namespace norvik::bench {
namespace {

// Runs of Count distinct colours, each colour once plain and once bold.
QByteArray DistinctStyles(int count) {
  QByteArray rtf("{\\rtf1{\\colortbl;");
  for (int i = 0; i < count; ++i) {
    rtf += "\\red" + QByteArray::number(i % 256) + "\\green" + QByteArray::number(i / 256 % 256) +
           "\\blue" + QByteArray::number(i / 65536) + ';';
  }
  rtf += '}';
  for (int i = 1; i <= count; ++i) rtf += "\\cf" + QByteArray::number(i) + " x\\b y\\b0 ";
  rtf += '}';
  return rtf;
}

// Count runs of one letter, bold and plain in turn, in one paragraph.
QByteArray AlternatingBold(int count) {
  QByteArray rtf("{\\rtf1 ");
  rtf.reserve(count * 6 + 16);
  for (int i = 0; i < count; i += 2) rtf += "\\b a\\b0 b";
  rtf += '}';
  return rtf;
}

// Count runs of one letter, each in a font size of its own: from the largest parameter down
// (sizes a reader clamps), or from the largest size word processors accept down.
QByteArray DistinctSizes(int count, bool huge) {
  QByteArray rtf("{\\rtf1 ");
  const long long largest = huge ? 2147483647LL : 3276LL;
  for (int i = 0; i < count; ++i) rtf += "\\fs" + QByteArray::number(largest - i) + " x";
  rtf += '}';
  return rtf;
}

// Count paragraphs of a short Persian line.
QByteArray Paragraphs(int count) {
  QByteArray rtf("{\\rtf1 ");
  for (int i = 0; i < count; ++i)
    rtf += "\\u1587?\\u1604?\\u1575?\\u1605? " + QByteArray::number(i) + "\\par ";
  rtf += '}';
  return rtf;
}

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void ReadDistinctStyles(benchmark::State& state) {
  const QByteArray rtf = DistinctStyles(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TRichStyleSheet styles;
    TRichDocument document;
    ReadRTF(rtf, styles, document);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(state.iterations() * rtf.size());
  state.counters["styles"] = static_cast<double>(2 * state.range(0));
}

void ReadAlternatingBold(benchmark::State& state) {
  const QByteArray rtf = AlternatingBold(static_cast<int>(state.range(0)));
  double heapPerRun = 0;
  for (auto _ : state) {
    TRichStyleSheet styles;
    TRichDocument document;
    const size_t before = HeapInUse();
    ReadRTF(rtf, styles, document, state.range(0) + 1);
    heapPerRun = static_cast<double>(HeapInUse() - before) / static_cast<double>(state.range(0));
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(state.iterations() * rtf.size());
  state.counters["heap bytes/run"] = heapPerRun;
}

// Loading an RTF file into a view of 600 x 400 pixels and showing it: the whole document laid
// out and the first screen painted.
void Show(benchmark::State& state, const QByteArray& rtf) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("page.rtf"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(rtf) != rtf.size()) {
    state.SkipWithError("cannot write the RTF file");
    return;
  }
  file.close();
  for (auto _ : state) {
    TRichView view;
    view.resize(600, 400);
    view.SetLoadLimits({rtf.size(), 10'000'000});
    view.LoadRTF(path);
    benchmark::DoNotOptimize(view.document()->documentLayout()->documentSize());
    benchmark::DoNotOptimize(view.grab());
  }
  state.SetBytesProcessed(state.iterations() * rtf.size());
}

void ShowDistinctSizes(benchmark::State& state) {
  Show(state, DistinctSizes(static_cast<int>(state.range(0)), state.range(1) != 0));
}

void ShowParagraphs(benchmark::State& state) {
  Show(state, Paragraphs(static_cast<int>(state.range(0))));
}

}  // namespace
}  // namespace norvik::bench

int main(int argc, char** argv) {
  using namespace norvik::bench;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("Read distinct run styles", ReadDistinctStyles)
      ->Arg(10'000)
      ->Arg(100'000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Read alternating bold runs", ReadAlternatingBold)
      ->Arg(1'000'000)
      ->Unit(benchmark::kMillisecond);
  // Qt keeps the fonts of every size shown for the life of the process: the first showing of
  // sizes within the accepted range is the one that counts, so it runs once and first.
  benchmark::RegisterBenchmark("Show distinct font sizes", ShowDistinctSizes)
      ->ArgNames({"runs", "huge"})
      ->Args({2'000, 0})
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Show distinct font sizes", ShowDistinctSizes)
      ->ArgNames({"runs", "huge"})
      ->Args({2'000, 1})
      ->Args({5'000, 1})
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Show paragraphs", ShowParagraphs)
      ->Arg(10'000)
      ->Arg(100'000)
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
