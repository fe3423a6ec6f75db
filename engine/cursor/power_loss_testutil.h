// Power-loss sweeps over an operation recorded by TWriteBackOSSystem: the cuts to look at and,
// for each, the images of the disk that a power loss there could leave, each built into a
// fresh directory for a check.
//
// In CI a sweep looks at a bounded number of cuts (spread evenly over the operation, the first
// and the last always among them) and one image of each kind per cut; with
// NORVIK_POWER_LOSS_SWEEP set to a number N, every cut and N images of each random kind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/library/os_write_back_system.h"

namespace norvik::testing {

struct TPowerLossImage {
  int64_t Cut = 0;
  TPowerLossKind Kind = TPowerLossKind::LoseAll;
  uint64_t Seed = 0;
  // The image of each watched directory, in the order they were given.
  std::vector<std::string> Directories;
  std::string Describe() const;
};

// The cuts from Start to End (both included) a sweep looks at: at most Bound in CI.
std::vector<int64_t> PowerLossCuts(int64_t start, int64_t end, size_t bound);

// Builds each image of a power loss at each cut between Start and End into fresh directories
// beside Watched's (removed after), and calls Check with it.
void SweepPowerLoss(const TWriteBackOSSystem& disk, const std::vector<std::string>& watched,
                    int64_t start, int64_t end, size_t bound,
                    const std::function<void(const TPowerLossImage&)>& check);

}  // namespace norvik::testing
