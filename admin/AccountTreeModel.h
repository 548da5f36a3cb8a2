#pragma once
#include <QAbstractItemModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BulkUpdateModel.h"
#include "Records.h"

// What every node of the account tree carries; the node owns it.
struct TNodeDescription {
  int32_t ID = 0;
  std::string Name;
  TObjectType NodeType = otManager;
  int32_t OwnerID = 0;
  double Balance = 0;
  double BalanceIn = 0;
  double BalanceOut = 0;
  int32_t PackageID = 0;
  int32_t RTPLevelID = 0;
  bool Yourself = false;
  bool Enabled = false;
  bool Unlimit = false;
  TAdminShopsShift CurrentShift;
};

// One node of the account tree: the shown name, the image-list icon and the description.
class TAccountTreeNode {
 public:
  TAccountTreeNode* Parent = nullptr;
  std::vector<std::unique_ptr<TAccountTreeNode>> Children;
  QString Name;
  int ImageIndex = 0;
  std::unique_ptr<TNodeDescription> Description;
  // Position among the parent's children (or among the top-level nodes).
  int Row = 0;
};

// The account tree "Administrators / Shops": one text column, rows in the order they were added.
// The code fills it between BeginUpdate and EndUpdate; while an update is open the views see an
// empty tree, so a repaint or a selection change inside a request's wait never meets half-built
// or freed nodes. Lookups (FindNodeDescription, the node walk) always see the nodes as they are.
class TAccountTreeModel : public TBulkUpdateModel<QAbstractItemModel> {
 public:
  explicit TAccountTreeModel(QObject* aParent = nullptr);
  ~TAccountTreeModel() override;

  // Removes all nodes. Every call counts: a load compares ClearCount() before and after a wait to
  // learn that a disconnect emptied the tree meanwhile (its node pointers are gone then).
  void Clear();
  uint64_t ClearCount() const { return FClearCount; }

  // Appends a node under aParent (nullptr: a top-level node) and returns it.
  TAccountTreeNode* AddNode(TAccountTreeNode* aParent, const QString& aName, int aImageIndex,
                            std::unique_ptr<TNodeDescription> aDescription);

  int TopLevelCount() const { return int(FRoots.size()); }
  TAccountTreeNode* TopLevelNode(int aIndex) const;
  // Calls aVisit for every node in tree order (depth first, parents before children) until it
  // returns false.
  void ForEachNode(const std::function<bool(TAccountTreeNode*)>& aVisit) const;
  // The first description with that ID and type in tree order, or nullptr.
  TNodeDescription* FindNodeDescription(int32_t aID, TObjectType aType) const;
  // The first node with that ID and type in tree order, or nullptr.
  TAccountTreeNode* FindNode(int32_t aID, TObjectType aType) const;
  // The first shop node in tree order, or nullptr.
  TAccountTreeNode* FirstShopNode() const;
  // Changes a node's icon; outside an update only that row is repainted.
  void SetImageIndex(TAccountTreeNode* aNode, int aImageIndex);
  int NodeCount() const;

  QModelIndex IndexOf(const TAccountTreeNode* aNode) const;
  TAccountTreeNode* NodeOf(const QModelIndex& aIndex) const;

  // Maps an image-list index to the node's decoration (the window installs the console's image
  // list, its icons wrapped in a QVariant: the model itself needs no Gui types).
  void SetIconProvider(std::function<QVariant(int)> aProvider) { FIconProvider = std::move(aProvider); }

  QModelIndex index(int aRow, int aColumn, const QModelIndex& aParent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& aChild) const override;
  int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& aParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
  QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& aIndex) const override;

 private:
  std::vector<std::unique_ptr<TAccountTreeNode>> FRoots;
  uint64_t FClearCount = 0;
  std::function<QVariant(int)> FIconProvider;
};
