/*
 * Shows a dataset's records as a tree, joined by a key field and a parent key field, and keeps the
 * current node and the active record on each other. Dataset events come in through the link:
 * DataChanged patches one text or calls Rebuild, which reads all records into the model, and
 * FollowDataSet then selects the active record's node. The other way, a node the user picks goes
 * through currentChanged to Locate, and an edited text through Rename to Post, returning by the
 * link. FReading shuts out events caused by reading, and FSyncing marks selection changes that
 * must not go back to the dataset.
 */
#include "platform/ui/db_tree.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QScopedValueRollback>
#include <QStyle>
#include <unordered_map>

#include "platform/data/data_link.h"
#include "platform/data/data_set.h"
#include "platform/data/field.h"
#include "platform/ui/field_text.h"
#include "platform/ui/message_dialogs.h"

namespace norvik {

namespace {

// Gives the words that data() puts under a marked node's text in its tooltip. It is not asked for
// unmarked nodes, so the empty result for None is not shown.
QString MarkText(TTreeNodeMark mark) {
  switch (mark) {
    case TTreeNodeMark::Orphan:
      return QString::fromUtf8("شاخه بالاتر این شاخه پیدا نشد");
    case TTreeNodeMark::Cycle:
      return QString::fromUtf8("این شاخه زیرشاخه خودش شده است");
    case TTreeNodeMark::Duplicate:
      return QString::fromUtf8("شناسه این شاخه تکراری است");
    case TTreeNodeMark::None:
      break;
  }
  return {};
}

}  // namespace

// Sorts dataset events by how much may have changed. Opening, closing and layout changes read
// everything again; the rest go to DataChanged, which first looks whether a new read is needed.
class TDBTreeView::TLink : public TDataLink {
 public:
  explicit TLink(TDBTreeView& tree) : FTree(tree) {}

 protected:
  void ActiveChanged() override { FTree.RefreshItems(); }
  void LayoutChanged() override { FTree.RefreshItems(); }
  // True: records may have come or gone, so they are counted again. A scroll or a changed record
  // passes false and skips the count.
  void DataSetChanged() override { FTree.DataChanged(true); }
  void DataSetScrolled(int) override { FTree.DataChanged(false); }
  void RecordChanged(TField* field) override {
    // A null field means the record as a whole. A change to a single field is left until the
    // record is posted.
    if (!field) FTree.DataChanged(false);
  }

 private:
  TDBTreeView& FTree;
};

// The nodes, read once; a model index's internal id is its node's place in FNodes.
class TDBTreeView::TModel : public QAbstractItemModel {
 public:
  struct TNode {
    // Key and ParentKey are as read from the record, while Parent is where the node was put. They
    // disagree for marked nodes, which stand at the top whatever their ParentKey says.
    int64_t Key = 0;
    int64_t ParentKey = 0;
    QString Text;
    int Parent = -1;  // node, -1 at the top
    int Row = 0;      // among its siblings
    std::vector<int> Children;
    TTreeNodeMark Mark = TTreeNodeMark::None;
  };

