// The order of subjects among their siblings: ItemOrder runs 1..n under every parent. Each
// change renumbers the siblings it touches in one transaction, so a failure leaves the old
// order: a new subject takes the next number, a subject moved to another parent (or to the
// root) is numbered last there and the gap it left closes, up and down swap two numbers.
#pragma once

#include <cstdint>

namespace norvik {

class TDM;

// The ItemOrder a new subject under Parent takes: one more than the highest there.
int32_t NextItemOrder(TDM& dm, int32_t parent);

// Swaps the subject with its previous (Up) or next (Down) sibling; false when it is the
// first (last) or does not exist. Siblings are renumbered 1..n in their order first, so a
// damaged numbering mends itself.
bool MoveSubjectUp(TDM& dm, int32_t subID);
bool MoveSubjectDown(TDM& dm, int32_t subID);

// Moves the subject under NewParent (0: the root) as its last child; false when it is there
// already. Raises std::invalid_argument when NewParent is the subject itself or one of its
// descendants, or names no subject.
bool MoveSubjectTo(TDM& dm, int32_t subID, int32_t newParent);

// The subject's descendants would include Candidate (or it is the subject itself).
bool IsSubjectOrDescendant(TDM& dm, int32_t subID, int32_t candidate);

}  // namespace norvik
