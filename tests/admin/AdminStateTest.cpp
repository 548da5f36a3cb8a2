// The manager console's state without its widgets: what it holds after loads, pushes and
// disconnects (tree rows, current node, Main tab figures, lists and the loaded shop data).
// Linked without Widgets or Gui: the state and its models need Qt Core only.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AdminState.h"
#include "AdminTestSupport.h"
#include "NumberFormat.h"

namespace {

// What a view of the state shows and what the state has loaded, as plain values.
struct TSnapshot {
  std::vector<std::string> Tree;  // "name balance" per node in tree order
  std::string Current;            // the current node's name; empty: none
  std::string TotalInOut;         // the Main tab's "Total In / Out"
  std::vector<std::string> Players;
  std::vector<std::string> SettingsFiles;
  std::vector<std::string> Loaded;  // "shop:login" of the players loaded for every shop
  // Cashiers is summed over all shops' cashier lists. Packages and RTPLevels are the sizes of
  // those lists.
  size_t Cashiers = 0, Packages = 0, RTPLevels = 0;

  // The defaulted comparison lets EXPECT_EQ compare every field. PrintTo, found by
  // argument-dependent lookup, makes a failure print the whole snapshot.
  bool operator==(const TSnapshot&) const = default;
};

void PrintTo(const TSnapshot& a, std::ostream* aOut) {
  auto list = [&](const char* aName, const std::vector<std::string>& aItems) {
    *aOut << aName << "={";
    for (const auto& item : aItems) *aOut << "'" << item << "' ";
    *aOut << "} ";
  };
  list("Tree", a.Tree);
  *aOut << "Current='" << a.Current << "' TotalInOut='" << a.TotalInOut << "' ";
  list("Players", a.Players);
  list("SettingsFiles", a.SettingsFiles);
  list("Loaded", a.Loaded);
  *aOut << "Cashiers=" << a.Cashiers << " Packages=" << a.Packages << " RTPLevels=" << a.RTPLevels;
}

// The state as the window drives it: a scripted server behind Exec, and a "view" whose selection
// is the node the state selects (the selection handler applies it).
class TStateRig {
 public:
  TStateRig() {
    // FormatSettings is shared by the whole process. A load with rows changes the decimal
    // separator, so every rig starts again from "." and ",", which Loaded's "1,000" depends on.
    FormatSettings() = TFormatSettings{QChar('.'), QChar(',')};
    // Through TreeRow's multiples these rows give the balances in Loaded(): Boss 10, Shop A 1000,
    // Sub 20 and Shop B 2000.
    Server.Answer(cmdGetManagerTree, Tree({TreeRow(0, 1, "Boss", 10, "Shop A"), TreeRow(1, 2, "Sub", 20, "Shop B")}));
    Server.AnswerEmpty(cmdGetCurrentShift);
    // Players of both shops come in one answer. The state splits them by shop, which gives
    // "10:alice", "10:bob" and "20:carol".
    Server.Answer(cmdGetPlayersInfo,
                  TAdminPlayersInfos{{Player(100, 10, "alice"), Player(200, 20, "carol"), Player(101, 10, "bob")}});
    Server.Answer(cmdGetCashiers, TAdminCashierInfos{{TAdminCashierInfo{7, 10, "desk"}}});
    Server.Answer(cmdGetPackages, TAdminPackageInfos{{TAdminPackageInfo{1, "Basic", "d"}}});
    Server.Answer(cmdGetRTPLevels, TAdminRTPLavelInfos{{TAdminRTPLavelInfo{2, "95%", "d"}}});
    State.Session.SignIn("token-1");
    State.Exec = Server.Exec();
    // Applies a selection at once, as a view's selection handler would. Without this, a node that
    // the state selects would never become current.
    State.OnSelectNode = [this](TAccountTreeNode* aNode) { State.ApplySelection(aNode); };
  }

