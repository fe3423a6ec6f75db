// TDBTreeView: a tree over a data source's dataset of key/parent records (the subject tree):
// each record is a node showing its display field, under the node whose key equals its parent
// field, or at the top when the parent field holds the root value (0) or is null. Siblings
// stand in the dataset's order (its index), so an index on parent, order and key gives each
// parent's children in their order. Every node's tooltip is its text.
//
// The tree reads the key, parent and display fields of every record once when it opens (and
// again when the dataset's records change: a record added, deleted or given another parent,
// a filter); nodes are shown as their parents expand. Damaged data never hangs it: a record
// whose parent is missing (an orphan), a record of a cycle of parent links (one record per
// cycle, the rest of the cycle hanging below it) and a second record of a key already seen
// stand at the top, marked with a warning icon, red text and a tooltip saying what is wrong.
//
// The selection and the dataset's active record follow each other: selecting a node locates
// its record (signal Change after), and moving the dataset selects its node, expanding its
// ancestors. Titles are edited in place (EditSelected, or F2 and a double click unless
// read-only) and posted at once; DeleteSelected deletes the selected node's record (its
// children stay, as orphans). The reading walks the dataset with its controls disabled and
// comes back to the record it stood on; the dataset's scroll events do run.
//
// The tree takes the application's layout direction: right to left, the expanders stand at
// the right and children are indented from the right.
#pragma once

#include <QTreeView>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norvik {

class TDataSet;
class TDataSource;

enum class TTreeNodeMark { None, Orphan, Cycle, Duplicate };

class TDBTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit TDBTreeView(QWidget* parent = nullptr);
  ~TDBTreeView() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* value);
  void SetKeyField(const std::string& value);
  void SetParentField(const std::string& value);
  void SetDisplayField(const std::string& value);
  void SetRootValue(int64_t value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);

  // Reads the dataset again.
  void RefreshItems();

  int NodeCount() const;
  bool HasNode(int64_t key) const;
  std::optional<int64_t> SelectedKey() const;
  // Selects the node of Key (expanding its ancestors) and moves the dataset to its record;
  // false when there is no such node.
  bool SelectKey(int64_t key);
  // The keys of a node's children in order; nullopt: the top level.
  std::vector<int64_t> ChildKeys(std::optional<int64_t> parentKey) const;
  // The key of the node's parent in the tree; nullopt for a node at the top or no node.
  std::optional<int64_t> ParentKey(int64_t key) const;
  // The node's place among its siblings (from 0), -1 for no node.
  int SiblingIndex(int64_t key) const;
  QString NodeText(int64_t key) const;
  TTreeNodeMark NodeMark(int64_t key) const;
  QModelIndex IndexOfKey(int64_t key) const;

  // Shows a node before a sibling of the same parent (the data is not changed).
  bool MoveBefore(int64_t key, int64_t siblingKey);
  // Starts editing the selected node's text in place.
  void EditSelected();
  // Deletes the selected node's record; false when nothing is selected.
  bool DeleteSelected();

 signals:
  // The user or the dataset changed the selected node.
  void Change();

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  class TLink;
  class TModel;
  friend class TLink;
  friend class TModel;

  void DataChanged(bool records);
  void FollowDataSet();
  bool ActiveRecordMatches(bool& titleOnly) const;
  void Rebuild();
  void SelectIndex(const QModelIndex& index);
  void Rename(int node, const QString& text);
  TDataSet* DataSet() const;

  std::unique_ptr<TLink> FDataLink;
  TModel* FModel;
  std::string FKeyField, FParentField, FDisplayField;
  int64_t FRootValue = 0;
  bool FReadOnly = false;
  bool FReading = false;
  bool FSyncing = false;
};

}  // namespace norvik
