// The walk from a subject up to the root of the subject tree, which the subject path of the
// question view and the branch tools make. The data may be damaged: a Parent that names a
// missing subject, or a chain of Parent links that comes back on itself. The walk stops there
// and says which it met, instead of looping for ever.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace norvik {

struct TSubjectLink {
  QString Title;
  int32_t Parent = 0;  // 0 at the root
};

enum class TSubjectWalkEnd {
  Root,           // reached a subject whose Parent is 0
  NotFound,       // the subject itself does not exist
  MissingParent,  // a Parent names no subject
  Cycle,          // a subject came round again (or the walk passed MAX_SUBJECT_DEPTH)
};

struct TSubjectWalk {
  QStringList Titles;  // from the highest subject reached down to the subject
  TSubjectWalkEnd End = TSubjectWalkEnd::Root;
};

// Deeper than this no real tree goes; a walk that long is taken for a cycle.
inline constexpr int MAX_SUBJECT_DEPTH = 4096;

// Finds a subject by its SubID.
using TSubjectLookup = std::function<std::optional<TSubjectLink>(int32_t subID)>;

TSubjectWalk WalkToRoot(int32_t subID, const TSubjectLookup& lookup);

// The titles joined by "/"; a walk that did not reach the root starts with a note of what it
// met instead.
QString SubjectPathText(const TSubjectWalk& walk);

}  // namespace norvik