  // A linear search over the tree. ForEachNode continues while the callback returns true, so the
  // walk stops at the first match. A null description finds nothing.
  TAccountTreeNode* NodeOf(const TNodeDescription* aDescription) const {
    TAccountTreeNode* found = nullptr;
    State.Tree.ForEachNode([&](TAccountTreeNode* aNode) {
      if (aDescription && aNode->Description.get() == aDescription) found = aNode;
      return !found;
    });
    return found;
  }
  // An ID and type that do not exist give ApplySelection a null node.
  void Select(int32_t aID, TObjectType aType) { State.ApplySelection(NodeOf(State.FindNodeDescription(aID, aType))); }
  template <class T>
  void Push(int32_t aCmd, const T& aRecord) {
    // Every push is expected to produce an empty reply, including unknown and undecodable ones.
    EXPECT_TRUE(State.HandleCommand(aCmd, TSerializer::ToBytes(aRecord)).empty());
  }

  TSnapshot Snapshot() const {
    TSnapshot s;
    State.Tree.ForEachNode([&](TAccountTreeNode* aNode) {
      s.Tree.push_back(aNode->Name.toStdString() + " " + FloatToStr(aNode->Description->Balance).toStdString());
      return true;
    });
    // An empty Current stands for no current node.
    if (State.nodeDescriptionPtr) s.Current = State.nodeDescriptionPtr->Name;
    s.TotalInOut = State.MainTab.TotalInOut.toStdString();
    for (int row = 0; row < State.Players.RowCount(); ++row)
      s.Players.push_back(State.Players.DisplayText(row, TPlayersModel::colName).toStdString());
    for (int row = 0; row < State.SettingsFiles.RowCount(); ++row)
      s.SettingsFiles.push_back(State.SettingsFiles.DisplayText(row, TSettingsFilesModel::colName).toStdString());
    for (const auto& [shop, players] : State.PlayersStatus)
      for (const auto& player : players.Items) s.Loaded.push_back(std::to_string(shop) + ":" + player.AccountLogin);
    for (const auto& [shop, cashiers] : State.ShopCashiers) s.Cashiers += cashiers.Items.size();
    s.Packages = State.Packages.size();
    s.RTPLevels = State.RTPLevels.size();
    return s;
  }

