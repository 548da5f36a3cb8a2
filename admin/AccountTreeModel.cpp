/*
 * Holds the account tree as owned nodes: FRoots owns the top-level nodes, and each node owns its
 * Children. It exposes the tree to Qt views as a one-column model. Each QModelIndex carries its
 * node pointer and the node's Row, and parent() follows the Parent link. Outside a bulk update,
 * AddNode and SetImageIndex notify views directly; while IsHidden, the view-facing methods report
 * an empty tree. ForEachNode, FindNode and the other lookups walk FRoots directly, so they see the
 * nodes even during an update.
 */
#include "AccountTreeModel.h"

#include <QCoreApplication>

TAccountTreeModel::TAccountTreeModel(QObject* aParent) : TBulkUpdateModel(aParent) {}

TAccountTreeModel::~TAccountTreeModel() = default;

// The counter rises even when the tree is already empty, so a loader comparing ClearCount sees
// every call.
void TAccountTreeModel::Clear() {
  ++FClearCount;
  ResetRows([this] { FRoots.clear(); });
}

// Row is the sibling count before the append, so rows run 0..n-1 in the order nodes are added; for
// example, a parent's third child gets Row 2. No method here removes a single node, so Row keeps
// matching the node's position in its vector.
TAccountTreeNode* TAccountTreeModel::AddNode(TAccountTreeNode* aParent, const QString& aName, int aImageIndex,
                                             std::unique_ptr<TNodeDescription> aDescription) {
  auto node = std::make_unique<TAccountTreeNode>();
  node->Parent = aParent;
  node->Name = aName;
  node->ImageIndex = aImageIndex;
  node->Description = std::move(aDescription);
  auto& siblings = aParent ? aParent->Children : FRoots;
  node->Row = int(siblings.size());
  // Inside an update no insert signals are sent, because views are shown no rows then.
  const bool signal = !IsUpdating();
  if (signal) beginInsertRows(aParent ? IndexOf(aParent) : QModelIndex(), node->Row, node->Row);
  siblings.push_back(std::move(node));
  if (signal) endInsertRows();
  return siblings.back().get();
}

TAccountTreeNode* TAccountTreeModel::TopLevelNode(int aIndex) const {
  return aIndex >= 0 && aIndex < int(FRoots.size()) ? FRoots[aIndex].get() : nullptr;
}

namespace {
// Visits in preorder, depth first. A false from the visitor, or from any nested call, is passed
// straight up, so the whole walk stops at once.
bool Walk(const std::vector<std::unique_ptr<TAccountTreeNode>>& aNodes,
          const std::function<bool(TAccountTreeNode*)>& aVisit) {
  for (const auto& node : aNodes) {
    if (!aVisit(node.get()) || !Walk(node->Children, aVisit)) return false;
  }
  return true;
}
}  // namespace

void TAccountTreeModel::ForEachNode(const std::function<bool(TAccountTreeNode*)>& aVisit) const {
  Walk(FRoots, aVisit);
}

// Nodes without a description are skipped. The visitor returns false as soon as a match is found,
// so the first match in tree order is returned.
TAccountTreeNode* TAccountTreeModel::FindNode(int32_t aID, TObjectType aType) const {
  TAccountTreeNode* found = nullptr;
  ForEachNode([&](TAccountTreeNode* aNode) {
    const auto* d = aNode->Description.get();
    if (d && d->ID == aID && d->NodeType == aType) found = aNode;
    return found == nullptr;
  });
  return found;
}

TNodeDescription* TAccountTreeModel::FindNodeDescription(int32_t aID, TObjectType aType) const {
  TAccountTreeNode* node = FindNode(aID, aType);
  return node ? node->Description.get() : nullptr;
}

void TAccountTreeModel::SetImageIndex(TAccountTreeNode* aNode, int aImageIndex) {
  if (!aNode || aNode->ImageIndex == aImageIndex) return;
  aNode->ImageIndex = aImageIndex;
  if (IsUpdating()) return;
  const QModelIndex index = IndexOf(aNode);
  emit dataChanged(index, index, {Qt::DecorationRole});
}

// A shop is recognised only by its description's NodeType; nodes without a description are
// skipped.
TAccountTreeNode* TAccountTreeModel::FirstShopNode() const {
  TAccountTreeNode* found = nullptr;
  ForEachNode([&](TAccountTreeNode* aNode) {
    if (aNode->Description && aNode->Description->NodeType == otShop) found = aNode;
    return found == nullptr;
  });
  return found;
}

// Every node is counted, including any without a description.
int TAccountTreeModel::NodeCount() const {
  int count = 0;
  ForEachNode([&](TAccountTreeNode*) { return ++count, true; });
  return count;
}

// While hidden, no view or caller gets an index pointing into the tree.
QModelIndex TAccountTreeModel::IndexOf(const TAccountTreeNode* aNode) const {
  if (!aNode || IsHidden()) return {};
  return createIndex(aNode->Row, 0, const_cast<TAccountTreeNode*>(aNode));
}

// An index from another model, or any index while hidden, gives nullptr.
TAccountTreeNode* TAccountTreeModel::NodeOf(const QModelIndex& aIndex) const {
  if (!aIndex.isValid() || aIndex.model() != this || IsHidden()) return nullptr;
  return static_cast<TAccountTreeNode*>(aIndex.internalPointer());
}

// Only column 0 exists. Negative rows and rows past the sibling count give an invalid index.
QModelIndex TAccountTreeModel::index(int aRow, int aColumn, const QModelIndex& aParent) const {
  if (IsHidden() || aColumn != 0 || aRow < 0) return {};
  const auto& siblings = aParent.isValid() ? NodeOf(aParent)->Children : FRoots;
  if (aRow >= int(siblings.size())) return {};
  return createIndex(aRow, 0, siblings[aRow].get());
}

// The parent's index is built from the Row stored in the parent node, so top-level nodes have an
// invalid parent.
QModelIndex TAccountTreeModel::parent(const QModelIndex& aChild) const {
  TAccountTreeNode* node = NodeOf(aChild);
  if (!node || !node->Parent) return {};
  return createIndex(node->Parent->Row, 0, node->Parent);
}

// Only column 0 has children; other columns report none.
int TAccountTreeModel::rowCount(const QModelIndex& aParent) const {
  if (IsHidden()) return 0;
  if (!aParent.isValid()) return int(FRoots.size());
  if (aParent.column() != 0) return 0;
  return int(NodeOf(aParent)->Children.size());
}

int TAccountTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TAccountTreeModel::data(const QModelIndex& aIndex, int aRole) const {
  const TAccountTreeNode* node = NodeOf(aIndex);
  if (!node) return {};
  if (aRole == Qt::DisplayRole) return node->Name;
  // Without an installed provider, nodes have no icon.
  if (aRole == Qt::DecorationRole && FIconProvider) return FIconProvider(node->ImageIndex);
  return {};
}

QVariant TAccountTreeModel::headerData(int aSection, Qt::Orientation aOrientation, int aRole) const {
  if (aOrientation == Qt::Horizontal && aSection == 0 && aRole == Qt::DisplayRole)
    return QCoreApplication::translate("Columns", "Administrators / Shops");
  return {};
}

Qt::ItemFlags TAccountTreeModel::flags(const QModelIndex& aIndex) const {
  if (!NodeOf(aIndex)) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
