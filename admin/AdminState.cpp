/*
 * Keeps the console's state: the account tree, the players and settings grids, and per-shop player
 * and cashier maps. It also holds the package and RTP-level lists, and nodeDescriptionPtr, which
 * points into a tree node's description. LoadManagerTree rebuilds the tree from the server and
 * reselects a node; LoadShopData refills the maps; FillShopLists copies the current shop's entries
 * into the grids; pushes patch descriptions and rows in place. Pushes and disconnects can be
 * handled while a request waits, so the tree load compares ClearCount after each wait and stops if
 * the tree was emptied. LoadAll runs these steps in that order.
 */
#include "AdminState.h"

#include <set>
#include <utility>

#include "Commands.h"
#include "DebugOutput.h"
#include "Exception.h"
#include "NumberFormat.h"
#include "Serializer.h"

namespace {

// Set when a disconnect emptied the tree while the load waited for an answer: the load's node
// pointers are gone, so it stops and restores nothing.
class ETreeCleared : public Exception {
 public:
  ETreeCleared() : Exception("The account tree was emptied while it was loading") {}
};

// Only ID, name, owner, balance and Yourself are set; shop fields keep their defaults.
std::unique_ptr<TNodeDescription> ManagerDescription(const TAdminManagerTreeInfo& aRow, bool aYourself) {
  auto d = std::make_unique<TNodeDescription>();
  d->ID = aRow.ManagerID;
  d->Name = aRow.ManagerName;
  d->NodeType = otManager;
  d->OwnerID = aRow.ManagerOwner;
  d->Balance = aRow.ManagerBalance;
  d->Yourself = aYourself;
  return d;
}

std::unique_ptr<TNodeDescription> ShopDescription(const TAdminManagerTreeInfo& aRow) {
  auto d = std::make_unique<TNodeDescription>();
  d->ID = aRow.ShopID;
  d->Name = aRow.ShopName;
  d->NodeType = otShop;
  d->OwnerID = aRow.ShopOwner;
  d->Balance = aRow.ShopBalance;
  d->BalanceIn = aRow.ShopBalanceIn;
  d->BalanceOut = aRow.ShopBalanceOut;
  d->PackageID = aRow.ShopPackage;
  d->RTPLevelID = aRow.ShopRTPLevel;
  d->Enabled = aRow.ShopEnabled;
  d->Unlimit = aRow.ShopUnlimit;
  return d;
}

}  // namespace

// PlayerID -1 means that no player row is focused.
TAdminState::TAdminState() { FocusedPlayerInfo.PlayerID = -1; }

// The serialized connection record, used as the whole body of requests that need nothing but the
// token.
TBytes TAdminState::TokenBytes() const { return TSerializer::ToBytes(Session.Connection()); }

