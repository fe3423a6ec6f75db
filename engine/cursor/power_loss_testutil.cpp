/*
 * Rebuilds what a disk could hold after a power cut and runs a check on each result. The sweep
 * gets its list of cuts, crosses each with three kinds of loss and one or more seeds, and builds
 * the images in sibling directories that last for a single check call. One environment variable
 * widens both the cuts and the seeds.
 */
#include "engine/cursor/power_loss_testutil.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace norvik::testing {
namespace {

// Images of each random kind per cut: 0 in CI (one then), N with the variable set.
int64_t SweepSeeds() {
  const char* text = std::getenv("NORVIK_POWER_LOSS_SWEEP");
  if (!text || !*text) return 0;
  // Text that does not start with a number parses as 0 and is raised to 1, so a set variable still
  // turns the full sweep on.
  return std::max<int64_t>(1, std::strtoll(text, nullptr, 10));
}

}  // namespace

std::string TPowerLossImage::Describe() const {
  // Indexed by the kind's numeric value, so the order must follow the enumerators of
  // TPowerLossKind.
  const char* kinds[] = {"every unsynced write lost", "some unsynced writes kept",
                         "unsynced sectors torn", "the process stopped"};
  return "power lost after change " + std::to_string(Cut) + ", " +
         kinds[static_cast<size_t>(Kind)] + ", seed " + std::to_string(Seed);
}

std::vector<int64_t> PowerLossCuts(int64_t start, int64_t end, size_t bound) {
  std::vector<int64_t> cuts;
  const int64_t count = end - start + 1;
  // A bound below 2 comes here too, since the spacing below divides by bound - 1.
  if (SweepSeeds() > 0 || count <= static_cast<int64_t>(bound) || bound < 2) {
    for (int64_t cut = start; cut <= end; ++cut) cuts.push_back(cut);
    return cuts;
  }
  for (size_t i = 0; i < bound; ++i) {
    // From 10 to 20 with a bound of 5, the offsets i * 10 / 4 give the cuts 10, 12, 15, 17 and 20.
    const int64_t cut =
        start + static_cast<int64_t>(i) * (count - 1) / static_cast<int64_t>(bound - 1);
    if (cuts.empty() || cuts.back() != cut) cuts.push_back(cut);
  }
  return cuts;
}

void SweepPowerLoss(const TWriteBackOSSystem& disk, const std::vector<std::string>& watched,
                    int64_t start, int64_t end, size_t bound,
                    const std::function<void(const TPowerLossImage&)>& check) {
  const int64_t seeds = std::max<int64_t>(SweepSeeds(), 1);
  for (const int64_t cut : PowerLossCuts(start, end, bound)) {
    for (const TPowerLossKind kind :
         {TPowerLossKind::LoseAll, TPowerLossKind::KeepSomeWrites, TPowerLossKind::TearSectors}) {
      for (int64_t seed = 0; seed < (kind == TPowerLossKind::LoseAll ? 1 : seeds); ++seed) {
        TPowerLossImage image;
        image.Cut = cut;
        image.Kind = kind;
        // Each cut tries other subsets.
        image.Seed = static_cast<uint64_t>(cut * 7919 + seed);
        std::map<std::string, std::string> targets;
        for (size_t i = 0; i < watched.size(); ++i) {
          // Without the trim, "data/" would put its image inside the watched directory instead of
          // beside it.
          std::string directory = watched[i];
          while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
          const std::string into = directory + "-image" + std::to_string(i);
          // A check that throws skips the removal at the end of the loop, so leftovers of an
          // earlier run go first.
          std::filesystem::remove_all(into);
          std::filesystem::create_directories(into);
          targets[watched[i]] = into;
          image.Directories.push_back(into + "/");
        }
        disk.Image(cut, kind, image.Seed, targets);
        check(image);
        for (const auto& [from, into] : targets) std::filesystem::remove_all(into);
      }
    }
  }
}

}  // namespace norvik::testing
