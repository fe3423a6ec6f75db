// TCollection and TCollectionItem: an owned, ordered list of items of one kind, with an update
// bracket and change notices; the base of field and index definitions and of parameter lists.
//
// A collection owns its items: an item made with a collection joins it (new TFieldDef(&defs)),
// Delete and Clear free items, and freeing an item takes it out of its collection. Derived
// collections make their own kind of item in NewItem (for Add and Insert) and hear of changes
// through Update (null for the whole collection) and Notify.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvik {

class TCollection;
class TComponent;

enum class TCollectionNotification : uint8_t { cnAdded, cnDeleting };

class TCollectionItem {
 public:
  explicit TCollectionItem(TCollection* collection);
  virtual ~TCollectionItem();
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return FCollection; }
  // Position in the collection (-1 without one).
  int Index() const;
  void SetIndex(int value);
  // A number unique within the collection, never reused.
  int ID() const { return FID; }
  virtual std::string GetDisplayName() const { return {}; }

  // Copies another item's settings; the base refuses (EDatabaseError "Cannot assign").
  virtual void Assign(const TCollectionItem& source);

 protected:
  // Tells the collection that this item (or, with allItems, the whole list) changed.
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int FID = 0;
};

class TCollection {
 public:
  explicit TCollection(TComponent* owner = nullptr) : FOwner(owner) {}
  virtual ~TCollection();
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  // The component the collection belongs to (named in errors), or null.
  TComponent* Owner() const { return FOwner; }

  int Count() const { return static_cast<int>(FItems.size()); }
  TCollectionItem* Items(int index) const { return FItems[index]; }
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  TCollectionItem* FindItemID(int id) const;

  // Changes inside the bracket are announced once, as a change of the whole collection, when
  // the outermost EndUpdate runs.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  // Replaces the items with copies of Source's (each made by NewItem and Assign).
  virtual void Assign(const TCollection& source);

 protected:
  virtual TCollectionItem* NewItem() = 0;
  // An item (null: the whole collection) changed; runs outside any update bracket.
  virtual void Update(TCollectionItem* item) {}
  virtual void Notify(TCollectionItem* item, TCollectionNotification action) {}
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  void ItemChanged(TCollectionItem* item);

  TComponent* FOwner;
  std::vector<TCollectionItem*> FItems;
  int FUpdateCount = 0;
  int FNextID = 0;
};

}  // namespace norvik
