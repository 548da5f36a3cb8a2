// The account tree of the manager console: the row walk, the selection it restores, and the
// rules that keep a load safe when the line drops inside one of its waits.
#include <gtest/gtest.h>
#include <QTreeView>

#include "AdminWindowTestSupport.h"
#include "NoAuthorize.h"
#include "NumberFormat.h"
#include "Platform.h"
#include "ShiftsTab.h"
#include "frmAdministrator.h"

namespace {

// "Name[icon]{children}" for every node in tree order; top-level nodes separated by spaces.
std::string Shape(const TAccountTreeNode* aNode) {
  // Each node prints as its name plus its ImageIndex in brackets. The walk cases show that
  // managers get 0, enabled shops get 1 and disabled shops get 2. For example, "Deep" with the
  // disabled shop "Closed" prints "Deep[0]{Closed[2]}".
  std::string text = aNode->Name.toStdString() + "[" + std::to_string(aNode->ImageIndex) + "]";
  if (!aNode->Children.empty()) {
    text += "{";
    // The first child gets no leading space, so "Boss" with children "A" and "Sub" gives
    // "Boss[0]{A[1] Sub[0]{B[1]}}".
    for (size_t i = 0; i < aNode->Children.size(); ++i) text += (i ? " " : "") + Shape(aNode->Children[i].get());
    text += "}";
  }
  return text;
}

std::string Shape(const TAccountTreeModel& aTree) {
  std::string text;
  // Top-level nodes are joined in the same way. A tree with no nodes gives the empty string, which
  // the "no rows" case expects.
  for (int i = 0; i < aTree.TopLevelCount(); ++i) text += (i ? " " : "") + Shape(aTree.TopLevelNode(i));
  return text;
}

class AccountTree : public ::testing::Test {
 protected:
  // Every test gets a new window from NewScriptedWindow. It sets "." and "," as separators and
  // token "token-1", and it answers cmdGetCurrentShift with empty bytes until a test scripts it.
  void SetUp() override { Window = NewScriptedWindow(&Authorize, Server); }
  void Load(const TAdminManagerTree& aTree) {
    // This replaces only the cmdGetManagerTree answer. A shift script that the test set earlier
    // stays in force for this load and for later ones.
    Server.Answer(cmdGetManagerTree, aTree);
    Window->LoadManagerTree();
  }
  // Selects a node as a click in the tree would.
  void Click(TAccountTreeNode* aNode) {
    // IndexOf turns the model node into a view index. Setting the view's current index makes the
    // window's own selection handling run.
    Window->tvManagerAccounts->setCurrentIndex(Window->State().Tree.IndexOf(aNode));
  }
  TAccountTreeModel& TreeModel() { return Window->State().Tree; }

