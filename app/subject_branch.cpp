#include "app/subject_branch.h"

#include <unordered_set>

namespace norvik {

std::vector<int32_t> CollectBranch(int32_t root, const TSubjectChildren& children) {
  std::vector<int32_t> branch;
  std::unordered_set<int32_t> seen;
  std::vector<int32_t> pending{root};
  while (!pending.empty()) {
    const int32_t subject = pending.back();
    pending.pop_back();
    if (!seen.insert(subject).second) continue;
    branch.push_back(subject);
    // Children go on the stack last first, so the first child is walked next.
    if (const auto it = children.find(subject); it != children.end()) {
      pending.insert(pending.end(), it->second.rbegin(), it->second.rend());
    }
  }
  return branch;
}

}  // namespace norvik