  explicit TModel(TDBTreeView& tree) : QAbstractItemModel(&tree), FTree(tree) {}

  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    const std::vector<int>& siblings = Siblings(parent.isValid() ? Node(parent) : -1);
    if (column != 0 || row < 0 || row >= static_cast<int>(siblings.size())) return {};
    // The id holds the node's number, so parent() and data() reach the node directly without a
    // search.
    return createIndex(row, 0, static_cast<quintptr>(siblings[row]));
  }
  QModelIndex parent(const QModelIndex& child) const override {
    if (!child.isValid()) return {};
    // A node at the top has Parent -1, for which IndexOf gives the invalid index that Qt takes as
    // the root.
    return IndexOf(FNodes[Node(child)].Parent);
  }
  int rowCount(const QModelIndex& parent) const override {
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0) return 0;
    return static_cast<int>(Siblings(parent.isValid() ? Node(parent) : -1).size());
  }
  int columnCount(const QModelIndex&) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::EditRole) return false;
    // The node's own text is not touched here. It goes into the dataset, and the tree takes it up
    // when the link reports the post.
    FTree.Rename(Node(index), value.toString());
    return true;
  }

  // Needs a valid index: an invalid one has id 0 and would pass for node 0, so callers test
  // isValid first.
  static int Node(const QModelIndex& index) { return static_cast<int>(index.internalId()); }
  // Accepts the -1 that Find gives for an unknown key and turns it into an invalid index, so the
  // two can be chained without a test.
  QModelIndex IndexOf(int node) const {
    return node < 0 ? QModelIndex() : createIndex(FNodes[node].Row, 0, static_cast<quintptr>(node));
  }
  const std::vector<int>& Siblings(int parent) const {
    return parent < 0 ? FRoots : FNodes[parent].Children;
  }
  // Finds the first record read with the key; later duplicates are not in the map.
  int Find(int64_t key) const {
    auto found = FByKey.find(key);
    return found == FByKey.end() ? -1 : found->second;
  }
  int Count() const { return static_cast<int>(FNodes.size()); }
  TNode& At(int node) { return FNodes[node]; }
  const TNode& At(int node) const { return FNodes[node]; }

  // Starts again from the records read (in the dataset's order).
  void Build(std::vector<TNode> nodes, int64_t rootValue);
  bool MoveBefore(int node, int sibling);
  void TextChanged(int node) {
    const QModelIndex index = IndexOf(node);
    emit dataChanged(index, index);
  }

 private:
  void Attach(int64_t rootValue);
  void BreakCycles();
  // Row must equal the node's place in its sibling list, because IndexOf builds indexes from it.
  // Run this after every change to a list.
  void NumberRows(std::vector<int>& siblings) {
    for (size_t row = 0; row < siblings.size(); ++row)
      FNodes[siblings[row]].Row = static_cast<int>(row);
  }

  TDBTreeView& FTree;
  // Indexes, Children, FRoots and FByKey all hold positions in this vector, so its order must not
  // change between two Builds. Moving a node among its siblings changes only the lists.
  std::vector<TNode> FNodes;
  std::vector<int> FRoots;
  std::unordered_map<int64_t, int> FByKey;
};

QVariant TDBTreeView::TModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const TNode& node = FNodes[Node(index)];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return node.Text;
    case Qt::ToolTipRole:
      return node.Mark == TTreeNodeMark::None ? node.Text
                                              : node.Text + QLatin1Char('\n') + MarkText(node.Mark);
    case Qt::ForegroundRole:
      return node.Mark == TTreeNodeMark::None ? QVariant() : QVariant(QColor(Qt::red));
    case Qt::DecorationRole:
      return node.Mark == TTreeNodeMark::None
                 ? QVariant()
                 : QVariant(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    default:
      return {};
  }
}

// The steps depend on their order: BreakCycles starts from the roots that Attach found and moves
// nodes between lists, so rows can be numbered only after it. All of it happens inside the reset,
// after which old indexes and the view's expanded nodes are gone.
void TDBTreeView::TModel::Build(std::vector<TNode> nodes, int64_t rootValue) {
  beginResetModel();
  FNodes = std::move(nodes);
  FRoots.clear();
  FByKey.clear();
  Attach(rootValue);
  BreakCycles();
  NumberRows(FRoots);
  for (TNode& node : FNodes) NumberRows(node.Children);
  endResetModel();
}