// The ID, type and owner are copied before Clear frees the description they come from.
void TAdminState::LoadManagerTree() {
  int32_t rememberedID = -1;
  TObjectType rememberedType = otShop;
  int32_t rememberedOwner = -1;
  if (nodeDescriptionPtr) {
    rememberedID = nodeDescriptionPtr->ID;
    rememberedType = nodeDescriptionPtr->NodeType;
    rememberedOwner = nodeDescriptionPtr->OwnerID;
  }
  // The nodes the user had expanded, by ID and type: the rebuilt tree shows them expanded again.
  std::set<std::pair<int32_t, TObjectType>> expanded;
  if (IsNodeExpanded)
    Tree.ForEachNode([&](TAccountTreeNode* aNode) {
      if (aNode->Description && IsNodeExpanded(aNode))
        expanded.emplace(aNode->Description->ID, aNode->Description->NodeType);
      return true;
    });
  // Clearing the tree frees the descriptions: no current node until a node is selected again.
  nodeDescriptionPtr = nullptr;

  // The generation is read after this method's own Clear, so only a clear made elsewhere during an
  // Exec wait, such as Disconnected, changes it.
  Tree.BeginUpdate();
  std::map<int32_t, TAccountTreeNode*> managers;
  std::map<int32_t, TAccountTreeNode*> shops;
  Tree.Clear();
  const uint64_t generation = Tree.ClearCount();
  auto checkNotCleared = [&] {
    if (Tree.ClearCount() != generation) throw ETreeCleared();
  };

  bool abandoned = false;
  try {
    const TBytes answer = Exec(cmdGetManagerTree, TokenBytes());
    checkNotCleared();
    const auto tree = TSerializer::FromBytes<TAdminManagerTree>(answer);
    if (!tree.Items.empty()) FormatSettings().DecimalSeparator = QChar(' ');

    int32_t lastTopLevelManagerID = -1;
    TAccountTreeNode* rowManagerNode = nullptr;
    // Example: rows (M1, OwnerID 0, shop 5), (M1, OwnerID 0, shop 6), (M2, OwnerID 1, shop 7),
    // where 0 is unknown. Row 1 creates top-level M1 with shop 5. Row 2 finds no known owner and
    // the same ManagerID as the last top-level manager, so it keeps the previous row's manager
    // node and adds shop 6 there. Row 3 finds owner 1 known, adds M2 under M1 and puts shop 7
    // under M2.
    for (const TAdminManagerTreeInfo& row : tree.Items) {
      if (auto owner = managers.find(row.OwnerID); owner != managers.end()) {
        if (auto manager = managers.find(row.ManagerID); manager != managers.end()) {
          rowManagerNode = manager->second;
        } else {
          rowManagerNode =
              Tree.AddNode(owner->second, QString::fromStdString(row.ManagerName), 0, ManagerDescription(row, false));
          managers.emplace(row.ManagerID, rowManagerNode);
        }
      } else if (row.ManagerID != lastTopLevelManagerID) {
        TAccountTreeNode* node =
            Tree.AddNode(nullptr, QString::fromStdString(row.ManagerName), 0, ManagerDescription(row, true));
        // The map takes a manager once: a second top-level node for a known manager stops the walk
        // (the node itself stays).
        if (!managers.emplace(row.ManagerID, node).second) throw Exception("Duplicates not allowed");
        rowManagerNode = node;
        lastTopLevelManagerID = row.ManagerID;
      }

      // A shop is added once, by its first row. It needs ID > 0 and a manager node to hang under.
      // Each new shop costs its own current-shift request, followed by another clear check.
      if (row.ShopID > 0 && !shops.count(row.ShopID) && rowManagerNode) {
        TAccountTreeNode* shop = Tree.AddNode(rowManagerNode, QString::fromStdString(row.ShopName),
                                              row.ShopEnabled ? 1 : 2, ShopDescription(row));
        TCurShiftReq request;
        request.fConnection = Session.Connection();
        request.ShopID = row.ShopID;
        const TBytes shift = Exec(cmdGetCurrentShift, TSerializer::ToBytes(request));
        checkNotCleared();
        // Every shop decodes into a record of its own; an empty answer leaves an empty shift.
        if (!shift.empty()) shop->Description->CurrentShift = TSerializer::FromBytes<TAdminShopsShift>(shift);
        shops.emplace(row.ShopID, shop);
      }
    }
  } catch (const std::exception& e) {
    DebugOutput(std::string("Get Manager Tree Error: ") + e.what());
    abandoned = Tree.ClearCount() != generation;
  }
  // Runs after a failure too, so the update is always closed.
  Tree.EndUpdate();
  if (abandoned) return;

  // Expansion comes back by ID and type, so nodes that are new since the last load stay collapsed.
  if (OnExpandNode)
    Tree.ForEachNode([&](TAccountTreeNode* aNode) {
      if (aNode->Description && expanded.count({aNode->Description->ID, aNode->Description->NodeType}))
        OnExpandNode(aNode);
      return true;
    });
  TAccountTreeNode* selected = nullptr;
  // With nothing selected before, the first shop is chosen and the first top-level node is
  // expanded.
  if (rememberedID == -1) {
    selected = Tree.FirstShopNode();
    if (TAccountTreeNode* first = Tree.TopLevelNode(0); first && OnExpandNode) OnExpandNode(first);
  } else {
    // The maps hold only nodes created in this load, so a remembered node that was not rebuilt is
    // not found.
    const auto& map = rememberedType == otManager ? managers : shops;
    // A node that is gone (deleted, or moved out of reach) gives way to its owner, where the user
    // was working; without one, to the first top-level node.
    if (const auto it = map.find(rememberedID); it != map.end())
      selected = it->second;
    else if (const auto owner = managers.find(rememberedOwner); owner != managers.end())
      selected = owner->second;
    else
      selected = Tree.TopLevelNode(0);
  }
  // nodeDescriptionPtr was reset above, so it is non-null after this only if the selection handler
  // set it.
  if (selected && OnSelectNode) OnSelectNode(selected);
  if (!nodeDescriptionPtr) {
    // Nothing to show (the answer failed or was empty): no tab may act for the node selected before.
    ClearCurrentNode();
    if (OnNoCurrentNode) OnNoCurrentNode();
  }
}

