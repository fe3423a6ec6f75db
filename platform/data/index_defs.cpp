/*
 * Holds the properties of index definitions and finds a definition by name or by key fields.
 * Setters report a change through Changed only when the value differs, which lets the collection
 * notice that a program altered it. The lookup by key fields first refills an out-of-date
 * collection from the dataset, then prefers an exact field list to a longer one that starts with
 * it.
 */
#include "platform/data/index_defs.h"

#include "engine/library/locale_collation.h"
#include "platform/data/component.h"
#include "platform/data/data_errors.h"
#include "platform/data/data_set.h"

namespace norvik {

void TIndexDef::SetFields(const std::string& value) {
  // An expression index reads as having no key fields, so setting even the same text matters
  // there: it turns the index back into one on fields.
  if (value == FFields && !FOptions.Contains(ixExpression)) return;
  FOptions.Exclude(ixExpression);
  FFields = value;
  Changed(false);
}

void TIndexDef::SetDescFields(const std::string& value) {
  if (value == FDescFields) return;
  if (!value.empty()) FOptions.Include(ixDescending);
  FDescFields = value;
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions value) {
  if (value == FOptions) return;
  FOptions = value;
  Changed(false);
}

std::string TIndexDef::GetDisplayName() const {
  if (Name().empty() && FOptions.Contains(ixPrimary)) return "<Primary>";
  return Name();
}

void TIndexDef::Assign(const TCollectionItem& source) {
  const auto* def = dynamic_cast<const TIndexDef*>(&source);
  if (!def) return TNamedItem::Assign(source);
  SetName(def->Name());
  // Copies the stored text, because Fields() would give an empty string for an expression index.
  FFields = def->FFields;
  FDescFields = def->FDescFields;
  FOptions = def->FOptions;
  Changed(false);
}

TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields,
                           TIndexOptions options) {
  // Checked before an item is made, so a refused name leaves the collection as it was.
  if (IndexOf(name) >= 0) DatabaseErrorFmt(SDuplicateIndexName, {name}, DataSet());
  TIndexDef* def = AddIndexDef();
  def->SetName(name);
  def->SetFields(fields);
  // Must follow SetFields, which removes ixExpression from the options.
  def->SetOptions(options);
  return def;
}

TIndexDef* TIndexDefs::Find(std::string_view name) const {
  auto* def = static_cast<TIndexDef*>(TDefCollection::Find(name));
  if (!def) DatabaseErrorFmt(SIndexNotFound, {name}, DataSet());
  return def;
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view fields, bool caseInsensitive) {
  Update();
  const auto length = static_cast<int32_t>(fields.size());
  TIndexDef* prefixMatch = nullptr;
  for (int i = 0; i < Count(); ++i) {
    TIndexDef* def = Items(i);
    const TIndexOptions options = def->Options();
    if (options.Contains(ixDescending) || options.Contains(ixExpression)) continue;
    if (caseInsensitive && !options.Contains(ixCaseInsensitive)) continue;
    const std::string keys = def->Fields();
    if (AnsiSameText(keys, fields)) return def;
    // For "A", the key list "A;B" has its semicolon at position 1 and fits, while "AB" has a B
    // there. The length test comes first so that the position exists.
    if (!prefixMatch && length > 0 && static_cast<int32_t>(keys.size()) > length &&
        keys[length] == ';' && OSCompareStrings(0, keys, fields, length, true) == 0) {
      prefixMatch = def;
    }
  }
  return prefixMatch;
}

TIndexDef* TIndexDefs::FindIndexForFields(std::string_view fields) {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (!def) DatabaseErrorFmt(SNoIndexForFields, {fields}, DataSet());
  return def;
}

void TIndexDefs::Update() {
  if (DataSet()) UpdateDefs([this] { DataSet()->UpdateIndexDefs(); });
}

void TIndexDefs::CopyOf(const TIndexDefs& source, TIndexOptions indexTypes) {
  BeginUpdate();
  try {
    Clear();
    for (int i = 0; i < source.Count(); ++i) {
      const TIndexDef* index = source.Items(i);
      if (!indexTypes.Empty() && (index->Options().Bits() & indexTypes.Bits()) == 0) continue;
      AddIndexDef()->Assign(*index);
    }
  } catch (...) {
    // The update must also end on failure, or the collection would stay in its updating state.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

}  // namespace norvik
