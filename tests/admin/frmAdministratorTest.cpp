// The manager console window: creation, the selection handler, pushes, the link events, the
// players and settings-file lists, the Main tab and the settings-file download.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QWindow>
#include <map>

#include "AccessibilityWalk.h"
#include "AdminWindowTestSupport.h"
#include "ConnectionStatusBar.h"
#include "GameSessionsModel.h"
#include "GamesHistoryTab.h"
#include "ListCopyExport.h"
#include "NumberFormat.h"
#include "Platform.h"
#include "ShiftsModel.h"
#include "ShiftsTab.h"
#include "ShiftsTransactions.h"
#include "SpinsModel.h"
#include "frmAdministrator.h"
#include "frmCloseShift.h"
#include "frmEditManager.h"
#include "frmEditPlayer.h"
#include "frmEditShop.h"
#include "ncSources.h"

namespace {

// Stands in for the authorization window and records each call as text, in order, so a test can
// compare the whole sequence.
class TRecordingAuthorize : public IAuthorizeHost {
 public:
  std::vector<std::string> Calls;
  void Deauthorize(const std::string& aToken) override { Calls.push_back("Deauthorize " + aToken); }
  void ShowAgain(bool aFirst) override { Calls.push_back(aFirst ? "ShowAgain first" : "ShowAgain"); }
  void CloseAuthorization() override { Calls.push_back("CloseAuthorization"); }
};

class ManagerConsole : public ::testing::Test {
 protected:
  // Each test starts with a fresh window on a scripted server; the answers are set after the
  // window is created and before it is shown.
  void SetUp() override {
    Window = NewScriptedWindow(&Authorize, Server);
    // Boss at the top owns Sub, with Shop A (10), and Third, with Shop B (20).
    Server.Answer(cmdGetManagerTree, Tree({TreeRow(0, 1, "Boss", 0), TreeRow(1, 2, "Sub", 10, "Shop A"),
                                           TreeRow(1, 3, "Third", 20, "Shop B")}));
    TAdminPlayersInfos players;
    // Two players of shop 10 and one of shop 20, not grouped by shop; the per-shop lists keep the
    // order of the answer.
    players.Items = {Player(100, 10, "alice"), Player(200, 20, "carol"), Player(101, 10, "bob")};
    Server.Answer(cmdGetPlayersInfo, players);
    TAdminCashierInfos cashiers;
    // Cashier 7 belongs to shop 10.
    cashiers.Items = {TAdminCashierInfo{7, 10, "desk"}};
    Server.Answer(cmdGetCashiers, cashiers);
    Server.Answer(cmdGetPackages, TAdminPackageInfos{{TAdminPackageInfo{1, "Basic", "d"}}});
    Server.Answer(cmdGetRTPLevels, TAdminRTPLavelInfos{{TAdminRTPLavelInfo{2, "95%", "d"}}});
  }
  TAdminState& State() { return Window->State(); }
  // Matches ID and type together, so a manager and a shop with the same number are not confused;
  // making the node current runs the window's selection handler.
  void Click(int32_t aID, TObjectType aType) {
    TAccountTreeNode* found = nullptr;
    State().Tree.ForEachNode([&](TAccountTreeNode* aNode) {
      if (aNode->Description->ID == aID && aNode->Description->NodeType == aType) found = aNode;
      return !found;
    });
    ASSERT_NE(found, nullptr);
    Window->tvManagerAccounts->setCurrentIndex(State().Tree.IndexOf(found));
  }
  // Each row as account ID, object type number and name, e.g. '100 0 Player: alice'.
  std::vector<std::string> SettingsRows() {
    std::vector<std::string> rows;
    for (int i = 0; i < State().SettingsFiles.RowCount(); ++i)
      rows.push_back(std::to_string(State().SettingsFiles.AccountID(i)) + " " +
                     std::to_string(int(State().SettingsFiles.ObjectType(i))) + " " +
                     State().SettingsFiles.Value(i, TSettingsFilesModel::colName).toString().toStdString());
    return rows;
  }
  std::vector<bool> VisibleTabs() {
    std::vector<bool> visible;
    for (int i = 0; i < Window->pcTabs->count(); ++i) visible.push_back(Window->pcTabs->isTabVisible(i));
    return visible;
  }