// The maps are emptied first. A failure stops the remaining requests, which run in a fixed order:
// players, cashiers, packages, RTP levels. The maps then stay partly filled, and Packages and
// RTPLevels keep their old values if their requests were not reached.
void TAdminState::LoadShopData() {
  PlayersStatus.clear();
  ShopCashiers.clear();
  try {
    const TBytes token = TokenBytes();
    const auto players = TSerializer::FromBytes<TAdminPlayersInfos>(Exec(cmdGetPlayersInfo, token));
    // Players are grouped by ShopID, so a shop without players has no map entry.
    for (const TAdminPlayersInfo& player : players.Items) PlayersStatus[player.ShopID].Items.push_back(player);
    const auto cashiers = TSerializer::FromBytes<TAdminCashierInfos>(Exec(cmdGetCashiers, token));
    for (const TAdminCashierInfo& cashier : cashiers.Items) ShopCashiers[cashier.ShopID].Items.push_back(cashier);
    Packages = TSerializer::FromBytes<TAdminPackageInfos>(Exec(cmdGetPackages, token)).Items;
    RTPLevels = TSerializer::FromBytes<TAdminRTPLavelInfos>(Exec(cmdGetRTPLevels, token)).Items;
  } catch (const std::exception& e) {
    DebugOutput(std::string("Get Player Infos Error: ") + e.what());
  }
}

// The lists are filled only when the reselected node is a shop.
void TAdminState::LoadAll() {
  LoadManagerTree();
  LoadShopData();
  if (CurrentShopID() != -1) FillShopLists();
}

int32_t TAdminState::CurrentShopID() const {
  return nodeDescriptionPtr && nodeDescriptionPtr->NodeType == otShop ? nodeDescriptionPtr->ID : -1;
}

// The Players grid gets one row per player. The settings grid lists those players first and then
// appends the cashiers; for example, 3 players and 2 cashiers give settings rows 0–2 for players
// and 3–4 for cashiers.
void TAdminState::FillShopLists() {
  // The lists of a shop only: a manager's ID is no key of the shop maps, and its settings row
  // must stay.
  const int32_t shopID = CurrentShopID();
  if (shopID == -1) return;
  // The updates are closed in the reverse order they were opened.
  Players.BeginUpdate();
  SettingsFiles.BeginUpdate();
  Players.Clear();
  SettingsFiles.Clear();
  if (auto players = PlayersStatus.find(shopID); players != PlayersStatus.end()) {
    const auto& items = players->second.Items;
    Players.SetRowCount(int(items.size()));
    SettingsFiles.SetRowCount(int(items.size()));
    for (int i = 0; i < int(items.size()); ++i) {
      Players.FillPlayerRow(i, items[i]);
      SettingsFiles.FillRow(i, items[i].PlayerID, otPlayer, QString::fromStdString(items[i].AccountLogin));
    }
  }
  if (auto cashiers = ShopCashiers.find(shopID); cashiers != ShopCashiers.end()) {
    const auto& items = cashiers->second.Items;
    const int n = SettingsFiles.RowCount();
    SettingsFiles.SetRowCount(n + int(items.size()));
    for (int j = 0; j < int(items.size()); ++j)
      SettingsFiles.FillRow(n + j, items[j].ID, otCashier, QString::fromStdString(items[j].Name));
  }
  SettingsFiles.EndUpdate();
  Players.EndUpdate();
}

// Nothing changes without a current node.
void TAdminState::FillMainTab() {
  if (!nodeDescriptionPtr) return;
  MainTab = MainTabTexts(*nodeDescriptionPtr);
  MainTabFilled = HasCurrentShift(*nodeDescriptionPtr);
  NoLimitTransactions.Fill(nodeDescriptionPtr->CurrentShift.Transactions);
  if (OnMainTabChanged) OnMainTabChanged();
}

void TAdminState::ClearMainTab() {
  MainTab = TMainTabTexts();
  MainTabFilled = false;
  NoLimitTransactions.Clear();
  if (OnMainTabChanged) OnMainTabChanged();
}

// The settings grid is emptied even when there is no node. A null node, or one without a
// description, returns nullopt and leaves nodeDescriptionPtr as it was. DeleteEnabled is false for
// the signed-in manager; a manager gets a single settings row for itself.
std::optional<TAdminState::TSelection> TAdminState::ApplySelection(TAccountTreeNode* aNode) {
  SettingsFiles.Clear();
  if (!aNode || !aNode->Description) return std::nullopt;
  nodeDescriptionPtr = aNode->Description.get();
  TSelection selection;
  selection.DeleteEnabled = !nodeDescriptionPtr->Yourself;
  if (nodeDescriptionPtr->NodeType == otManager) {
    SettingsFiles.BeginUpdate();
    SettingsFiles.SetRowCount(1);
    SettingsFiles.FillRow(0, nodeDescriptionPtr->ID, otManager, QString::fromStdString(nodeDescriptionPtr->Name));
    SettingsFiles.EndUpdate();
  } else if (nodeDescriptionPtr->NodeType == otShop) {
    selection.Shop = true;
    FillShopLists();
    // Every shop has its totals and a current shift, limited or not: the Main tab shows them (or
    // says that no shift came), never what the shop selected before showed.
    FillMainTab();
  }
  return selection;
}

