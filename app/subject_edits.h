// Changes of the subject tree that the subject dialog and the branch picker make, keeping it a
// tree with its siblings numbered 1 to n by ItemOrder: a new subject comes last among its
// siblings; a moved subject comes last among its new siblings and its old ones close the gap;
// a subject is never moved under itself or under one of its own descendants.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace norvik {

class TDM;

// The ItemOrder a new last child of Parent gets (1 for the first).
int32_t NextItemOrder(TDM& dm, int32_t parent);

// Whether Subject lies in the branch of Root (Root itself included), by Subject's Parent links
// upward; a cycle or a missing parent ends the walk.
bool IsInBranchOf(TDM& dm, int32_t subject, int32_t root);

// Inserts a subject titled Title (letter forms normalised) under Parent (0: at the root) as
// its last child, through tbSubject, which then stands on it. Returns its SubID.
int32_t InsertSubject(TDM& dm, const QString& title, int32_t parent);

enum class TSubjectMove { Moved, Unchanged, Refused };

// Moves tbSubject's current subject under NewParent (0: the root), last among its new
// siblings, closing the gap among its old ones, in one transaction. Refused when NewParent
// is the subject or lies below it; Unchanged when NewParent is already its parent.
TSubjectMove MoveSubject(TDM& dm, int32_t newParent);

// The SubIDs of the subjects whose titles contain Text (letter forms normalised; the user's
// "%" and "_" are plain characters), in the order of the title index.
std::vector<int32_t> FindSubjects(TDM& dm, const QString& text);

}  // namespace norvik