void TDBTreeView::TModel::Attach(int64_t rootValue) {
  // A pass of its own, so that a child may come before its parent in the dataset. The first record
  // with a key owns it: of keys 1, 2, 2 the third node is marked Duplicate.
  for (int i = 0; i < Count(); ++i) {
    if (!FByKey.emplace(FNodes[i].Key, i).second) FNodes[i].Mark = TTreeNodeMark::Duplicate;
  }
  for (int i = 0; i < Count(); ++i) {
    TNode& node = FNodes[i];
    // The root value is tested first, so it means the top even if some record has that number as
    // its key.
    const int parent = node.ParentKey == rootValue ? -1 : Find(node.ParentKey);
    if (node.Mark == TTreeNodeMark::None && node.ParentKey != rootValue && parent < 0) {
      node.Mark = TTreeNodeMark::Orphan;
    }
    // Marked nodes go to the top, where the user can see them, instead of being dropped. A
    // duplicate gets no children, since Find leads to the first node with its key.
    if (node.Mark != TTreeNodeMark::None || parent < 0) {
      FRoots.push_back(i);
    } else {
      node.Parent = parent;
      // The parent may be the node itself or one of its descendants. Such nodes hang together but
      // are in no root's reach, and BreakCycles deals with them.
      FNodes[parent].Children.push_back(i);
    }
  }
}

// Cuts each cycle at one node and puts that node at the top. Say the parents of nodes 0, 1, 2 and
// 3 are 1, 2, 0 and 0. From 0 the walk goes 0, 1, 2 and meets 0 again, so 0 leaves the children of
// 1 and becomes a root marked Cycle. It then reaches 2 and 3, and through 2 also 1, so one cut is
// enough.
void TDBTreeView::TModel::BreakCycles() {
  // Whatever the top cannot reach lies on a cycle of parent links or below one.
  std::vector<char> reached(FNodes.size(), 0);
  std::vector<int> pending;
  // Uses a list of its own instead of recursion, so a very deep tree does not use up the call
  // stack.
  const auto reach = [&](int from) {
    pending.push_back(from);
    while (!pending.empty()) {
      const int node = pending.back();
      pending.pop_back();
      reached[node] = 1;
      for (int child : FNodes[node].Children) {
        if (!reached[child]) pending.push_back(child);
      }
    }
  };
  for (int root : FRoots) reach(root);
  // Storing the start and not just a flag lets all walks share the vector without clearing it
  // between them.
  std::vector<int> walk(FNodes.size(), -1);  // the start of the walk that met a node
  for (int start = 0; start < Count(); ++start) {
    if (reached[start]) continue;
    // Up the parent links until a node of this walk comes again: it is on the cycle.
    int node = start;
    // The climb cannot run off the top: an unreached node is no root, so it has a parent, and that
    // parent is unreached as well.
    while (walk[node] != start) {
      walk[node] = start;
      node = FNodes[node].Parent;
    }
    // Taken through Parent, so this must come before Parent is set to -1 below. For a node that is
    // its own parent, the list is its own Children.
    std::vector<int>& siblings = FNodes[FNodes[node].Parent].Children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), node));
    FNodes[node].Parent = -1;
    FNodes[node].Mark = TTreeNodeMark::Cycle;
    FRoots.push_back(node);
    // The start lies on the cycle or below it, so it is reached from here, and later starts in the
    // same group are skipped.
    reach(node);
  }
}

bool TDBTreeView::TModel::MoveBefore(int node, int sibling) {
  // Only siblings can change places. Two nodes at the top both have Parent -1 and count as
  // siblings.
  if (node == sibling || FNodes[node].Parent != FNodes[sibling].Parent) return false;
  const int parent = FNodes[node].Parent;
  const int from = FNodes[node].Row;
  const int to = FNodes[sibling].Row;
  const QModelIndex parentIndex = IndexOf(parent);
  // Must come before the lists change. Qt counts the target row as it was before the move and
  // refuses a move that changes nothing, so a node already just before its sibling gives false.
  if (!beginMoveRows(parentIndex, from, from, parentIndex, to)) return false;
  std::vector<int>& siblings = parent < 0 ? FRoots : FNodes[parent].Children;
  siblings.erase(siblings.begin() + from);
  // Taking the node out shifts later siblings up by one. In A B C D, moving A (0) before D (3)
  // inserts at 2 and gives B C A D; moving D (3) before B (1) inserts at 1 and gives A D B C.
  siblings.insert(siblings.begin() + (from < to ? to - 1 : to), node);
  NumberRows(siblings);
  endMoveRows();
  return true;
}