// The focus is reset first, so an out-of-range row leaves PlayerID -1. ShopID comes from the
// current node and is 0 when there is none.
bool TAdminState::FocusPlayerRow(int aRow) {
  FocusedPlayerInfo = TAdminPlayersInfo();
  FocusedPlayerInfo.PlayerID = -1;
  if (aRow < 0 || aRow >= Players.RowCount()) return false;
  FocusedPlayerInfo.PlayerID = Players.PlayerID(aRow);
  FocusedPlayerInfo.ShopID = nodeDescriptionPtr ? nodeDescriptionPtr->ID : 0;
  FocusedPlayerInfo.AccountLogin = Players.Value(aRow, TPlayersModel::colName).toString().toStdString();
  return true;
}

// Unlike Disconnected, this also empties the Main tab.
void TAdminState::ClearCurrentNode() {
  nodeDescriptionPtr = nullptr;
  Players.Clear();
  SettingsFiles.Clear();
  ClearMainTab();
}

// Tree.Clear raises ClearCount, which is how a LoadManagerTree still waiting for an answer learns
// that its node pointers are gone.
void TAdminState::Disconnected() {
  // The "Main" tab keeps the last figures until a node is selected again.
  nodeDescriptionPtr = nullptr;
  Tree.Clear();
  Players.Clear();
  SettingsFiles.Clear();
  PlayersStatus.clear();
  ShopCashiers.clear();
  Packages.clear();
  RTPLevels.clear();
}

// Always answers with empty bytes. An unknown command is logged with an empty handler name. Each
// Push method also catches its own errors.
TBytes TAdminState::HandleCommand(int32_t aCmd, const TBytes& aData) {
  std::string handler;
  try {
    switch (aCmd) {
      case cmdPushPlayerInfo:
        handler = "PushPlayerInfo";
        PushPlayerInfo(aData);
        break;
      case cmdPushShopInfo:
        handler = "PushShopInfo";
        PushShopInfo(aData);
        break;
      case cmdPushManagerInfo:
        handler = "PushManagerInfo";
        PushManagerInfo(aData);
        break;
      default:
        throw Exception("Unknown command " + std::to_string(aCmd));
    }
  } catch (const std::exception& e) {
    DebugOutput("FAILED: " + handler + " - " + e.what());
  }
  return {};
}

// Only players that are already known are updated: the first match in the shop's cached list, and
// the grid row if that shop is current. A new player is not added.
void TAdminState::PushPlayerInfo(const TBytes& aData) {
  try {
    TAdminPlayersInfo player;
    player.PlayerID = -1;  // stays -1 when the push carried no record
    TSerializer::FromBytes(aData, player);
    if (player.PlayerID == -1) return;
    if (auto shop = PlayersStatus.find(player.ShopID); shop != PlayersStatus.end()) {
      for (TAdminPlayersInfo& item : shop->second.Items)
        if (item.PlayerID == player.PlayerID) {
          item = player;
          break;
        }
    }
    if (CurrentShopID() == player.ShopID) {
      const int row = Players.FindPlayerRow(player.PlayerID);
      if (row >= 0) Players.FillPlayerRow(row, player);
    }
  } catch (const std::exception& e) {
    DebugOutput(std::string("PushPlayerInfo Handle error: ") + e.what());
  }
}

// The first shop node with that ID is patched. Icon 1 marks an enabled shop and icon 2 a disabled
// one, as in LoadManagerTree. The Main tab is refreshed only when this shop is the current node.
void TAdminState::PushShopInfo(const TBytes& aData) {
  try {
    const auto shop = TSerializer::FromBytes<TAdminShopsInfo>(aData);
    TAccountTreeNode* node = Tree.FindNode(shop.ShopID, otShop);
    if (!node) return;
    TNodeDescription* d = node->Description.get();
    d->Enabled = shop.Enabled;
    d->Balance = shop.Balance;
    d->BalanceIn = shop.BalanceIn;
    d->BalanceOut = shop.BalanceOut;
    d->CurrentShift = shop.CurrentShift;
    // The tree row shows whether the shop is enabled; its name and Unlimit stay.
    Tree.SetImageIndex(node, d->Enabled ? 1 : 2);
    if (d == nodeDescriptionPtr) FillMainTab();
  } catch (const std::exception& e) {
    DebugOutput(std::string("PushShopInfoHandler Handle error: ") + e.what());
  }
}

// An unknown manager ID is ignored.
void TAdminState::PushManagerInfo(const TBytes& aData) {
  try {
    const auto manager = TSerializer::FromBytes<TAdminManagersInfo>(aData);
    TNodeDescription* d = FindNodeDescription(manager.ManagerID, otManager);
    if (!d) return;
    d->Balance = manager.Balance;  // no control shows it
  } catch (const std::exception& e) {
    DebugOutput(e.what());
  }
}