  TNoAuthorize Authorize;
  TScriptedServer Server;
  // Collects the debugger lines that the tests compare. Tests call Clear before a load when
  // earlier lines must not count.
  TDebugCapture Debug;
  // Records message boxes instead of showing them, so a test can check that a failure stays
  // silent.
  TMessageBoxRecorder Boxes;
  // Members are destroyed in reverse order, so the window goes first, while the server and the
  // authorize host it was given still exist.
  std::unique_ptr<TfrmAdministrator> Window;
};

// One row-walk case: the rows the server answers, the expected Shape of the resulting tree, and
// the debug lines the load must write.
struct TWalkCase {
  const char* Name;
  std::vector<TAdminManagerTreeInfo> Rows;
  std::string Shape;
  std::vector<std::string> DebugLines;
};

TEST_F(AccountTree, BuildsItsNodesByTheRowWalk) {
  // When a shop spans several rows, its later rows change nothing. Shop IDs 0 and -1 add no shop
  // node. An owner not seen before starts a new top-level node. In the duplicate case, "Boss
  // again" stays as a third top-level node without its shop, and "After" is never read.
  const std::vector<TWalkCase> cases = {
      {"no rows", {}, "", {}},
      {"a shop in several rows is one node with its first row's data",
       {TreeRow(0, 1, "Boss", 10, "Shop A"), TreeRow(0, 1, "Boss", 10, "Shop A later", false)},
       "Boss[0]{Shop A[1]}",
       {}},
      {"rows without a shop still give their managers",
       {TreeRow(0, 1, "Boss", 0), TreeRow(1, 2, "Sub", -1), TreeRow(2, 3, "Deep", 31, "Closed", false)},
       "Boss[0]{Sub[0]{Deep[0]{Closed[2]}}}",
       {}},
      {"an unknown owner with another manager starts a second top-level node",
       {TreeRow(0, 1, "Boss", 10, "A"), TreeRow(99, 5, "Other", 50, "B")},
       "Boss[0]{A[1]} Other[0]{B[1]}",
       {}},
      {"a manager met twice at the top stops the walk, keeping its second node",
       {TreeRow(0, 1, "Boss"), TreeRow(7, 2, "X", 20, "S"), TreeRow(8, 1, "Boss again", 30, "Never"),
        TreeRow(1, 4, "After", 40, "Never either")},
       "Boss[0] X[0]{S[1]} Boss again[0]",
       {"Get Manager Tree Error: Duplicates not allowed"}},
  };
  // The same window is reused for every case, so each Load must replace the previous tree
  // completely.
  for (const TWalkCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clearing here keeps each case's expected debug lines separate from the lines the case before
    // it wrote.
    Debug.Clear();
    Load(Tree(c.Rows));
    EXPECT_EQ(Shape(TreeModel()), c.Shape);
    EXPECT_EQ(Debug.Lines(), c.DebugLines);
  }
}

TEST_F(AccountTree, DescribesManagersAndShopsFromTheirRows) {
  // Owner 77 is unknown, so "Second" becomes a top-level node. Yourself is set for both top-level
  // managers but not for "Sub".
  Load(Tree({TreeRow(0, 1, "Boss", 10, "A"), TreeRow(1, 2, "Sub", 20, "B"), TreeRow(77, 3, "Second")}));
  const TNodeDescription* boss = Window->FindNodeDescription(1, otManager);
  const TNodeDescription* sub = Window->FindNodeDescription(2, otManager);
  const TNodeDescription* second = Window->FindNodeDescription(3, otManager);
  const TNodeDescription* shop = Window->FindNodeDescription(20, otShop);
  ASSERT_TRUE(boss && sub && second && shop);
  EXPECT_TRUE(boss->Yourself);
  EXPECT_FALSE(sub->Yourself);
  EXPECT_TRUE(second->Yourself);
  EXPECT_EQ(sub->OwnerID, 1);
  EXPECT_EQ(sub->Balance, 20);
  EXPECT_EQ(shop->Name, "B");
  EXPECT_EQ(shop->OwnerID, 2);
  // The figures come from TreeRow's multiples for shop 20: 100*20 = 2000, 1000*20 = 20000 and
  // 900*20 = 18000. The manager balance of "Sub" is 10*2 = 20.
  EXPECT_EQ(shop->Balance, 2000);
  EXPECT_EQ(shop->BalanceIn, 20000);
  EXPECT_EQ(shop->BalanceOut, 18000);
  EXPECT_TRUE(shop->Unlimit);
  EXPECT_FALSE(shop->Yourself);
  // Descriptions are looked up by ID and type together. ID 20 is a shop, so asking for a manager
  // 20 finds nothing.
  EXPECT_EQ(Window->FindNodeDescription(20, otManager), nullptr);
}

TEST_F(AccountTree, SetsTheSpaceSeparatorOnlyWhenRowsCame) {
  // An answer with no rows leaves the "." that NewScriptedWindow set. The next load, which has a
  // row, switches the separator to a space.
  Load(Tree({}));
  EXPECT_EQ(FormatSettings().DecimalSeparator, QChar('.'));
  Load(Tree({TreeRow(0, 1, "Boss")}));
  EXPECT_EQ(FormatSettings().DecimalSeparator, QChar(' '));
}

TEST_F(AccountTree, FetchesEachNewShopsShiftIntoARecordOfItsOwn) {
  TAdminShopsShift shift;
  shift.ShiftID = 7;
  shift.TotalAmount = 55;
  shift.Transactions.resize(2);
  // The script checks that every shift request carries the session token. It answers shop 10 with
  // the shift and every other shop with empty bytes.
  Server.Answers[cmdGetCurrentShift] = [&](const TBytes& aRequest) {
    const auto request = TSerializer::FromBytes<TCurShiftReq>(aRequest);
    EXPECT_EQ(request.fConnection.sSecurityToken, "token-1");
    return request.ShopID == 10 ? TSerializer::ToBytes(shift) : TBytes();
  };
  // Shop 10 appears in two rows but is requested once, so two requests go out: one for shop 10 and
  // one for shop 20.
  Load(Tree({TreeRow(0, 1, "Boss", 10, "A"), TreeRow(0, 1, "Boss", 10, "A"), TreeRow(1, 2, "Sub", 20, "B")}));
  EXPECT_EQ(Server.Count(cmdGetCurrentShift), 2);
  EXPECT_EQ(Window->FindNodeDescription(10, otShop)->CurrentShift.ShiftID, 7);
  EXPECT_EQ(Window->FindNodeDescription(10, otShop)->CurrentShift.Transactions.size(), 2u);
  // The empty answer leaves shop 20 without a shift, not with shop 10's.
  EXPECT_EQ(Window->FindNodeDescription(20, otShop)->CurrentShift.ShiftID, 0);
  EXPECT_TRUE(Window->FindNodeDescription(20, otShop)->CurrentShift.Transactions.empty());
}

TEST_F(AccountTree, FirstLoadSelectsTheFirstShopAndExpandsTheFirstTopLevelNode) {
  // "Boss" has no shop (ID 0), so the first shop in tree order is "First shop" (21) under "Sub".
  // Only the first top-level node is expanded.
  Load(Tree({TreeRow(0, 1, "Boss", 0), TreeRow(1, 2, "Sub", 21, "First shop"), TreeRow(2, 3, "Deeper", 31, "Later"),
             TreeRow(50, 9, "Second top", 91, "Elsewhere")}));
  EXPECT_EQ(Window->CurrentNodeID(), 21);
  EXPECT_EQ(Window->CurrentNodeType(), otShop);
  EXPECT_TRUE(Window->tvManagerAccounts->isExpanded(TreeModel().IndexOf(TreeModel().TopLevelNode(0))));
  EXPECT_FALSE(Window->tvManagerAccounts->isExpanded(TreeModel().IndexOf(TreeModel().TopLevelNode(1))));
  const auto selected = Window->tvManagerAccounts->selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(TreeModel().NodeOf(selected.first())->Name, "First shop");
}

TEST_F(AccountTree, FirstLoadWithoutShopsSelectsNothing) {
  // Neither row has a shop, so the first load leaves no current description and no selected row.
  Load(Tree({TreeRow(0, 1, "Boss"), TreeRow(1, 2, "Sub")}));
  EXPECT_EQ(Window->CurrentDescription(), nullptr);
  EXPECT_TRUE(Window->tvManagerAccounts->selectionModel()->selectedRows().isEmpty());
}

TEST_F(AccountTree, ReloadKeepsTheSelectedNodeOrFallsBackToItsOwnerOrTheFirstTopLevelNode) {
  const auto full = Tree({TreeRow(0, 1, "Boss", 10, "A"), TreeRow(1, 2, "Sub", 20, "B")});
  Load(full);
  // Children[0] is shop "A" and Children[1] is "Sub", because a manager's shop comes before its
  // sub-managers.
  Click(TreeModel().TopLevelNode(0)->Children[1].get());  // "Sub"
  ASSERT_EQ(Window->CurrentNodeID(), 2);

  Load(full);
  EXPECT_EQ(Window->CurrentNodeID(), 2);
  EXPECT_EQ(Window->CurrentNodeType(), otManager);

  // "Sub" is missing from the new rows, so the selection falls back to its owner "Boss" (ID 1).
  Load(Tree({TreeRow(0, 1, "Boss", 10, "A")}));
  EXPECT_EQ(Window->CurrentNodeID(), 1);
  EXPECT_EQ(Window->CurrentNodeType(), otManager);

  Click(TreeModel().TopLevelNode(0)->Children[0].get());  // shop "A"
  Load(full);
  EXPECT_EQ(Window->CurrentNodeID(), 10);
  EXPECT_EQ(Window->CurrentNodeType(), otShop);
  // "Boss" now has no shop, so shop 10 is gone and its manager "Boss" becomes current.
  Load(Tree({TreeRow(0, 1, "Boss"), TreeRow(1, 2, "Sub", 20, "B")}));
  EXPECT_EQ(Window->CurrentNodeID(), 1);
  EXPECT_EQ(Window->CurrentNodeType(), otManager);

  // Shop "B" gone: its manager "Sub", not the top-level node; with "Sub" gone too, the top-level node.
  Load(full);
  Click(TreeModel().TopLevelNode(0)->Children[1]->Children[0].get());  // shop "B"
  ASSERT_EQ(Window->CurrentNodeID(), 20);
  Load(Tree({TreeRow(0, 1, "Boss", 10, "A"), TreeRow(1, 2, "Sub")}));
  EXPECT_EQ(Window->CurrentNodeID(), 2);
  EXPECT_EQ(Window->CurrentNodeType(), otManager);
  Load(full);
  Click(TreeModel().TopLevelNode(0)->Children[1]->Children[0].get());
  Load(Tree({TreeRow(0, 1, "Boss", 10, "A")}));
  EXPECT_EQ(Window->CurrentNodeID(), 1);
}

TEST_F(AccountTree, AFailedRequestKeepsTheNodesAddedSoFar) {
  // The timeout comes after node "B" was added. The third row ("Never", C) is never walked, and
  // the error goes only to the debug line, not to a box.
  Server.Answers[cmdGetCurrentShift] = [](const TBytes& aRequest) -> TBytes {
    if (TSerializer::FromBytes<TCurShiftReq>(aRequest).ShopID == 20) throw Exception("Command Execution Timeout");
    return {};
  };
  Load(Tree({TreeRow(0, 1, "Boss", 10, "A"), TreeRow(1, 2, "Sub", 20, "B"), TreeRow(1, 3, "Never", 30, "C")}));
  EXPECT_EQ(Shape(TreeModel()), "Boss[0]{A[1] Sub[0]{B[1]}}");
  EXPECT_EQ(Debug.Lines(), std::vector<std::string>{"Get Manager Tree Error: Command Execution Timeout"});
  EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(AccountTree, ADisconnectInsideAWaitAbandonsTheLoad) {
  Load(Tree({TreeRow(0, 1, "Boss", 10, "A")}));
  ASSERT_EQ(Window->CurrentNodeID(), 10);
  // The line drops while the second shop's shift is awaited; the disconnect handler runs inside
  // that wait and empties the tree under the load.
  Server.Answers[cmdGetCurrentShift] = [&](const TBytes& aRequest) -> TBytes {
    // The handler runs while the load is still waiting on shop 20's shift. The load must notice
    // that its tree was emptied and stop.
    if (TSerializer::FromBytes<TCurShiftReq>(aRequest).ShopID == 20) Window->ncClientDisconnected();
    return {};
  };
  Debug.Clear();
  Load(Tree({TreeRow(0, 1, "Boss", 10, "A"), TreeRow(1, 2, "Sub", 20, "B"), TreeRow(1, 3, "C", 30, "C")}));
  // After the abandoned load, nothing is left: no nodes, no current description and no selection.
  EXPECT_EQ(TreeModel().NodeCount(), 0);
  EXPECT_EQ(Window->CurrentDescription(), nullptr);
  EXPECT_TRUE(Window->tvManagerAccounts->selectionModel()->selectedRows().isEmpty());
  EXPECT_EQ(Debug.Lines(),
            std::vector<std::string>{"Get Manager Tree Error: The account tree was emptied while it was loading"});
}

TEST_F(AccountTree, APushInsideAWaitSeesNoCurrentNode) {
  Load(Tree({TreeRow(0, 1, "Boss", 10, "A")}));
  TAdminPlayersInfo pushed = Player(5, 10, "pushed");
  // Seeds an existing player 5 for shop 10, so the push below has an entry to replace.
  Window->State().PlayersStatus[10].Items.push_back(Player(5, 10, "old"));
  TAdminShopsInfo shop;
  shop.ShopID = 10;
  Server.Answers[cmdGetCurrentShift] = [&](const TBytes&) -> TBytes {
    // Both refer to the shop whose node was just freed by the reload.
    Window->ncClientHandleCommand(cmdPushPlayerInfo, TSerializer::ToBytes(pushed));
    Window->ncClientHandleCommand(cmdPushShopInfo, TSerializer::ToBytes(shop));
    return {};
  };
  Debug.Clear();
  // The reload frees the old node of shop 10 before the shift wait, so both pushes arrive while no
  // node is current. No debug line shows they were handled without it, and the player entry is
  // still replaced.
  Load(Tree({TreeRow(0, 1, "Boss", 10, "A")}));
  EXPECT_TRUE(Debug.Lines().empty());
  EXPECT_EQ(Window->CurrentNodeID(), 10);
  EXPECT_EQ(Window->State().PlayersStatus[10].Items[0].AccountLogin, "pushed");
}

}  // namespace
