// Made-up content for new databases: Persian questions and answers of realistic lengths (a
// question of about 400 characters, an answer of about 1,500 in a few paragraphs), subject
// titles, and the shape of a subject tree. Everything follows from the seed alone, on every
// machine: the same seed gives the same database.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace norvik {

class TQAContent {
 public:
  explicit TQAContent(uint64_t seed) : FState(seed) {}

  // About Length characters of sentences; a question ends with "؟".
  QString Question(int length = 400);
  // Paragraphs separated by line breaks, about Length characters in all.
  QString Answer(int length = 1500);
  // One to three words.
  QString Title();

  // A number in [0, Bound) (Bound > 0).
  uint32_t Below(uint32_t bound);

 private:
  QString Sentence(QChar end);
  QString Word();

  uint64_t FState;
};

// The parent of each of Count subjects (an index into the list, -1 for a root subject), in an
// order in which every parent comes before its children, no subject deeper than Depth (1: all
// at the root). About the Depth-th root of Count subjects sit at the root; each of the rest
// hangs under a subject chosen at random among those that may still have children.
std::vector<int> SubjectTreeShape(int count, int depth, uint64_t seed);

}  // namespace norvik
