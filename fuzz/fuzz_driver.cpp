// A small stand-in for libFuzzer, so that every test run gives each fuzz target a short,
// repeatable pass: the seed files of a corpus folder, then mutations of them.
//
// Usage: <target> <corpus-dir> <runs>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> LoadCorpus(const std::filesystem::path& dir) {
  std::vector<Bytes> corpus;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (corpus.empty()) corpus.emplace_back();
  return corpus;
}

Bytes Mutate(Bytes input, std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  const int edits = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < edits; ++i) {
    switch (rng() % 5) {
      case 0:  // flip a bit
        if (!input.empty()) input[rng() % input.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // set a byte to a random or an extreme value
        if (!input.empty()) {
          static const uint8_t kExtremes[] = {0, 1, 0x7f, 0x80, 0xff};
          input[rng() % input.size()] =
              (rng() % 2) ? static_cast<uint8_t>(byte(rng)) : kExtremes[rng() % 5];
        }
        break;
      case 2:  // insert a byte
        input.insert(input.begin() + (input.empty() ? 0 : rng() % (input.size() + 1)),
                     static_cast<uint8_t>(byte(rng)));
        break;
      case 3:  // erase a run
        if (!input.empty()) {
          size_t at = rng() % input.size();
          size_t n = std::min<size_t>(input.size() - at, 1 + rng() % 16);
          input.erase(input.begin() + at, input.begin() + at + n);
        }
        break;
      default:  // duplicate a run
        if (!input.empty() && input.size() < (1u << 16)) {
          size_t at = rng() % input.size();
          size_t n = std::min<size_t>(input.size() - at, 1 + rng() % 32);
          Bytes run(input.begin() + at, input.begin() + at + n);
          input.insert(input.begin() + rng() % (input.size() + 1), run.begin(), run.end());
        }
        break;
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <corpus-dir> <runs>\n", argv[0]);
    return 2;
  }
  const std::vector<Bytes> corpus = LoadCorpus(argv[1]);
  const long runs = std::stol(argv[2]);
  for (const Bytes& seed : corpus) LLVMFuzzerTestOneInput(seed.data(), seed.size());
  std::mt19937 rng(12345);
  for (long i = 0; i < runs; ++i) {
    Bytes input = Mutate(corpus[rng() % corpus.size()], rng);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%zu seeds and %ld mutations ran cleanly\n", corpus.size(), runs);
  return 0;
}
