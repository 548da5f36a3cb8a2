#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AccountTreeModel.h"
#include "CommandExec.h"
#include "ConsoleSession.h"
#include "MainTab.h"
#include "PlayersModel.h"
#include "Records.h"
#include "SettingsFilesModel.h"

// The manager console without its widgets: the account tree and the lists as models, the data
// loaded for the shops, the current node and the rules that fill and update them. The window
// maps its events to these calls and the hooks below to its controls.
class TAdminState {
 public:
  TAdminState();

  // The signed-in session: the token every request carries, the ping and the restore.
  TConsoleSession Session;
  // Sends a request and waits for its answer (the link's ExecCommand with the result awaited).
  TCommandExec Exec;

  TAccountTreeModel Tree;                  // tvManagerAccounts
  TPlayersModel Players;                   // cxPlayers
  TSettingsFilesModel SettingsFiles;       // cxSettingsFiles
  TTransactionsModel NoLimitTransactions;  // cxNoLimitTransactions
  TMainTabTexts MainTab;                   // the value labels of the "Main" tab and its note
  bool MainTabFilled = false;              // MainTab shows a shop's current shift ("Close Shift" applies)

  // The node last selected in the tree; none after creation, while the tree is being rebuilt
  // and after a disconnect.
  TNodeDescription* nodeDescriptionPtr = nullptr;
  std::map<int32_t, TAdminPlayersInfos> PlayersStatus;
  std::map<int32_t, TAdminCashierInfos> ShopCashiers;
  std::vector<TAdminPackageInfo> Packages;
  std::vector<TAdminRTPLavelInfo> RTPLevels;
  TAdminPlayersInfo FocusedPlayerInfo;  // PlayerID -1 while no player row is focused

  // Hooks to the window. OnSelectNode selects a node in the tree, which runs the selection
  // handler; OnExpandNode expands a node by one level; OnNoCurrentNode says that a tree load
  // ended without a node to select (failed or empty), so the window shows no node's tabs;
  // OnMainTabChanged shows MainTab again. IsNodeExpanded tells whether the view shows a node's
  // children: a tree reload expands the same managers and shops again.
  std::function<void(TAccountTreeNode*)> OnSelectNode;
  std::function<void(TAccountTreeNode*)> OnExpandNode;
  std::function<bool(TAccountTreeNode*)> IsNodeExpanded;
  std::function<void()> OnNoCurrentNode;
  std::function<void()> OnMainTabChanged;

  // Rebuilds the tree from cmdGetManagerTree (one cmdGetCurrentShift per new shop), expands the
  // nodes that were expanded and restores the selection (a node that is gone gives way to its
  // owner's node); errors go to the debugger output as "Get Manager Tree Error: ".
  void LoadManagerTree();
  // Reloads players, cashiers, packages and RTP levels; errors: "Get Player Infos Error: ".
  void LoadShopData();
  // What the window does when shown and after a reconnect: the tree, the shop data, and then the
  // current shop's lists again, so they show the data just loaded.
  void LoadAll();

  TNodeDescription* FindNodeDescription(int32_t aID, TObjectType aType) const {
    return Tree.FindNodeDescription(aID, aType);
  }
  // The current shop's ID, or -1 when the current node is not a shop.
  int32_t CurrentShopID() const;

  // The players list and the settings-file list of the current shop, from the two maps.
  void FillShopLists();
  // The "Main" tab for the current shop, whatever its limit: its totals and current shift, or,
  // when the server sent no current shift, a note saying so. ClearMainTab empties it.
  void FillMainTab();
  void ClearMainTab();

  // The state's part of the selection handler for a single selected node: empties the
  // settings-file list, makes the node current and fills its lists. Returns nothing when the
  // node carries no description.
  struct TSelection {
    bool Shop = false;           // show all five tabs, not only "Settings"
    bool DeleteEnabled = false;  // the node is not the signed-in manager's own
  };
  std::optional<TSelection> ApplySelection(TAccountTreeNode* aNode);

  // The players list's focused row changed (-1: none). Returns whether a player is focused.
  bool FocusPlayerRow(int aRow);

  // No current node: empty players and settings lists, an empty "Main" tab.
  void ClearCurrentNode();
  // The link was lost: no current node, no tree, no shop data, empty players and settings lists.
  void Disconnected();

  // The handle-command dispatcher: applies a pushed record and always answers empty. A push
  // refreshes only what it changes: a player's row, a shop's tree icon, the current shop's
  // "Main" tab; the lists of the current node and what the user loaded stay as they are.
  TBytes HandleCommand(int32_t aCmd, const TBytes& aData);
  void PushPlayerInfo(const TBytes& aData);
  void PushShopInfo(const TBytes& aData);
  void PushManagerInfo(const TBytes& aData);

 private:
  TBytes TokenBytes() const;
};
