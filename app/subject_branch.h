// The subjects of a branch: a subject and all subjects below it, found by following the
// Parent links of the data downwards. Damaged data never makes the walk loop: a subject met a
// second time (a cycle of Parent links) is not entered again.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace norvik {

// The children of each parent in their order, as the Subject table links them.
using TSubjectChildren = std::unordered_map<int32_t, std::vector<int32_t>>;

// Root and the subjects below it, in pre-order (each subject once).
std::vector<int32_t> CollectBranch(int32_t root, const TSubjectChildren& children);

}  // namespace norvik