// --- The view --------------------------------------------------------------------------------

TDBTreeView::TDBTreeView(QWidget* parent)
    : QTreeView(parent), FDataLink(std::make_unique<TLink>(*this)), FModel(new TModel(*this)) {
  setModel(FModel);
  setHeaderHidden(true);
  // Lets the view measure one row instead of each, which counts in a large tree.
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Called for the edit triggers it sets, not just for the flag.
  SetReadOnly(false);
}

TDBTreeView::~TDBTreeView() {
  // Unhooks the link while the model and the view are still whole, so that no dataset event
  // reaches a tree being destroyed.
  FDataLink->SetDataSource(nullptr);
}

TDataSource* TDBTreeView::DataSource() const {
  return FDataLink->DataSource();
}

void TDBTreeView::SetDataSource(TDataSource* value) {
  FDataLink->SetDataSource(value);
  RefreshItems();
}

// Each field setter reads the whole dataset again, and the tree stays empty until all three names
// are found. Setting the fields before the data source avoids the repeated reads.
void TDBTreeView::SetKeyField(const std::string& value) {
  FKeyField = value;
  RefreshItems();
}

void TDBTreeView::SetParentField(const std::string& value) {
  FParentField = value;
  RefreshItems();
}

void TDBTreeView::SetDisplayField(const std::string& value) {
  FDisplayField = value;
  RefreshItems();
}

// Records whose parent is null are given this value too, so they stand at the top along with those
// that hold it.
void TDBTreeView::SetRootValue(int64_t value) {
  FRootValue = value;
  RefreshItems();
}

void TDBTreeView::SetReadOnly(bool value) {
  FReadOnly = value;
  setEditTriggers(value ? NoEditTriggers : DoubleClicked | EditKeyPressed);
}

TDataSet* TDBTreeView::DataSet() const {
  // Null also for a closed dataset, so a null test in the callers covers both cases.
  return FDataLink->Active() ? FDataLink->DataSet() : nullptr;
}

void TDBTreeView::RefreshItems() {
  // The reset loses the current node, so the selection has to be made again from the active
  // record.
  Rebuild();
  FollowDataSet();
}

void TDBTreeView::Rebuild() {
  // Reading moves the dataset, which can send events back here; they must not start a second read.
  if (FReading) return;
  TDataSet* dataSet = DataSet();
  TField* keyField = dataSet ? dataSet->FindField(FKeyField) : nullptr;
  TField* parentField = dataSet ? dataSet->FindField(FParentField) : nullptr;
  TField* textField = dataSet ? dataSet->FindField(FDisplayField) : nullptr;
  // Stays empty when the dataset is closed, a field is not found or a record is being edited, and
  // Build then clears the tree.
  std::vector<TModel::TNode> nodes;
  // A record being edited or inserted is read when it is posted.
  if (keyField && parentField && textField && dataSet->State() == dsBrowse) {
    QScopedValueRollback reading(FReading, true);
    // The loop below leaves the dataset at its end, so the place is kept to return to. Without
    // bookmarks it is empty and no return is made.
    const TBookmark position = dataSet->BookmarkAvailable() ? dataSet->GetBookmark() : TBookmark();
    dataSet->DisableControls();
    try {
      for (dataSet->First(); !dataSet->GetEOF(); dataSet->Next()) {
        TModel::TNode node;
        node.Key = keyField->AsLargeInt();
        node.ParentKey = parentField->IsNull() ? FRootValue : parentField->AsLargeInt();
        node.Text = FieldText(*textField);
        nodes.push_back(std::move(node));
      }
      if (!position.empty() && dataSet->BookmarkValid(position)) dataSet->GotoBookmark(position);
    } catch (...) {
      // Controls must be enabled again on this path too, or they would stay frozen. Build is not
      // reached, so the tree keeps its old nodes.
      dataSet->EnableControls();
      throw;
    }
    // FReading is still set here, so events sent on enabling do not cause another read.
    dataSet->EnableControls();
  }
  // A change of the current node during the reset must not be taken for the user's choice and sent
  // to the dataset.
  QScopedValueRollback syncing(FSyncing, true);
  FModel->Build(std::move(nodes), FRootValue);
}

