/*
 * Climbs the Parent links through the caller's lookup, collecting titles and recording why the
 * climb ended, then renders that as one line of text.
 */
#include "app/subject_path.h"

#include <unordered_set>

namespace norvik {

TSubjectWalk WalkToRoot(int32_t subID, const TSubjectLookup& lookup) {
  TSubjectWalk walk;
  std::optional<TSubjectLink> link = lookup(subID);
  if (!link) {
    walk.End = TSubjectWalkEnd::NotFound;
    return walk;
  }
  // Holds the starting subject too, so one that is its own parent ends as a Cycle after one title.
  std::unordered_set<int32_t> visited{subID};
  walk.Titles.prepend(link->Title);
  while (link->Parent != 0) {
    const int32_t parent = link->Parent;
    if (!visited.insert(parent).second || walk.Titles.size() >= MAX_SUBJECT_DEPTH) {
      walk.End = TSubjectWalkEnd::Cycle;
      return walk;
    }
    link = lookup(parent);
    if (!link) {
      walk.End = TSubjectWalkEnd::MissingParent;
      return walk;
    }
    walk.Titles.prepend(link->Title);
  }
  return walk;
}

// Titles gathered before a broken link are still shown after the note; NotFound has none and gives
// an empty text.
QString SubjectPathText(const TSubjectWalk& walk) {
  const QString path = walk.Titles.join('/');
  switch (walk.End) {
    case TSubjectWalkEnd::MissingParent:
      return QStringLiteral("(شاخه بالاتر یافت نشد)/") + path;
    case TSubjectWalkEnd::Cycle:
      return QStringLiteral("(شاخه‌ها حلقه دارند)/") + path;
    case TSubjectWalkEnd::Root:
    case TSubjectWalkEnd::NotFound:
      break;
  }
  return path;
}

}  // namespace norvik
