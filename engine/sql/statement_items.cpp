/*
 * Sets a column's field name; a, then b, leaves result name a.
 */
#include "engine/sql/statement_items.h"

namespace norvik {

void TResultField::SetFieldName(const std::string& Value) {
  if (Value == FFieldName) return;
  FFieldName = Value;
  if (FResultName.empty() && Value != "*") FResultName = Value;
}

}  // namespace norvik