// Compares just the active record with its node, so a scroll costs no read of the dataset. False
// means the tree must be rebuilt; true with titleOnly set means that only the text differs. The
// dataset must be open, which DataChanged checks.
bool TDBTreeView::ActiveRecordMatches(bool& titleOnly) const {
  titleOnly = false;
  TDataSet* dataSet = DataSet();
  TField* keyField = dataSet->FindField(FKeyField);
  TField* parentField = dataSet->FindField(FParentField);
  TField* textField = dataSet->FindField(FDisplayField);
  // With a field missing there is nothing to compare, and a rebuild would bring nothing.
  if (!keyField || !parentField || !textField) return true;
  if (dataSet->IsEmpty()) return FModel->Count() == 0;
  const int node = FModel->Find(keyField->AsLargeInt());
  if (node < 0) return false;
  const int64_t parentKey = parentField->IsNull() ? FRootValue : parentField->AsLargeInt();
  // A new parent moves the node, and possibly others' marks with it, so it calls for a full
  // rebuild.
  if (FModel->At(node).ParentKey != parentKey) return false;
  titleOnly = FModel->At(node).Text != FieldText(*textField);
  return true;
}

void TDBTreeView::DataChanged(bool records) {
  TDataSet* dataSet = DataSet();
  if (FReading || !dataSet || dataSet->State() != dsBrowse) return;
  bool titleOnly = false;
  // The dataset is asked for its count only when records may have come or gone. Otherwise the
  // tree's own count is used and the comparison below is met.
  const int count = records ? dataSet->GetRecordCount() : FModel->Count();
  if (count != FModel->Count() || !ActiveRecordMatches(titleOnly)) {
    Rebuild();
  } else if (titleOnly) {
    const int node = FModel->Find(dataSet->FindField(FKeyField)->AsLargeInt());
    // Changing the one node keeps the user's expanded branches, which a rebuild would close. So a
    // renamed record is patched here, while a deleted one, 9 records against 10 nodes, is not.
    FModel->At(node).Text = FieldText(*dataSet->FindField(FDisplayField));
    FModel->TextChanged(node);
  }
  FollowDataSet();
}

void TDBTreeView::FollowDataSet() {
  TDataSet* dataSet = DataSet();
  TField* keyField = dataSet ? dataSet->FindField(FKeyField) : nullptr;
  // An empty dataset or a key that has no node gives -1, hence an invalid index, and the selection
  // is cleared.
  const int node = keyField && !dataSet->IsEmpty() ? FModel->Find(keyField->AsLargeInt()) : -1;
  const QModelIndex index = FModel->IndexOf(node);
  // Also ends the round trip of a user's choice: the view is already on the node when the
  // dataset's scroll arrives, so Change is not sent twice.
  if (index == currentIndex()) return;
  QScopedValueRollback syncing(FSyncing, true);
  SelectIndex(index);
  // Sent here because currentChanged returns early while FSyncing is set.
  emit Change();
}

// Whether the dataset follows depends on the caller: with FSyncing set only the view moves,
// without it currentChanged also locates the record.
void TDBTreeView::SelectIndex(const QModelIndex& index) {
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) expand(up);
  setCurrentIndex(index);
  if (index.isValid()) scrollTo(index);
}

void TDBTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeView::currentChanged(current, previous);
  if (FSyncing || !current.isValid()) return;
  TDataSet* dataSet = DataSet();
  if (!dataSet) return;
  // Copied before Locate, whose events may rebuild the model and replace the nodes.
  const int64_t key = FModel->At(TModel::Node(current)).Key;
  RunReported([&] { dataSet->Locate(FKeyField, TVariant(key), {}); }, this);
  emit Change();
}

int TDBTreeView::NodeCount() const {
  return FModel->Count();
}

bool TDBTreeView::HasNode(int64_t key) const {
  return FModel->Find(key) >= 0;
}