  TScriptedServer Server;
  TDebugCapture Debug;
  TAdminState State;
};

// Builds an enabled shop record with only an ID and a balance; every other field keeps its
// default.
TAdminShopsInfo ShopInfo(int32_t aShop, double aBalance) {
  TAdminShopsInfo shop;
  shop.ShopID = aShop;
  shop.Enabled = true;
  shop.Balance = aBalance;
  return shop;
}

TAdminPlayersInfo Renamed(int32_t aID, int32_t aShop, const std::string& aLogin) { return Player(aID, aShop, aLogin); }

// Everything as after the first load: the first shop is current.
TSnapshot Loaded() {
  TSnapshot s;
  s.Tree = {"Boss 10", "Shop A 1000", "Sub 20", "Shop B 2000"};
  s.Current = "Shop A";
  s.TotalInOut = "1,000";
  s.Players = {"alice", "bob"};
  s.SettingsFiles = {"Player: alice", "Player: bob", "Cashier: desk"};
  s.Loaded = {"10:alice", "10:bob", "20:carol"};
  s.Cashiers = s.Packages = s.RTPLevels = 1;
  return s;
}

TEST(AdminState, HoldsWhatEachLoadPushAndDisconnectLeaves) {
  struct TCase {
    const char* Name;
    std::function<void(TStateRig&)> Act;
    std::function<void(TSnapshot&)> Change;  // applied to Loaded()
    std::vector<std::string> DebugLines;
  };
  const std::vector<TCase> cases = {
      {"the first load", [](TStateRig&) {}, [](TSnapshot&) {}, {}},
      {"a push of a player of the current shop",
       [](TStateRig& r) { r.Push(cmdPushPlayerInfo, Renamed(101, 10, "bobby")); },
       [](TSnapshot& s) {
         // Player 101 is in the current shop, so both the shown list and the loaded data take the
         // new login.
         s.Players = {"alice", "bobby"};
         s.Loaded = {"10:alice", "10:bobby", "20:carol"};
       },
       {}},
      {"a push of a player of another shop",
       [](TStateRig& r) { r.Push(cmdPushPlayerInfo, Renamed(200, 20, "caroline")); },
       [](TSnapshot& s) {
         // Player 200 belongs to shop 20, so only the loaded data changes and the shown list of
         // shop 10 stays as it was.
         s.Loaded = {"10:alice", "10:bob", "20:caroline"};
       },
       {}},
      {"a push of an unknown player",
       [](TStateRig& r) { r.Push(cmdPushPlayerInfo, Renamed(999, 10, "zed")); },
       [](TSnapshot&) {},
       {}},
      {"a push of the current shop",
       [](TStateRig& r) { r.Push(cmdPushShopInfo, ShopInfo(10, 5000)); },
       [](TSnapshot& s) {
         s.Tree[1] = "Shop A 5000";
         s.TotalInOut = "5,000";
       },
       {}},
      {"a push of the current shop when it has a balance limit",
       [](TStateRig& r) {
         TAdminManagerTree tree = Tree({TreeRow(0, 1, "Boss", 10, "Shop A"), TreeRow(1, 2, "Sub", 20, "Shop B")});
         // Loads the tree again with shop 10 limited. The push must give the same result as for an
         // unlimited shop.
         tree.Items[0].ShopUnlimit = false;
         r.Server.Answer(cmdGetManagerTree, tree);
         r.State.LoadAll();
         r.Push(cmdPushShopInfo, ShopInfo(10, 5000));
       },
       [](TSnapshot& s) {
         s.Tree[1] = "Shop A 5000";
         s.TotalInOut = "5,000";
       },
       {}},
      {"a push of another shop",
       [](TStateRig& r) { r.Push(cmdPushShopInfo, ShopInfo(20, 7)); },
       [](TSnapshot& s) { s.Tree[3] = "Shop B 7"; },
       {}},
      {"a push of a manager",
       [](TStateRig& r) {
         TAdminManagersInfo manager;
         manager.ManagerID = 2;
         manager.Balance = 777;
         r.Push(cmdPushManagerInfo, manager);
       },
       [](TSnapshot& s) { s.Tree[2] = "Sub 777"; },
       {}},
      {"a push the state does not know",
       [](TStateRig& r) {
         // An unknown command still returns an empty reply. It only writes a debug line.
         EXPECT_TRUE(r.State.HandleCommand(4242, TBytes{1, 2}).empty());
       },
       [](TSnapshot&) {},
       {"FAILED:  - Unknown command 4242"}},
      {"a push that does not decode",
       [](TStateRig& r) { r.State.HandleCommand(cmdPushShopInfo, TBytes{1}); },
       [](TSnapshot&) {},
       {"PushShopInfoHandler Handle error: RecordFromBytes: Unexpected end of data: 4 bytes needed, 1 left"}},
      {"a disconnect",
       [](TStateRig& r) { r.State.Disconnected(); },
       [](TSnapshot& s) {
         // The Main tab is not the disconnect's: it keeps the last shop's figures.
         s = TSnapshot{{}, "", s.TotalInOut, {}, {}, {}, 0, 0, 0};
       },
       {}},
      {"a disconnect and the reload after the reconnect",
       [](TStateRig& r) {
         r.State.Disconnected();
         // After the disconnect, a full reload must bring back exactly the snapshot of the first
         // load.
         r.State.LoadAll();
       },
       [](TSnapshot&) {},
       {}},
      {"a reload with a manager current",
       [](TStateRig& r) {
         // Selecting a manager shows "Manager: Sub" in the settings files. The player list and
         // Main tab keep shop A's values.
         r.Select(2, otManager);
         r.State.LoadAll();
       },
       [](TSnapshot& s) {
         s.Current = "Sub";
         s.SettingsFiles = {"Manager: Sub"};
       },
       {}},
      {"a reload with the other shop current",
       [](TStateRig& r) {
         r.Select(20, otShop);
         r.State.LoadAll();
       },
       [](TSnapshot& s) {
         s.Current = "Shop B";
         s.TotalInOut = "2,000";
         s.Players = {"carol"};
         s.SettingsFiles = {"Player: carol"};
       },
       {}},
      {"a reload after the current shop went away",
       [](TStateRig& r) {
         // Shop 20 becomes current and is then missing from the new tree. No manager of its rows
         // is left to take over, so the first top-level node does.
         r.Select(20, otShop);
         r.Server.Answer(cmdGetManagerTree, Tree({TreeRow(0, 1, "Boss", 10, "Shop A")}));
         r.State.LoadAll();
       },
       [](TSnapshot& s) {
         // The first top-level node takes its place; the shop lists stay those of the shop before.
         s.Tree = {"Boss 10", "Shop A 1000"};
         s.Current = "Boss";
         s.TotalInOut = "2,000";
         s.Players = {"carol"};
         s.SettingsFiles = {"Manager: Boss"};
       },
       {}},
      {"a reload after the current shop was deleted",
       [](TStateRig& r) {
         r.Select(20, otShop);
         r.Server.Answer(cmdGetManagerTree, Tree({TreeRow(0, 1, "Boss", 10, "Shop A"), TreeRow(1, 2, "Sub")}));
         r.State.LoadAll();
       },
       [](TSnapshot& s) {
         // Its manager takes its place.
         s.Tree = {"Boss 10", "Shop A 1000", "Sub 20"};
         s.Current = "Sub";
         s.TotalInOut = "2,000";
         s.Players = {"carol"};
         s.SettingsFiles = {"Manager: Sub"};
       },
       {}},
      {"a disconnect while the tree loads",
       [](TStateRig& r) {
         r.Server.Answers[cmdGetCurrentShift] = [&r](const TBytes&) {
           // The disconnect happens inside the first shift wait. The tree stays empty with no
           // current node. The per-shop players and cashiers, the packages and the RTP levels are
           // filled again by the load, as the expected snapshot shows.
           r.State.Disconnected();
           return TBytes();
         };
         r.State.LoadAll();
       },
       [](TSnapshot& s) {
         s = TSnapshot{{}, "", s.TotalInOut, {}, {}, {"10:alice", "10:bob", "20:carol"}, 1, 1, 1};
       },
       {"Get Manager Tree Error: The account tree was emptied while it was loading"}},
      {"a reload whose players fail",
       [](TStateRig& r) {
         // Only the players request fails. The expected Packages and RTPLevels stay at 1.
         r.Server.Answers[cmdGetPlayersInfo] = [](const TBytes&) -> TBytes { throw Exception("busy"); };
         r.State.LoadAll();
       },
       [](TSnapshot& s) {
         // The shop lists are rebuilt from what is left: no players, no cashiers.
         s.Players = {};
         s.SettingsFiles = {};
         s.Loaded = {};
         s.Cashiers = 0;
       },
       {"Get Player Infos Error: busy"}},
  };
  // Each case gets a new rig. The first load is checked against Loaded() before the case acts, so
  // Change edits a snapshot known to be right.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStateRig rig;
    rig.State.LoadAll();
    ASSERT_EQ(rig.Snapshot(), Loaded());
    ASSERT_TRUE(rig.Debug.Lines().empty());
    c.Act(rig);
    TSnapshot expected = Loaded();
    c.Change(expected);
    EXPECT_EQ(rig.Snapshot(), expected);
    EXPECT_EQ(rig.Debug.Lines(), c.DebugLines);
  }
}