  TRecordingAuthorize Authorize;
  TScriptedServer Server;
  // Debug and Boxes are declared before Window, so they capture output over the window's whole
  // life and outlive it.
  TDebugCapture Debug;
  TMessageBoxRecorder Boxes;
  std::unique_ptr<TfrmAdministrator> Window;
};

TEST_F(ManagerConsole, IsCreatedWithItsCaptionTabsActionsAndPeriods) {
  EXPECT_EQ(Window->windowTitle(), "Manager console");
  // The fixed minimum size; the layout tests below run the window at 1100 by 640.
  EXPECT_EQ(Window->minimumSize(), QSize(1100, 640));
  QStringList tabs;
  for (int i = 0; i < Window->pcTabs->count(); ++i) tabs << Window->pcTabs->tabText(i);
  EXPECT_EQ(tabs, QStringList({"Main", "Shifts", "Players", "Games history", "Settings", "Report"}));
  EXPECT_EQ(State().Tree.headerData(0, Qt::Horizontal).toString(), "Administrators / Shops");

  struct TActionCase {
    QAction* Action;
    const char* Caption;
    bool Enabled;
  };
  // "Close Shift" waits for a shop's shift on the Main tab.
  for (const TActionCase& c : std::vector<TActionCase>{{Window->AL_CloseShift, "Close Shift", false},
                                                       {Window->AL_AddManager, "Add Manager", true},
                                                       {Window->AL_AddShop, "Add Shop", true},
                                                       {Window->AL_Edit, "Edit", true},
                                                       {Window->AL_Delete, "Delete", true},
                                                       {Window->AL_AddPlayer, "Add Player", true},
                                                       {Window->AL_EditPlayer, "Edit Player", false},
                                                       {Window->AL_DeletePlayer, "Delete Player", false}}) {
    SCOPED_TRACE(c.Caption);
    EXPECT_EQ(c.Action->text(), c.Caption);
    // Edit Player and Delete Player also wait, for a focused player.
    EXPECT_EQ(c.Action->isEnabled(), c.Enabled);
    EXPECT_FALSE(c.Action->icon().isNull());
  }
  // Esc is bound to AL_Close; another test shows that triggering it leaves the window open.
  EXPECT_EQ(Window->AL_Close->shortcut(), QKeySequence(Qt::Key_Escape));

  const QDate today = QDate::currentDate();
  for (QDateTimeEdit* from : {Window->ShiftsTab->deFrom, Window->GamesHistoryTab->deFrom})
    EXPECT_EQ(from->dateTime(), QDateTime(today, QTime(0, 0)));
  for (QDateTimeEdit* to : {Window->ShiftsTab->deTo, Window->GamesHistoryTab->deTo})
    EXPECT_EQ(to->dateTime(), QDateTime(today, QTime(23, 59, 59, 999)));
  EXPECT_TRUE(Window->TimerPing->isActive());
  // The ping runs every 60000 ms, once a minute.
  EXPECT_EQ(Window->TimerPing->interval(), 60000);
}

TEST_F(ManagerConsole, ShowingLoadsTheTreeThenTheShopDataAndFillsTheSelectedShop) {
  Window->show();
  // The tree comes first, then one current-shift request for each of the two shops, then players,
  // cashiers, packages and RTP levels.
  EXPECT_EQ(Server.Sent, (std::vector<int32_t>{cmdGetManagerTree, cmdGetCurrentShift, cmdGetCurrentShift,
                                               cmdGetPlayersInfo, cmdGetCashiers, cmdGetPackages, cmdGetRTPLevels}));
  // The first shop, 10, is selected after the load.
  EXPECT_EQ(Window->CurrentShopID(), 10);
  // The shop data arrive after the selection; the lists are rebuilt once they are there.
  EXPECT_EQ(State().Players.RowCount(), 2);
  // Players come before cashiers; type 0 marks a player and 1 a cashier.
  EXPECT_EQ(SettingsRows(),
            (std::vector<std::string>{"100 0 Player: alice", "101 0 Player: bob", "7 1 Cashier: desk"}));
  ASSERT_EQ(State().Packages.size(), 1u);
  EXPECT_EQ(State().Packages[0].Name, "Basic");
  Window->AL_Close->trigger();  // Esc does nothing
  EXPECT_TRUE(Window->isVisible());
  Window->hide();
}

TEST_F(ManagerConsole, ShopDataFailureKeepsWhatCameAndThePreviousLists) {
  Window->FormShow();
  // Cashiers now get no answer, so the next load fails at that step.
  Server.Answers.erase(cmdGetCashiers);
  Window->LoadShopData();
  // One debug line and no box.
  EXPECT_EQ(Debug.Lines(), std::vector<std::string>{"Get Player Infos Error: No answer for 70016"});
  // Players of both shops, the packages and the RTP levels loaded before are kept; the cashiers
  // map is empty.
  EXPECT_EQ(State().PlayersStatus.size(), 2u);
  EXPECT_TRUE(State().ShopCashiers.empty());
  EXPECT_EQ(State().Packages.size(), 1u);
  EXPECT_EQ(State().RTPLevels.size(), 1u);
}

TEST_F(ManagerConsole, SelectingANodeShowsItsTabsAndItsSettingsRows) {
  Window->FormShow();
  // Tab order is Main, Shifts, Players, Games history, Settings, Report.
  const std::vector<bool> all(6, true);
  const std::vector<bool> settingsAndReport{false, false, false, false, true, true};

  Click(1, otManager);
  // A manager node shows only the Settings and Report tabs, and its settings row is the manager
  // itself with type 2.
  EXPECT_EQ(VisibleTabs(), settingsAndReport);
  EXPECT_EQ(SettingsRows(), std::vector<std::string>{"1 2 Manager: Boss"});
  EXPECT_FALSE(Window->AL_Delete->isEnabled());  // the signed-in manager's own node
  State().FillShopLists();                       // a player action's refresh while a manager is current
  // The refresh keeps the manager's own row rather than listing shop players.
  EXPECT_EQ(SettingsRows(), std::vector<std::string>{"1 2 Manager: Boss"});

  Click(2, otManager);
  EXPECT_EQ(SettingsRows(), std::vector<std::string>{"2 2 Manager: Sub"});
  EXPECT_TRUE(Window->AL_Delete->isEnabled());

  Click(20, otShop);
  EXPECT_EQ(VisibleTabs(), all);
  // Shop 20's rows hold only its player carol, and the shop-bound tabs are told the new shop.
  EXPECT_EQ(SettingsRows(), std::vector<std::string>{"200 0 Player: carol"});
  EXPECT_EQ(State().Players.RowCount(), 1);
  EXPECT_TRUE(Window->AL_Delete->isEnabled());
  EXPECT_EQ(Window->ShiftsTab->ShopID(), 20);
  EXPECT_EQ(Window->GamesHistoryTab->ShopID(), 20);

  // Node icons: 0 manager, 1 enabled shop; the selected node keeps its picture.
  const QModelIndex boss = State().Tree.IndexOf(State().Tree.TopLevelNode(0));
  const QModelIndex shop = State().Tree.index(0, 0, State().Tree.index(0, 0, boss));  // Sub > Shop A
  EXPECT_EQ(State().Tree.NodeOf(boss)->ImageIndex, 0);
  EXPECT_EQ(State().Tree.NodeOf(shop)->ImageIndex, 1);
  const QIcon icon = State().Tree.data(shop, Qt::DecorationRole).value<QIcon>();
  // The selected pixmap is the same as the normal one.
  EXPECT_EQ(icon.pixmap(16, QIcon::Selected).toImage(), icon.pixmap(16, QIcon::Normal).toImage());
}

TEST_F(ManagerConsole, SelectionHandlerKeepsTheActiveTab) {
  Window->FormShow();
  Click(10, otShop);
  // Players is made current between the two clicks.
  Window->pcTabs->setCurrentWidget(Window->tsPlayers);
  Click(20, otShop);
  EXPECT_EQ(Window->pcTabs->currentWidget(), Window->tsPlayers);
}

TEST_F(ManagerConsole, TheTreeKeepsItsExpansionAndSelectionWhenAnAccountIsAddedOrDeleted) {
  Window->show();
  QTreeView* view = Window->tvManagerAccounts;
  // Looks the manager up by ID and type and asks the view whether its row is open.
  auto expanded = [&](int32_t aManager) {
    return view->isExpanded(State().Tree.IndexOf(State().Tree.FindNode(aManager, otManager)));
  };
  // Boss and Third open, Sub closed, Shop B (under Third) selected.
  Click(20, otShop);
  // Sub is closed by hand, so the test can see that a reload does not simply expand everything.
  view->collapse(State().Tree.IndexOf(State().Tree.FindNode(2, otManager)));
  ASSERT_TRUE(expanded(1) && expanded(3) && !expanded(2));

  // A manager added below Boss: the tree is loaded again.
  Server.Answer(cmdGetManagerTree, Tree({TreeRow(0, 1, "Boss", 0), TreeRow(1, 2, "Sub", 10, "Shop A"),
                                         TreeRow(1, 3, "Third", 20, "Shop B"), TreeRow(1, 4, "Fourth")}));
  // The next tree answer adds manager 4 below Boss; the update itself is answered with empty
  // bytes.
  Server.AnswerEmpty(cmdUpdateManager);
  // The runner fills the dialog with a name and password and accepts it.
  Window->AccountActions().SetDialogRunner([](QDialog& aDialog) {
    auto& dialog = dynamic_cast<TfrmEditManager&>(aDialog);
    dialog.edName->setText("Fourth");
    dialog.edPassword->setText("secret1");
    return true;
  });
  // The accepted dialog sends one update and is followed by a tree reload.
  Window->AL_AddManager->trigger();
  ASSERT_EQ(Server.Count(cmdUpdateManager), 1);
  // The reload keeps each manager's open or closed state and the selection on Shop B.
  EXPECT_TRUE(expanded(1) && expanded(3) && !expanded(2));
  EXPECT_EQ(Window->CurrentNodeID(), 20);
  EXPECT_EQ(view->currentIndex(), State().Tree.IndexOf(State().Tree.FindNode(20, otShop)));

  // Shop B deleted: its manager takes the selection; the tree stays as it was opened.
  Server.Answer(cmdGetManagerTree, Tree({TreeRow(0, 1, "Boss", 0), TreeRow(1, 2, "Sub", 10, "Shop A"),
                                         TreeRow(1, 3, "Third"), TreeRow(1, 4, "Fourth")}));
  // The next tree answer no longer has Shop B; Delete acts on the selected node.
  Server.AnswerEmpty(cmdDeleteShop);
  Window->AL_Delete->trigger();
  ASSERT_EQ(Server.Count(cmdDeleteShop), 1);
  // Third has no children left, so only Boss and Sub are checked; the deleted shop's owner, Third
  // (3), becomes current.
  EXPECT_TRUE(expanded(1) && !expanded(2));
  EXPECT_EQ(Window->CurrentNodeID(), 3);
  EXPECT_EQ(Window->CurrentNodeType(), otManager);
  EXPECT_EQ(view->currentIndex(), State().Tree.IndexOf(State().Tree.FindNode(3, otManager)));
  Window->hide();
}

TEST_F(ManagerConsole, FocusedPlayerDrivesEditAndDeletePlayer) {
  Window->FormShow();
  // Row 1 of shop 10's list is bob.
  Window->cxPlayers->setCurrentIndex(State().Players.index(1, 0));
  EXPECT_EQ(Window->FocusedPlayerID(), 101);
  // The focused row's record is copied into FocusedPlayerInfo.
  EXPECT_EQ(State().FocusedPlayerInfo.ShopID, 10);
  EXPECT_EQ(State().FocusedPlayerInfo.AccountLogin, "bob");
  EXPECT_TRUE(Window->AL_EditPlayer->isEnabled());
  EXPECT_TRUE(Window->AL_DeletePlayer->isEnabled());

  Window->cxPlayers->setCurrentIndex(QModelIndex());
  // No current row gives -1 and disables the player actions.
  EXPECT_EQ(Window->FocusedPlayerID(), -1);
  EXPECT_FALSE(Window->AL_EditPlayer->isEnabled());
  EXPECT_FALSE(Window->AL_DeletePlayer->isEnabled());

  // Rebuilding the list leaves no player focused.
  Window->cxPlayers->setCurrentIndex(State().Players.index(0, 0));
  State().FillShopLists();
  EXPECT_EQ(Window->FocusedPlayerID(), -1);
  EXPECT_FALSE(Window->AL_EditPlayer->isEnabled());
}

TEST_F(ManagerConsole, PlayersListShowsWholeSessionTimesAtTheMinimumWidth) {
  // Checked at the minimum size, with the Players tab made current and its events processed.
  Window->resize(Window->minimumSize());
  Window->show();
  Window->pcTabs->setCurrentWidget(Window->tsPlayers);
  ProcessMessages();
  // The width of a full date-and-time text in the list's font; each time column must be wider than
  // it.
  const int needed = Window->cxPlayers->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00"));
  for (int column : {int(TPlayersModel::colStartTime), int(TPlayersModel::colEndTime)})
    EXPECT_GT(Window->cxPlayers->columnWidth(column), needed) << column;
  Window->hide();
}

TEST_F(ManagerConsole, ListColumnsFillTheWidthCanBeWidenedAndShowCutTextInATooltip) {
  // The shop data already held are dropped, so showing the window loads the answer below, with an
  // 80-character name and a short one.
  State().PlayersStatus.clear();
  Server.Answer(cmdGetPlayersInfo, TAdminPlayersInfos{{Player(1, 10, std::string(80, 'w')), Player(2, 10, "ann")}});
  Window->resize(1100, 640);
  Window->show();
  Window->pcTabs->setCurrentWidget(Window->tsPlayers);
  ProcessMessages();
  QTableView* view = Window->cxPlayers;
  QHeaderView* header = view->horizontalHeader();
  // Adds up the widths of the sections that are shown.
  auto shownWidth = [&] {
    int width = 0;
    for (int i = 0; i < header->count(); ++i) width += header->isSectionHidden(i) ? 0 : header->sectionSize(i);
    return width;
  };
  EXPECT_EQ(shownWidth(), view->viewport()->width());  // the columns fill the width
  // Lists with hidden columns: the shown ones end at the right edge, the last one inside it.
  const struct {
    QWidget* Tab;
    QTableView* List;
    int LastShown;
  } lists[] = {{Window->tsShifts, Window->ShiftsTab->cxHistoryShifts, TShiftsModel::colTransactionsCount},
               {Window->tsGamesHistory, Window->GamesHistoryTab->cxGameSessions, TGameSessionsModel::colSpinsCount},
               {Window->tsPlayers, view, TPlayersModel::colSpin}};
  for (const auto& l : lists) {
    SCOPED_TRACE(l.LastShown);
    Window->pcTabs->setCurrentWidget(l.Tab);
    ProcessMessages();
    // For lists with hidden columns, the shown ones fill the viewport, and the last pixel inside
    // it belongs to the last shown column.
    EXPECT_EQ(l.List->horizontalHeader()->length(), l.List->viewport()->width());
    EXPECT_EQ(l.List->horizontalHeader()->logicalIndexAt(l.List->viewport()->width() - 1), l.LastShown);
  }
  // The user drags the right edge of "Name" 200 pixels to the right.
  const int name = header->sectionSize(TPlayersModel::colName);
  // One pixel inside the right edge of the Name section, half-way down the header.
  const QPoint edge(header->sectionViewportPosition(TPlayersModel::colName) + name - 1, header->height() / 2);
  QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, edge);
  QTest::mouseMove(header->viewport(), edge + QPoint(100, 0));
  QTest::mouseMove(header->viewport(), edge + QPoint(200, 0));
  QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, edge + QPoint(200, 0));
  // The drag widens Name by exactly the distance moved.
  EXPECT_EQ(header->sectionSize(TPlayersModel::colName), name + 200);
  // A wider window scales the columns as the user left them.
  Window->resize(1300, 640);
  ProcessMessages();
  // Column widths scale with the wider window, so Name ends up wider than its dragged width.
  EXPECT_GT(header->sectionSize(TPlayersModel::colName), name + 200);

  auto toolTipAt = [&](int aRow) {
    const QRect cell = view->visualRect(State().Players.index(aRow, TPlayersModel::colName));
    const QPoint pos = cell.center();
    // A tooltip help event at the cell's centre, sent as the view would get it from the mouse.
    QHelpEvent help(QEvent::ToolTip, pos, view->viewport()->mapToGlobal(pos));
    QCoreApplication::sendEvent(view->viewport(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  // 60 pixels fit 'ann' but cut the 80-character name.
  header->resizeSection(TPlayersModel::colName, 60);
  EXPECT_EQ(toolTipAt(1), "");                // fits: no tooltip
  EXPECT_EQ(toolTipAt(0), QString(80, 'w'));  // cut: shown whole
  // The tooltip is hidden so it does not remain for later tests.
  QToolTip::hideText();
  Window->hide();
}

TEST_F(ManagerConsole, SettingsRowsListPlayersFirstThenCashiers) {
  Window->FormShow();
  // Shop 20 gets two cashiers and loses its players before it is selected.
  State().ShopCashiers[20].Items = {TAdminCashierInfo{8, 20, "front"}, TAdminCashierInfo{9, 20, "back"}};
  State().PlayersStatus.erase(20);
  Click(20, otShop);
  EXPECT_EQ(State().Players.RowCount(), 0);
  // Cashiers keep their given order.
  EXPECT_EQ(SettingsRows(), (std::vector<std::string>{"8 1 Cashier: front", "9 1 Cashier: back"}));
}

TEST_F(ManagerConsole, PushedRecordsUpdateOnlyWhatTheyName) {
  Window->FormShow();  // shop 10 selected
  Window->pcTabs->setCurrentWidget(Window->tsMain);
  ASSERT_EQ(Window->CurrentShopID(), 10);

  // A player of the selected shop: map item replaced, its row refilled.
  TAdminPlayersInfo bob = Player(101, 10, "bob");
  bob.PlayerMoney = 42;
  // A push returns no answer bytes.
  EXPECT_TRUE(Window->ncClientHandleCommand(cmdPushPlayerInfo, TSerializer::ToBytes(bob)).empty());
  // Items[1] is bob in shop 10's list, and the list row is refilled with his new money.
  EXPECT_EQ(State().PlayersStatus[10].Items[1].PlayerMoney, 42);
  EXPECT_EQ(State().Players.Value(1, TPlayersModel::colBalance).toString(), "42");

  // Not in the list, an empty push, a shop without players: nothing changes.
  Window->ncClientHandleCommand(cmdPushPlayerInfo, TSerializer::ToBytes(Player(555, 10, "stranger")));
  Window->ncClientHandleCommand(cmdPushPlayerInfo, TBytes());
  // Shop 99 has no player list, and none is created for it.
  Window->ncClientHandleCommand(cmdPushPlayerInfo, TSerializer::ToBytes(Player(1, 99, "nowhere")));
  EXPECT_EQ(State().PlayersStatus[10].Items.size(), 2u);
  EXPECT_EQ(State().PlayersStatus.count(99), 0u);
  EXPECT_EQ(State().Players.RowCount(), 2);

  // A known shop: balances and shift copied, the selection handler shows them.
  TAdminShopsInfo shop;
  shop.ShopID = 10;
  shop.Balance = 1234;
  shop.BalanceIn = 5000;
  shop.BalanceOut = 3766;
  // The shop's enabled flag and balance are taken into its node.
  shop.Enabled = false;
  shop.Unlimit = false;
  shop.CurrentShift.ShiftID = 3;
  shop.CurrentShift.TotalAmount = 99.6;
  Window->ncClientHandleCommand(cmdPushShopInfo, TSerializer::ToBytes(shop));
  const TNodeDescription* a = Window->FindNodeDescription(10, otShop);
  EXPECT_EQ(a->Balance, 1234);
  EXPECT_FALSE(a->Enabled);
  EXPECT_TRUE(a->Unlimit);                                 // not taken from the push
  // Image index 2 is the disabled-shop picture.
  EXPECT_EQ(State().Tree.FirstShopNode()->ImageIndex, 2);  // the tree row shows the disabled shop
  // Balance 1234 is shown as '1,234'; the shift total 99.6 is shown rounded to 100.
  EXPECT_EQ(Window->lblTotalInOut->text(), "1,234");
  EXPECT_EQ(Window->lblShiftInOut->text(), "100");
  // The push changes no tab.
  EXPECT_EQ(Window->pcTabs->currentWidget(), Window->tsMain);

  // Unknown shop and manager: nothing.
  shop.ShopID = 77;
  Window->ncClientHandleCommand(cmdPushShopInfo, TSerializer::ToBytes(shop));
  TAdminManagersInfo manager;
  manager.ManagerID = 77;
  manager.Balance = 5;
  Window->ncClientHandleCommand(cmdPushManagerInfo, TSerializer::ToBytes(manager));
  manager.ManagerID = 2;
  Window->ncClientHandleCommand(cmdPushManagerInfo, TSerializer::ToBytes(manager));
  // Only manager 2's balance changes; the unknown shop and manager 77 are ignored without a debug
  // line.
  EXPECT_EQ(Window->FindNodeDescription(2, otManager)->Balance, 5);
  EXPECT_EQ(Window->FindNodeDescription(1, otManager)->Balance, 10);
  EXPECT_TRUE(Debug.Lines().empty());
}

// The window shown and active, shop 10 current, its games history loaded with a session focused
// (spins shown), player bob focused, and the keyboard focus in the session list.
class ManagerConsoleAtWork : public ManagerConsole {
 protected:
  void SetUp() override {
    ManagerConsole::SetUp();
    TGameSessionInfosData sessions;
    // Two sessions of alice, s1 and s2.
    for (const char* id : {"s1", "s2"}) {
      TGameSessionInfoData session;
      session.ID = id;
      session.PlayerName = "alice";
      sessions.Items.push_back(session);
    }
    Server.Answer(cmdGetGameSessions, sessions);
    TGameSpinsData spins;
    // Three empty spins, so the spin count can be checked.
    spins.Items = {TGameSpinData{}, TGameSpinData{}, TGameSpinData{}};
    Server.Answer(cmdGetGameSpins, spins);
    TAdminShopsShift shift;
    // The notes contain a comma; the CSV test checks that they are quoted.
    shift.Notes = "Counted, all fine";
    Server.Answer(cmdGetShifts, TAdminShopsShifts{{shift}});

    Window->resize(1100, 640);
    Window->show();
    Window->activateWindow();
    // The window must be active before the keyboard focus can be checked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    ASSERT_EQ(Window->CurrentShopID(), 10);
    Window->cxPlayers->setCurrentIndex(State().Players.index(1, 0));  // bob
    // Shifts are loaded while the Main tab is current; the games history tab is made current
    // before its own loads.
    Window->ShiftsTab->AL_Shifts->trigger();
    Window->pcTabs->setCurrentWidget(Window->tsGamesHistory);
    Window->GamesHistoryTab->AL_GameSessions->trigger();
    // Session row 1 becomes current, which loads its spins.
    Window->GamesHistoryTab->cxGameSessions->setCurrentIndex(Window->GamesHistoryTab->GameSessions()->index(1, 1));
    Window->GamesHistoryTab->cxGameSessions->setFocus();
    ProcessMessages();
    // The setup stops early if the focus did not land in the session list.
    ASSERT_EQ(QApplication::focusWidget(), Window->GamesHistoryTab->cxGameSessions);
  }
  void TearDown() override { Window->hide(); }

  // What the user has in place: the loaded lists, the focused rows, the tab and the keyboard focus.
  void ExpectWorkKept() {
    TGamesHistoryTab* games = Window->GamesHistoryTab;
    EXPECT_EQ(games->GameSessions()->rowCount(), 2);
    EXPECT_EQ(games->cxGameSessions->currentIndex().row(), 1);
    EXPECT_EQ(games->GameSpins()->rowCount(), 3);
    EXPECT_EQ(Window->ShiftsTab->Shifts()->rowCount(), 1);
    EXPECT_EQ(Window->FocusedPlayerID(), 101);
    EXPECT_EQ(Window->pcTabs->currentWidget(), Window->tsGamesHistory);
    EXPECT_EQ(VisibleTabs(), std::vector<bool>(6, true));
    // The keyboard focus stays in the session list.
    EXPECT_EQ(QApplication::focusWidget(), games->cxGameSessions);
  }
};

TEST_F(ManagerConsoleAtWork, PushesKeepTheLoadedListsTheFocusedRowsAndTheKeyboardFocus) {
  TAdminShopsInfo other;
  other.ShopID = 20;
  other.Enabled = true;
  other.Balance = 1;
  TAdminShopsInfo current;
  current.ShopID = 10;
  current.Enabled = true;
  current.Balance = 4321;
  TAdminManagersInfo manager;
  manager.ManagerID = 2;
  manager.Balance = 5;
  TAdminPlayersInfo bob = Player(101, 10, "bob");
  bob.PlayerMoney = 77;
  // A push for another shop, a player of another shop, a manager, then the current shop and one of
  // its players.
  const std::vector<std::pair<int32_t, TBytes>> pushes = {
      {cmdPushShopInfo, TSerializer::ToBytes(other)},
      {cmdPushPlayerInfo, TSerializer::ToBytes(Player(200, 20, "carol"))},
      {cmdPushManagerInfo, TSerializer::ToBytes(manager)},
      {cmdPushShopInfo, TSerializer::ToBytes(current)},
      {cmdPushPlayerInfo, TSerializer::ToBytes(bob)},
  };
  for (const auto& [cmd, data] : pushes) {
    SCOPED_TRACE(cmd);
    Window->ncClientHandleCommand(cmd, data);
    // Queued events run before each check, so a rebuild deferred to the event loop would show too.
    ProcessMessages();
    ExpectWorkKept();
  }
  // What the pushes changed is shown all the same.
  EXPECT_EQ(Window->lblTotalInOut->text(), "4,321");
  EXPECT_EQ(State().Players.Value(1, TPlayersModel::colBalance).toString(), "77");
}

TEST_F(ManagerConsoleAtWork, ATreeReloadKeepsTheNodesWorkAndAnotherNodeEmptiesIt) {
  // A full reload in the window's order, tree, shop data, lists; shop 10 stays current, so nothing
  // of the user's work is lost.
  Window->LoadManagerTree();
  Window->LoadShopData();
  Window->FillShopLists();
  ProcessMessages();
  ExpectWorkKept();

  Click(20, otShop);
  // Selecting another shop empties the loaded lists and the player focus.
  EXPECT_EQ(Window->GamesHistoryTab->GameSessions()->rowCount(), 0);
  EXPECT_EQ(Window->GamesHistoryTab->GameSpins()->rowCount(), 0);
  EXPECT_EQ(Window->ShiftsTab->Shifts()->rowCount(), 0);
  EXPECT_EQ(Window->FocusedPlayerID(), -1);
}

TEST_F(ManagerConsoleAtWork, EveryListCopiesItsSelectedRowsAndExportsItselfAsCsv) {
  QTemporaryDir dir;
  // The proposed file names name the list, the shop and the period asked for.
  Window->ShiftsTab->deFrom->setDate(QDate(2026, 11, 1));
  Window->ShiftsTab->deTo->setDate(QDate(2026, 11, 30));
  Window->GamesHistoryTab->deFrom->setDate(QDate(2026, 12, 2));
  Window->GamesHistoryTab->deTo->setDate(QDate(2026, 12, 3));
  const struct {
    QTableView* View;
    const char* Header;  // the columns shown, hidden ones and the download button left out
    const char* FileName;
    // Left out where only the header and counts are checked.
    const char* LastField = nullptr;  // the last field of the first row in the CSV
  } lists[] = {
      {Window->cxPlayers, "Name\tBalance\tGame\tStartTime\tEndTime\tDeposit\tWithdraw\tSpin", "Players, Shop A.csv"},
      {Window->cxSettingsFiles, "Name", "Settings files, Shop A.csv"},
      {Window->cxNoLimitTransactions->View(), "Date & Time\tPlayer\tDeposit (In)\tWithdraw (Out)\tIn / Out",
       "Current shift, Shop A.csv"},
      // A shift's notes, shown in the box beside the list, go with it.
      {Window->ShiftsTab->cxHistoryShifts, "Shift start date\tShift end date\tTotal amount\tTransactions count\tNotes",
       "Shifts, Shop A, 01.11.2026 - 30.11.2026.csv", "\"Counted, all fine\"\r"},
      {Window->ShiftsTab->cxShiftTransactions->View(), "Date & Time\tPlayer\tDeposit (IN)\tWithdraw (OUT)\tIN / OUT",
       "Shift transactions, Shop A, 01.11.2026 - 30.11.2026.csv"},
      {Window->GamesHistoryTab->cxGameSessions, "Player\tGame\tSession start date\tSession end date\tSpins count",
       "Game sessions, Shop A, 02.12.2026 - 03.12.2026.csv"},
      {Window->GamesHistoryTab->cxGameSpins, "Date & Time\tBet\tLost\tWon\tBalance\tDescription",
       "Spins, Shop A, 02.12.2026 - 03.12.2026.csv"},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.Header);
    // Each list has a copy-and-export helper as a child of its view.
    auto* exporter = list.View->findChild<TListCopyExport*>();
    ASSERT_NE(exporter, nullptr);
    EXPECT_EQ(exporter->ProposedFileName(), list.FileName);
    const int rows = list.View->model()->rowCount();
    // Lists without rows only check the proposed name and the exported header.
    if (rows > 0) {
      QGuiApplication::clipboard()->clear();
      list.View->selectRow(rows - 1);
      // The standard Copy keys, on the last row.
      QTest::keySequence(list.View, QKeySequence::Copy);
      const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
      ASSERT_EQ(lines.size(), 3);  // the header, the row, and the end of the last line
      EXPECT_EQ(lines[0], list.Header);
      // The row has as many fields as the header.
      EXPECT_EQ(lines[1].count('\t'), lines[0].count('\t'));
    }
    // One file per exporter and row count; SaveDialog is replaced so no dialog opens.
    const QString file = dir.filePath(exporter->objectName() + QString::number(rows) + ".csv");
    exporter->SaveDialog = [file] { return file; };
    exporter->AL_ExportCsv->trigger();
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> records = csv.readAll().split('\n');
    // The header, one record per row, and the empty piece after the last line end.
    EXPECT_EQ(records.size(), rows + 2);
    // The CSV header is the copied header with commas for tabs, and each line ends in a carriage
    // return before the newline.
    EXPECT_EQ(records[0], QString(list.Header).replace('\t', ',').toUtf8() + "\r");
    // The shifts list's first row ends with its notes, quoted because of the comma.
    if (list.LastField) EXPECT_TRUE(records[1].endsWith(list.LastField)) << records[1].toStdString();
  }
  // The players list keeps its own menu and gets the entry below it.
  EXPECT_TRUE(Window->pmPlayers->actions().contains(Window->cxPlayers->findChild<TListCopyExport*>()->AL_ExportCsv));
  // No box was raised by any copy or export.
  EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(ManagerConsole, UnknownPushesAndBrokenRecordsGoToTheDebuggerOutput) {
  Window->FormShow();
  // cmdPushShopBalance is not handled: the call answers nothing and writes the unknown-command
  // line.
  EXPECT_TRUE(Window->ncClientHandleCommand(cmdPushShopBalance, TSerializer::ToBytes(TBalanceInfo{1, 2})).empty());
  const TBytes broken{0xff, 0xff, 0xff, 0x7f, 1};  // a shop whose first field runs past the data
  Window->ncClientHandleCommand(cmdPushShopInfo, broken);
  ASSERT_EQ(Debug.Lines().size(), 2u);
  EXPECT_EQ(Debug.Lines()[0], "FAILED:  - Unknown command 80004");
  // rfind at position 0 tests that the second line starts with the handler's prefix.
  EXPECT_EQ(Debug.Lines()[1].rfind("PushShopInfoHandler Handle error: ", 0), 0u) << Debug.Lines()[1];
}

TEST_F(ManagerConsole, MainTabShowsEveryShopsShiftAndSaysWhyWhenNoneCame) {
  // Shop 10 has no balance limit, shop 20 has one, shop 30's current shift never came.
  std::map<int32_t, TAdminShopsShift> shifts;
  shifts[10].ShiftID = 5;
  shifts[10].StartTime = 46000.5;  // 09.12.2025 12:00:00
  shifts[10].TotalAmount = 12345678901.0;
  // Booked out of time order: the list shows them by time.
  shifts[10].Transactions = {TTransaction{46000.7, "m", "s1", "bob", 0, 2000},
                             TTransaction{46000.6, "m", "s1", "alice", 1234.5, 0}};
  shifts[20].ShiftID = 6;
  shifts[20].StartTime = 46001.25;  // 10.12.2025 06:00:00
  shifts[20].TotalAmount = 300;
  shifts[20].Transactions = {TTransaction{46001.3, "m", "s1", "carol", 300, 0}};
  // The answer depends on the requested shop: its shift, or empty bytes for shop 30.
  Server.Answers[cmdGetCurrentShift] = [&](const TBytes& aRequest) {
    const auto it = shifts.find(TSerializer::FromBytes<TCurShiftReq>(aRequest).ShopID);
    return it != shifts.end() ? TSerializer::ToBytes(it->second) : TBytes();
  };
  TAdminManagerTree tree = Tree({TreeRow(0, 1, "Boss", 10, "Unlimited"), TreeRow(0, 1, "Boss", 20, "Limited"),
                                 TreeRow(0, 1, "Boss", 30, "No shift")});
  // Shops 20 and 30 get a balance limit; 10 stays unlimited.
  tree.Items[1].ShopUnlimit = false;
  tree.Items[2].ShopUnlimit = false;
  Server.Answer(cmdGetManagerTree, tree);
  Server.AnswerEmpty(cmdCloseShift);
  Window->FormShow();
  // Set after the load so the footer texts below use '.'.
  FormatSettings().DecimalSeparator = QChar('.');

  struct TCase {
    int32_t Shop;
    const char* ShiftStart;
    const char* TotalIn;
    std::vector<std::string> Players;  // the current-shift list, top to bottom
    bool CanClose;
  };
  for (const TCase& c : std::vector<TCase>{{10, "09.12.2025 12:00:00", "10,000", {"alice", "bob"}, true},
                                           {20, "10.12.2025 06:00:00", "20,000", {"carol"}, true},
                                           {30, "", "30,000", {}, false}}) {
    SCOPED_TRACE(c.Shop);
    // Clicking runs the selection handler, which fills the Main tab for that shop.
    Click(c.Shop, otShop);
    EXPECT_EQ(Window->lblShiftStart->text(), c.ShiftStart);
    EXPECT_EQ(Window->lblTotalIn->text(), c.TotalIn);
    std::vector<std::string> players;
    for (int row = 0; row < State().NoLimitTransactions.RowCount(); ++row)
      players.push_back(State().NoLimitTransactions.DisplayText(row, TTransactionsModel::colPlayer).toStdString());
    // Shop 10's list is ordered by time: alice at 46000.6 before bob at 46000.7.
    EXPECT_EQ(players, c.Players);
    EXPECT_EQ(Window->AL_CloseShift->isEnabled(), c.CanClose);
    // A shop without a shift says why its shift figures are missing.
    EXPECT_EQ(Window->lblMainTabNote->isHidden(), c.CanClose);
    if (!c.CanClose) EXPECT_TRUE(Window->lblMainTabNote->text().contains("no current shift"));

    // "Close Shift" closes the shop's shift, limited or not; without a shift it sends nothing.
    Server.Sent.clear();
    QString shownStart;
    Window->ShiftsTab->SetDialogRunner([&](QDialog& aDialog) {
      shownStart = dynamic_cast<TfrmCloseShift&>(aDialog).lblShiftStart->text();
      return true;
    });
    // The Main tab's Close Shift passes its own shift start text to the dialog.
    Window->AL_CloseShiftExecute();
    if (c.CanClose) {
      ASSERT_EQ(Server.Sent, std::vector<int32_t>{cmdCloseShift});
      // The request names the shop that was clicked.
      EXPECT_EQ(TSerializer::FromBytes<TShiftClose>(Server.Requests.back()).ShopID, c.Shop);
      EXPECT_EQ(shownStart, c.ShiftStart);
    } else {
      EXPECT_TRUE(Server.Sent.empty());
    }
  }

  Click(10, otShop);
  // A total of 12345678901 is shown in exponent notation.
  EXPECT_TRUE(Window->lblShiftInOut->text().contains('E')) << Window->lblShiftInOut->text().toStdString();
  const TTransactionsModel& list = State().NoLimitTransactions;
  EXPECT_EQ(list.FooterText(TTransactionsModel::colDeposit), "1,234.5");
  EXPECT_EQ(list.FooterText(TTransactionsModel::colWithdraw), "2,000");
  // 1234.5 in, less 2000 out, gives -765.5.
  EXPECT_EQ(list.FooterText(TTransactionsModel::colInOut), "-765.5");

  // The limited shop's shift is closed: the push with its next shift fills the Main tab again.
  Click(20, otShop);
  TAdminShopsInfo pushed;
  pushed.ShopID = 20;
  pushed.Enabled = true;
  pushed.CurrentShift.ShiftID = 7;
  pushed.CurrentShift.StartTime = 46002;  // 11.12.2025 00:00:00
  // The pushed shop info carries the next shift, and the Main tab is filled from it.
  Window->ncClientHandleCommand(cmdPushShopInfo, TSerializer::ToBytes(pushed));
  EXPECT_EQ(Window->lblShiftStart->text(), "11.12.2025 00:00:00");
  // The pushed shift has no transactions.
  EXPECT_EQ(State().NoLimitTransactions.RowCount(), 0);
  EXPECT_TRUE(Window->AL_CloseShift->isEnabled());
}

TEST_F(ManagerConsole, AReloadWithoutANodeHidesTheTabsAndNoTabAsksForTheOldShop) {
  // The same check for a tree that comes back empty and for a tree request that fails.
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the tree request fails" : "the tree comes back empty");
    Server.Answer(cmdGetManagerTree, Tree({TreeRow(0, 1, "Boss", 10, "Shop A")}));
    // Each round starts from a fresh load with shop 10 current.
    Window->FormShow();
    ASSERT_EQ(Window->CurrentShopID(), 10);
    if (fails)
      Server.Answers.erase(cmdGetManagerTree);
    else
      Server.Answer(cmdGetManagerTree, Tree({}));
    Window->LoadManagerTree();
    // With no node every tab is hidden, and the shop lists and Close Shift go with it.
    EXPECT_EQ(VisibleTabs(), std::vector<bool>(6, false));
    EXPECT_EQ(Window->CurrentDescription(), nullptr);
    EXPECT_EQ(State().Players.RowCount(), 0);
    EXPECT_FALSE(Window->AL_CloseShift->isEnabled());
    Server.Sent.clear();
    Boxes.Clear();
    Window->GamesHistoryTab->AL_GameSessions->trigger();
    Window->ShiftsTab->AL_Shifts->trigger();
    // The tabs no longer hold shop 10: neither Get Info sends a request, and each warns instead.
    EXPECT_TRUE(Server.Sent.empty());
    EXPECT_EQ(Boxes.Count(), 2u);  // "Please, choose shop in the treeview." twice
  }
}

TEST_F(ManagerConsole, StatusBarShowsTheConnectionStateWithTheCashiersTextsAndColours) {
  const QLabel* state = Window->StatusBar->lblConnection;
  // Checks the label's text and its WindowText colour.
  auto expectState = [&](const char* aText, QColor aColour) {
    EXPECT_EQ(state->text(), aText);
    EXPECT_EQ(state->palette().color(QPalette::WindowText), aColour);
  };
  EXPECT_EQ(Window->statusBar(), Window->StatusBar);
  Window->FormShow();
  // Green for online, red for not connected.
  expectState("OnLine", QColor(0, 128, 0));
  Window->ncClientDisconnected();
  expectState("Not connected!", QColor(255, 0, 0));
  // A restored session is back online; a refused one stays offline.
  Server.AnswerEmpty(cmdRestoreSession);
  Window->ncClientReconnected();
  expectState("OnLine", QColor(0, 128, 0));
  Window->ncClientDisconnected();
  // A restore that throws leaves the window offline.
  Server.Answers[cmdRestoreSession] = [](const TBytes&) -> TBytes { throw Exception("Session expired"); };
  Window->ncClientReconnected();
  expectState("Not connected!", QColor(255, 0, 0));
}

TEST_F(ManagerConsole, DisconnectEmptiesTheTreeTheDataAndTheListsItOwns) {
  // A current shift is answered so the Main tab has figures before the disconnect.
  TAdminShopsShift shift;
  shift.ShiftID = 1;
  shift.StartTime = 46000.5;
  Server.Answer(cmdGetCurrentShift, shift);
  Window->FormShow();
  Window->ncClientDisconnected();
  EXPECT_EQ(Window->CurrentDescription(), nullptr);
  EXPECT_EQ(State().Tree.NodeCount(), 0);
  EXPECT_TRUE(State().PlayersStatus.empty());
  EXPECT_TRUE(State().ShopCashiers.empty());
  EXPECT_TRUE(State().Packages.empty());
  EXPECT_TRUE(State().RTPLevels.empty());
  EXPECT_EQ(State().Players.RowCount(), 0);
  EXPECT_EQ(State().SettingsFiles.RowCount(), 0);
  // The period tabs lose their shop: -1.
  EXPECT_EQ(Window->GamesHistoryTab->ShopID(), -1);
  EXPECT_EQ(Window->ShiftsTab->ShopID(), -1);
  // The Main tab is not the disconnect's: it keeps the last shop's figures.
  EXPECT_EQ(Window->lblTotalIn->text(), "10,000");
  EXPECT_FALSE(Window->lblShiftStart->text().isEmpty());
}

TEST_F(ManagerConsole, ReconnectRestoresTheSessionAndReloadsAsOnFirstLoad) {
  Window->FormShow();
  // Manager 2 is current before the disconnect.
  Click(2, otManager);
  Window->ncClientDisconnected();
  Server.Sent.clear();
  Server.AnswerEmpty(cmdRestoreSession);
  Window->ncClientReconnected();
  ASSERT_GE(Server.Sent.size(), 2u);
  EXPECT_EQ(Server.Sent[0], cmdRestoreSession);
  // The restore request carries the signed-in token.
  EXPECT_EQ(TSerializer::FromBytes<TConnectionSecurity>(Server.Requests[0]).sSecurityToken, "token-1");
  EXPECT_EQ(Server.Sent[1], cmdGetManagerTree);
  EXPECT_EQ(Window->CurrentShopID(), 10);  // the first shop, as after the first load
  EXPECT_EQ(State().Players.RowCount(), 2);
}

TEST_F(ManagerConsole, AFailedSessionRestoreIsWrittenToTheDebuggerOutputOnly) {
  Window->FormShow();
  Server.Sent.clear();
  Server.Answers[cmdRestoreSession] = [](const TBytes&) -> TBytes { throw Exception("Session expired"); };
  std::vector<std::string> refusals;
  // The hook receives the refusal reason.
  Window->Session().OnRestoreRefused = [&](const std::string& aReason) { refusals.push_back(aReason); };
  Window->ncClientReconnected();
  EXPECT_EQ(refusals, std::vector<std::string>{"Session expired"});
  EXPECT_EQ(Debug.Lines(), std::vector<std::string>{"RestoreSession Error: Session expired"});
  EXPECT_EQ(Boxes.Count(), 0u);
  // After a refused restore the tree is not reloaded.
  EXPECT_EQ(Server.Sent, std::vector<int32_t>{cmdRestoreSession});
}

TEST_F(ManagerConsole, ClosingDetachesTheLinkSignsOutAndStopsThePing) {
  TncClientSource link;
  // Attaching sets the link's three handlers.
  Window->SetncClient(&link);
  EXPECT_TRUE(link.OnHandleCommand && link.OnDisconnected && link.OnReconnected);
  Window->show();
  Window->close();
  EXPECT_FALSE(Window->isVisible());
  // Closing clears the handlers but keeps the link itself.
  EXPECT_FALSE(link.OnHandleCommand || link.OnDisconnected || link.OnReconnected);
  EXPECT_EQ(Window->FncClient(), &link);
  // The authorization host is told to drop the token, then to show itself again with aFirst false.
  EXPECT_EQ(Authorize.Calls, (std::vector<std::string>{"Deauthorize token-1", "ShowAgain"}));
  EXPECT_FALSE(Window->TimerPing->isActive());
  // The players' data are dropped on close.
  EXPECT_TRUE(State().PlayersStatus.empty());
}

TEST(ManagerConsoleWindow, IsATopLevelWindowWithoutAnOwnerOnTheDesktop) {
  QWidget authorization;
  TRecordingAuthorize authorize;
  // Created with the authorization widget as parent and not deleted here: it goes with that
  // parent.
  auto* window = new TfrmAdministrator(&authorize, &authorization);
  // Every command throws EAbort; the capture takes whatever the window writes to the debugger
  // output.
  window->SetCommandExec([](int32_t, const TBytes&) -> TBytes { throw EAbort(); });
  TDebugCapture debug;
  window->show();
  EXPECT_TRUE(window->isWindow());
  ASSERT_NE(window->windowHandle(), nullptr);
  // No transient parent, so the desktop treats it as a top-level window of its own.
  EXPECT_EQ(window->windowHandle()->transientParent(), nullptr);
  // Owned all the same: it goes with the authorization window, its link handlers detached.
  TncClientSource link;
  window->SetncClient(&link);
  window->SetncClient(nullptr);
}

TEST(PlayerRow, ShowsDashesAndOnlineByTheSessionRules) {
  FormatSettings().DecimalSeparator = QChar('.');
  struct TCase {
    const char* Name;
    int32_t Session, LastSession;
    std::string GameSession;
    std::vector<QString> Cells;  // Game, StartTime, EndTime, Deposit, Withdraw, Spin
  };
  // With no session at all everything but the name and balance is a dash; a last session shows its
  // times and sums; an open session shows the online text as its end; a game session adds the game
  // name and the spin count, even without a player session.
  const std::vector<TCase> cases = {
      {"no session at all", 0, 0, "", {"-", "-", "-", "-", "-", "-"}},
      {"a last session", 0, 5, "", {"-", "09.12.2025 12:00:00", "09.12.2025 18:00:00", "30.5", "10", "-"}},
      {"online", 6, 0, "", {"-", "09.12.2025 12:00:00", "Онлайн", "30.5", "10", "-"}},
      {"online in a game", 6, 5, "g-1", {"Reels", "09.12.2025 12:00:00", "Онлайн", "30.5", "10", "17"}},
      {"a game without a session", 0, 0, "g-2", {"Reels", "-", "-", "-", "-", "17"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TAdminPlayersInfo p = Player(1, 1, "alice");
    p.PlayerSessionID = c.Session;
    p.LastPlayerSessionID = c.LastSession;
    p.GameSessionID = c.GameSession;
    p.GameName = "Reels";
    p.GameSpins = 17;
    p.PlayerMoney = 12.25;
    p.StartTime = 46000.5;
    p.EndTime = 46000.75;
    p.Deposits = 30.5;
    p.Withdraws = 10;
    const TPlayerRowTexts row = PlayerRowTexts(p);
    EXPECT_EQ(row.Name, "alice");
    // The balance is shown in each case, with the '.' set above.
    EXPECT_EQ(row.Balance, "12.25");
    EXPECT_EQ((std::vector<QString>{row.Game, row.StartTime, row.EndTime, row.Deposit, row.Withdraw, row.Spin}),
              c.Cells);
  }
}

TEST(PlayerRow, KeepsTheSeparatorInForceWhenItWasFilled) {
  TPlayersModel model;
  TAdminPlayersInfo p = Player(7, 1, "alice");
  p.PlayerMoney = 12.25;
  FormatSettings().DecimalSeparator = QChar(',');
  // Row 0 is filled inside an update with a comma separator, row 1 after it with a space.
  model.BeginUpdate();
  model.SetRowCount(2);
  model.FillPlayerRow(0, p);
  model.EndUpdate();
  FormatSettings().DecimalSeparator = QChar(' ');
  model.FillPlayerRow(1, p);
  FormatSettings().DecimalSeparator = QChar('.');
  // Each row keeps the separator in force when it was filled, not the '.' in force now.
  EXPECT_EQ(model.data(model.index(0, TPlayersModel::colBalance)).toString(), "12,25");
  EXPECT_EQ(model.DisplayText(1, TPlayersModel::colBalance), "12 25");
  EXPECT_EQ(FormatSettings().DecimalSeparator, QChar('.'));  // showing a row leaves the format alone
  // Both rows hold player 7; the first match, row 0, is returned.
  EXPECT_EQ(model.FindPlayerRow(7), 0);
  EXPECT_EQ(model.PlayerID(1), 7);
}

class SettingsDownload : public ManagerConsole {
 protected:
  // Each test gets a temporary folder, a save dialog that answers Settings.bin in it, and a server
  // that records the request and answers with Settings.
  void SetUp() override {
    ManagerConsole::SetUp();
    ASSERT_TRUE(Dir.isValid());
    Target = Dir.filePath("Settings.bin");
    Window->SaveDialog = [this] { return Target; };
    Settings.LoginSettings.UserName = "bob";
    Settings.ConnectionSettings.fHostName = "shop.example";
    Settings.ConnectionSettings.fPort = 7000;
    Server.Answers[cmdGetSettingsFile] = [this](const TBytes& aRequest) {
      Asked = TSerializer::FromBytes<TSettingsFile>(aRequest);
      return TSerializer::ToBytes(Settings);
    };
    Window->FormShow();  // shop 10: alice, bob, cashier desk
  }
  QTemporaryDir Dir;
  QString Target;
  TSettings Settings;
  TSettingsFile Asked;
};

TEST_F(SettingsDownload, WritesTheSerializerImageDatedTodayAtMidnight) {
  // Row 2 is the cashier desk, after alice and bob.
  Window->cxSettingsFilesDownloadPropertiesButtonClick(2);
  EXPECT_EQ(Asked.fConnection.sSecurityToken, "token-1");
  EXPECT_EQ(Asked.ID, 7);
  EXPECT_EQ(Asked.ObjectType, otCashier);
  QFile file(Target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const TBytes expected = TSerializer::ToBytes(Settings);
  // The file holds exactly the serializer image of the answer.
  EXPECT_EQ(TBytes(bytes.begin(), bytes.end()), expected);
  EXPECT_EQ(TSerializer::FromBytes<TSettings>(expected).ConnectionSettings.fHostName, "shop.example");
  EXPECT_EQ(QFileInfo(Target).lastModified(), QDateTime(QDate::currentDate(), QTime(0, 0)));
  // The confirmation names the file and its fingerprint, to be checked at the shop.
  ASSERT_EQ(Boxes.Count(), 1u);
  const QString fingerprint =
      QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64());
  // SHA-256 gives 32 bytes, which Base64 writes in 44 characters.
  EXPECT_EQ(fingerprint.size(), 44);
  EXPECT_TRUE(Boxes.Last().Text.contains(Target)) << Boxes.Last().Text.toStdString();
  EXPECT_TRUE(Boxes.Last().Text.endsWith("SHA-256 (Base64): " + fingerprint)) << Boxes.Last().Text.toStdString();
  EXPECT_EQ(Boxes.Last().Icon, miInformation);
  EXPECT_EQ(State().SettingsFiles.RowCount(), 3);  // the list is back after the request
}

TEST_F(SettingsDownload, ProposesAFileNamedAfterTheRowsAccount) {
  QStringList proposed;
  // An empty path is a cancelled dialog; each row's proposed name is kept.
  Window->SaveDialog = [&] {
    proposed << Window->ProposedFileName();
    return QString();
  };
  for (int row = 0; row < State().SettingsFiles.RowCount(); ++row)
    Window->cxSettingsFilesDownloadPropertiesButtonClick(row);
  // Names follow the row's account: 'Settings ', the name, then '.bin'.
  EXPECT_EQ(proposed, QStringList({"Settings alice.bin", "Settings bob.bin", "Settings desk.bin"}));
}

TEST_F(SettingsDownload, RefusesTheConsolesOwnFolderHoweverItIsNamed) {
  Window->ConsoleFolder = Dir.path();
  const QString link = Dir.filePath("elsewhere");
  // A symbolic link to the same folder.
  ASSERT_TRUE(QFile::link(Dir.path(), link));
  // The folder itself, a path through sub/.., and the link: each names the console folder.
  for (const QString& target : {Dir.filePath("Settings.bin"), Dir.filePath("sub/../x.bin"), link + "/Settings.bin"}) {
    SCOPED_TRACE(target.toStdString());
    // sub must exist for sub/.. to resolve.
    ASSERT_TRUE(QDir(Dir.path()).mkpath("sub"));
    Boxes.Clear();
    Server.Sent.clear();
    Window->SaveDialog = [target] { return target; };
    Window->cxSettingsFilesDownloadPropertiesButtonClick(0);
    // Refused before any request is sent.
    EXPECT_TRUE(Server.Sent.empty());
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_TRUE(Boxes.Last().Text.startsWith("The settings file cannot be saved in the console's own folder"));
    EXPECT_EQ(Boxes.Last().Icon, miError);
    EXPECT_FALSE(QFile::exists(target));
  }
  // A folder below it is another folder.
  Window->SaveDialog = [this] { return Dir.filePath("sub/Settings.bin"); };
  // A subfolder is accepted and the file is written there.
  Window->cxSettingsFilesDownloadPropertiesButtonClick(0);
  EXPECT_TRUE(QFile::exists(Dir.filePath("sub/Settings.bin")));
}

TEST_F(SettingsDownload, AnswerWithoutUserNameShowsTheErrorBoxAndWritesNothing) {
  // An answer without a user name is refused.
  Settings.LoginSettings.UserName.clear();
  Window->cxSettingsFilesDownloadPropertiesButtonClick(0);
  ASSERT_EQ(Boxes.Count(), 1u);
  EXPECT_EQ(Boxes.Last().Text, "Error occured while saving settings file! Contact with your administrator.");
  EXPECT_EQ(Boxes.Last().Caption, "Error");
  EXPECT_EQ(Boxes.Last().Icon, miError);
  EXPECT_FALSE(QFile::exists(Target));
}

TEST_F(SettingsDownload, TakesTheRowBeforeTheDialogAndSendsNothingWhenCancelled) {
  // A push rebuilds the list while the dialog is open; the request still names the clicked row.
  Window->SaveDialog = [this] {
    // While the dialog is open, alice is removed and the list rebuilt, so row 0 would now be bob.
    State().PlayersStatus[10].Items.erase(State().PlayersStatus[10].Items.begin());
    State().FillShopLists();
    return Target;
  };
  Window->cxSettingsFilesDownloadPropertiesButtonClick(0);
  // The request still names alice, the row's account at click time.
  EXPECT_EQ(Asked.ID, 100);
  EXPECT_EQ(Asked.ObjectType, otPlayer);

  Server.Sent.clear();
  // Cancelled: nothing is sent.
  Window->SaveDialog = [] { return QString(); };
  Window->cxSettingsFilesDownloadPropertiesButtonClick(0);
  EXPECT_TRUE(Server.Sent.empty());
}

TEST_F(SettingsDownload, TheDownloadButtonOfARowDownloadsThatRow) {
  Window->resize(1100, 640);
  Window->show();
  Window->pcTabs->setCurrentWidget(Window->tsSettings);
  ProcessMessages();
  QWidget* viewport = Window->cxSettingsFiles->viewport();
  const QRect button =
      Window->cxSettingsFiles->visualRect(State().SettingsFiles.index(1, TSettingsFilesModel::colDownload));
  ASSERT_FALSE(button.isEmpty());
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    // A press and then a release at the button's centre make a click.
    QMouseEvent click(type, QPointF(button.center()), viewport->mapToGlobal(QPointF(button.center())), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &click);
  }
  // A push rebuilds the list before the download runs: the clicked row's account is still taken.
  State().PlayersStatus[10].Items.erase(State().PlayersStatus[10].Items.begin());
  // The list is rebuilt before events are processed; the download, run afterwards, still takes
  // bob.
  State().FillShopLists();
  ProcessMessages();
  EXPECT_EQ(Asked.ID, 101);
  EXPECT_EQ(Asked.ObjectType, otPlayer);
  EXPECT_TRUE(QFile::exists(Target));
  Window->hide();
}

// Pictures of the boxes the manager meets, as the desktop shows them (docs/, under Xvfb): each box
// is grabbed once painted and answered with its default button.
TEST(ManagerConsoleBoxes, PicturesForTheDocumentation) {
  // Runs only when SHOP_SCREENSHOT_DIR names a folder for the pictures.
  const QString pictures = QString::fromLocal8Bit(qgetenv("SHOP_SCREENSHOT_DIR"));
  if (pictures.isEmpty()) GTEST_SKIP() << "only with SHOP_SCREENSHOT_DIR";
  TRecordingAuthorize authorize;
  TScriptedServer server;
  auto window = NewScriptedWindow(&authorize, server);
  server.Answer(cmdGetManagerTree, Tree({TreeRow(0, 1, "Boss", 10, "Central Hall")}));
  server.Answer(cmdGetPlayersInfo, TAdminPlayersInfos{{Player(100, 10, "alice")}});
  server.Answer(cmdGetCashiers, TAdminCashierInfos{});
  server.Answer(cmdGetPackages, TAdminPackageInfos{});
  server.Answer(cmdGetRTPLevels, TAdminRTPLavelInfos{});
  TSettings settings;
  settings.LoginSettings.UserName = "alice";
  server.Answer(cmdGetSettingsFile, settings);
  window->resize(1100, 640);
  window->show();
  QTemporaryDir dir;
  // A console folder under the temporary folder, so the refusal box can be shown.
  window->ConsoleFolder = dir.filePath("console");
  ASSERT_TRUE(QDir().mkpath(window->ConsoleFolder));

  int grabbed = 0;
  auto answerNextBox = [&](const QString& aName) {
    // The timer is set before the call that opens the modal box, whose own event loop runs it 300
    // ms later; it grabs the box, saves the picture and clicks the default button.
    QTimer::singleShot(300, window.get(), [&, aName] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr) << aName.toStdString();
      box->grab().save(QDir(pictures).filePath(aName));
      ++grabbed;
      box->defaultButton()->click();
    });
  };
  answerNextBox("manager-box-settings-saved.png");
  window->SaveDialog = [&] { return dir.filePath("Settings.bin"); };
  // Saved outside the console folder: the confirmation box.
  window->DownloadSettingsFile(100, otPlayer);
  answerNextBox("manager-box-console-folder.png");
  window->SaveDialog = [&] { return window->ConsoleFolder + "/Settings.bin"; };
  // Saved inside the console folder: the refusal box.
  window->DownloadSettingsFile(100, otPlayer);
  answerNextBox("manager-box-delete-player.png");
  window->cxPlayers->setCurrentIndex(window->State().Players.index(0, 0));
  // Delete Player asks for confirmation.
  window->AL_DeletePlayer->trigger();
  EXPECT_EQ(grabbed, 3);
  EXPECT_EQ(server.Count(cmdDeletePlayer), 0);  // No, the default, was chosen
  window->hide();
}

}  // namespace