QModelIndex TDBTreeView::IndexOfKey(int64_t key) const {
  return FModel->IndexOf(FModel->Find(key));
}

std::optional<int64_t> TDBTreeView::SelectedKey() const {
  const QModelIndex index = currentIndex();
  if (!index.isValid()) return std::nullopt;
  return FModel->At(TModel::Node(index)).Key;
}

bool TDBTreeView::SelectKey(int64_t key) {
  const QModelIndex index = IndexOfKey(key);
  if (!index.isValid()) return false;
  if (index == currentIndex()) {
    // Setting the same index again would not call currentChanged, so it is called directly to
    // bring the dataset back to the node.
    currentChanged(index, index);  // the dataset may have moved away
  } else {
    SelectIndex(index);
  }
  return true;
}

std::vector<int64_t> TDBTreeView::ChildKeys(std::optional<int64_t> parentKey) const {
  const int parent = parentKey ? FModel->Find(*parentKey) : -1;
  std::vector<int64_t> keys;
  // An unknown key must stop here: Siblings takes -1 as the top and would return the roots.
  if (parentKey && parent < 0) return keys;
  for (int child : FModel->Siblings(parent)) keys.push_back(FModel->At(child).Key);
  return keys;
}

// The parent as shown in the tree. A marked node stands at the top and gives nothing, even if its
// record names a parent.
std::optional<int64_t> TDBTreeView::ParentKey(int64_t key) const {
  const int node = FModel->Find(key);
  if (node < 0 || FModel->At(node).Parent < 0) return std::nullopt;
  return FModel->At(FModel->At(node).Parent).Key;
}

int TDBTreeView::SiblingIndex(int64_t key) const {
  const int node = FModel->Find(key);
  return node < 0 ? -1 : FModel->At(node).Row;
}

QString TDBTreeView::NodeText(int64_t key) const {
  const int node = FModel->Find(key);
  return node < 0 ? QString() : FModel->At(node).Text;
}

TTreeNodeMark TDBTreeView::NodeMark(int64_t key) const {
  const int node = FModel->Find(key);
  // An unknown key gives None as well, so HasNode is needed to tell it from a sound node.
  return node < 0 ? TTreeNodeMark::None : FModel->At(node).Mark;
}

// Changes the order in the tree only; the next rebuild brings back the dataset's order.
bool TDBTreeView::MoveBefore(int64_t key, int64_t siblingKey) {
  const int node = FModel->Find(key);
  const int sibling = FModel->Find(siblingKey);
  if (node < 0 || sibling < 0) return false;
  QScopedValueRollback syncing(FSyncing, true);
  return FModel->MoveBefore(node, sibling);
}

void TDBTreeView::EditSelected() {
  if (currentIndex().isValid()) edit(currentIndex());
}

bool TDBTreeView::DeleteSelected() {
  const std::optional<int64_t> key = SelectedKey();
  TDataSet* dataSet = DataSet();
  if (!key || !dataSet) return false;
  return RunReported(
      [&] {
        // Goes to the selected node's record first, since the active record may be another one. If
        // it is no longer there, nothing is deleted.
        if (dataSet->Locate(FKeyField, TVariant(*key), {})) dataSet->Delete();
      },
      this);
}

void TDBTreeView::Rename(int node, const QString& text) {
  TDataSet* dataSet = DataSet();
  // Leaving the editor with the text unchanged does not post.
  if (!dataSet || FModel->At(node).Text == text) return;
  // The key is kept, not the node number: events during Locate may rebuild the tree and number the
  // nodes anew.
  const int64_t key = FModel->At(node).Key;
  RunReported(
      [&] {
        if (!dataSet->Locate(FKeyField, TVariant(key), {})) return;
        // Events sent between Edit and Post are ignored, because DataChanged acts only in browse
        // state. The one after the post brings the new text into the node.
        dataSet->Edit();
        SetFieldText(*dataSet->FieldByName(FDisplayField), text);
        dataSet->Post();
      },
      this);
}

}  // namespace norvik
