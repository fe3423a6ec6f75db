/*
 * Keeps an ordered list in step with the lifetimes of its items. Constructing an item with a
 * collection inserts it and destroying it removes it, so Delete and Clear just delete objects and
 * leave the list to RemoveItem. Changes end in Changed or ItemChanged, which call Update unless an
 * update bracket is open.
 */
#include "platform/data/collection.h"

#include <algorithm>

#include "platform/data/data_errors.h"

namespace norvik {

TCollectionItem::TCollectionItem(TCollection* collection) {
  if (collection) collection->InsertItem(this);
}

TCollectionItem::~TCollectionItem() {
  if (FCollection) FCollection->RemoveItem(this);
}

int TCollectionItem::Index() const {
  if (!FCollection) return -1;
  const auto& items = FCollection->FItems;
  return static_cast<int>(std::find(items.begin(), items.end(), this) - items.begin());
}

void TCollectionItem::SetIndex(int value) {
  const int current = Index();
  if (current < 0 || value == current) return;
  auto& items = FCollection->FItems;
  // The value is the final position: moving A to 2 in A B C D erases it first (B C D), then
  // inserts it to give B C A D. The upper limit of 3 is then the end of the shortened list.
  value = std::clamp(value, 0, static_cast<int>(items.size()) - 1);
  items.erase(items.begin() + current);
  items.insert(items.begin() + value, this);
  Changed(true);
}

void TCollectionItem::Assign(const TCollectionItem& source) {
  DatabaseError("Cannot assign a collection item of another kind");
}

void TCollectionItem::Changed(bool allItems) {
  if (FCollection) FCollection->ItemChanged(allItems ? nullptr : this);
}

TCollection::~TCollection() {
  // Clear's own bracket takes the count to 2 and back to 1, so its EndUpdate never reaches zero.
  FUpdateCount = 1;  // no notices while the items go
  Clear();
}

TCollectionItem* TCollection::Add() {
  TCollectionItem* item = NewItem();
  // An item constructed with this collection has already joined; inserting it again would give it
  // a new ID.
  if (item->FCollection != this) InsertItem(item);
  return item;
}

TCollectionItem* TCollection::Insert(int index) {
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(int index) {
  delete FItems.at(index);
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  BeginUpdate();
  while (!FItems.empty()) delete FItems.back();
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : FItems) {
    if (item->FID == id) return item;
  }
  return nullptr;
}

void TCollection::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TCollection::Assign(const TCollection& source) {
  // Clear would otherwise empty the source before it is copied.
  if (&source == this) return;
  BeginUpdate();
  try {
    Clear();
    for (TCollectionItem* item : source.FItems) Add()->Assign(*item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item) {
  if (item->FCollection) item->FCollection->RemoveItem(item);
  FItems.push_back(item);
  item->FCollection = this;
  item->FID = FNextID++;
  Notify(item, TCollectionNotification::cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  // Sent while the item is still listed, so its Index is valid; coming from the item's destructor,
  // the derived part is already gone.
  Notify(item, TCollectionNotification::cnDeleting);
  FItems.erase(std::find(FItems.begin(), FItems.end(), item));
  item->FCollection = nullptr;
  Changed();
}

void TCollection::ItemChanged(TCollectionItem* item) {
  if (FUpdateCount == 0) Update(item);
}

}  // namespace norvik