// A screen reader names every control, list, tab and dialog of the manager console; the keyboard
// reaches the report's period, its button and the report itself.
TEST_F(ManagerConsole, EveryControlListTabAndDialogHasANameForAScreenReader) {
  Window->FormShow();
  // Shop 20 is selected so every tab is shown and searched.
  Click(20, otShop);
  // UnnamedControls lists the controls without a name; the joined list must be empty.
  EXPECT_EQ(UnnamedControls(Window.get()).join('\n').toStdString(), "");
  TfrmEditManager manager(Window.get());
  TfrmEditShop shop(Window.get());
  TfrmEditPlayer player(Window.get());
  TfrmCloseShift closeShift(Window.get());
  // Each dialog is checked on its own.
  for (QDialog* dialog : std::initializer_list<QDialog*>{&manager, &shop, &player, &closeShift}) {
    SCOPED_TRACE(dialog->metaObject()->className());
    EXPECT_EQ(UnnamedControls(dialog).join('\n').toStdString(), "");
  }
}

// The window opens where the user left it, as large, with the players' column widths and the
// tree's share of the width; the memory is the desktop user's own settings.
TEST_F(ManagerConsole, OpensWhereAndAsLargeAsItWasLeftWithItsColumnWidths) {
  // Window memory is switched on for this test only.
  qputenv("SHOP_WINDOW_MEMORY", "on");
  struct TMemoryOff {
    // The destructor switches it off again however the test ends.
    ~TMemoryOff() { qputenv("SHOP_WINDOW_MEMORY", "off"); }
  } memoryOff;
  Window->show();
  Click(10, otShop);
  Window->resize(1234, 777);
  Window->move(37, 41);
  // The tree gets 410 pixels of the split.
  Window->Splitter->setSizes({410, 800});
  Window->cxPlayers->horizontalHeader()->resizeSection(TPlayersModel::colName, 211);
  const QSize size = Window->size();
  const QPoint place = Window->pos();
  const QList<int> split = Window->Splitter->sizes();
  // Closing stores the size, place, split and column widths.
  Window->close();

  // A new window on the same server reads them back when shown.
  auto again = NewScriptedWindow(&Authorize, Server);
  again->show();
  EXPECT_EQ(again->size(), size);
  EXPECT_EQ(again->pos(), place);
  EXPECT_EQ(again->Splitter->sizes().first(), split.first());
  EXPECT_EQ(again->cxPlayers->horizontalHeader()->sectionSize(TPlayersModel::colName), 211);
}
