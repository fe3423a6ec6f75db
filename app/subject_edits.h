// A new subject of the subject dialog: last among its siblings (subject_order.h numbers them),
// its title in the stored letter forms.
#pragma once

#include <QString>
#include <cstdint>

namespace norvik {

class TDM;

// Inserts a subject titled Title under Parent (0: at the root) as its last child, through
// tbSubject, which then stands on it. Returns its SubID.
int32_t InsertSubject(TDM& dm, const QString& title, int32_t parent);

}  // namespace norvik