TEST(AdminState, RequestsCarryTheSessionsToken) {
  TStateRig rig;
  rig.State.LoadAll();
  // The expected order is the tree, one shift request per shop (10, then 20), then players,
  // cashiers, packages and RTP levels.
  ASSERT_EQ(rig.Server.Sent,
            (std::vector<int32_t>{cmdGetManagerTree, cmdGetCurrentShift, cmdGetCurrentShift, cmdGetPlayersInfo,
                                  cmdGetCashiers, cmdGetPackages, cmdGetRTPLevels}));
  EXPECT_EQ(TSerializer::FromBytes<TConnectionSecurity>(rig.Server.Requests[0]).sSecurityToken, "token-1");
  // Request 2 is the second shift request, which belongs to shop 20.
  const auto shift = TSerializer::FromBytes<TCurShiftReq>(rig.Server.Requests[2]);
  EXPECT_EQ(shift.fConnection.sSecurityToken, "token-1");
  EXPECT_EQ(shift.ShopID, 20);
  // Request 6 is the RTP levels request. It is read as a plain TConnectionSecurity to check its
  // token.
  EXPECT_EQ(TSerializer::FromBytes<TConnectionSecurity>(rig.Server.Requests[6]).sSecurityToken, "token-1");
}

}  // namespace
