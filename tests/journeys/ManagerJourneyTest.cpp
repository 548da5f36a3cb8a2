// A manager's day through the real windows against the real shop-server on its demo network: sign
// in through the authorization window, then for every shop of the tree (with and without a
// balance limit) read the Main tab, close the shift with a note and find it in the Shifts tab;
// read the games history with its spins and the players; download a settings file; add, edit and
// delete a manager, a shop and a player; export a list. Every step is checked against what the
// server booked in its store, not only against what a widget shows.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AppUtils.h"
#include "FileBytes.h"
#include "GameSessionsModel.h"
#include "GamesHistoryTab.h"
#include "JourneyStep.h"
#include "ListCopyExport.h"
#include "MainTab.h"
#include "ModalDialogs.h"
#include "Platform.h"
#include "Screenshots.h"
#include "Serializer.h"
#include "ServeEvents.h"
#include "ServerProcess.h"
#include "ShiftsModel.h"
#include "ShiftsTab.h"
#include "ShiftsTransactions.h"
#include "SpinsModel.h"
#include "frmAdministrator.h"
#include "frmAuthorize.h"
#include "frmCloseShift.h"
#include "frmEditManager.h"
#include "frmEditPlayer.h"
#include "frmEditShop.h"
#include "server/store/SqlDatabase.h"

namespace {

// Reads the server's store beside the running server: what it booked.
class TBooked {
 public:
  // Each query below runs on this one connection, opened on the store file after the server has
  // started and the installation tool has run.
  explicit TBooked(const std::string& aStore) : FDb(aStore) {}

  // Binds the arguments to the statement's parameters and returns the first column of the first
  // row as an integer, or -1 when the query yields no row, so a missing record fails the callers'
  // ASSERT_GT(..., 0) checks.
  template <class... TArgs>
  std::int64_t Int(const char* aSql, const TArgs&... aArgs) {
    TSqlStatement st(FDb, aSql);
    st.BindAll(aArgs...);
    return st.Step() ? st.Int64(0) : -1;
  }
  template <class... TArgs>
  double Money(const char* aSql, const TArgs&... aArgs) {
    TSqlStatement st(FDb, aSql);
    st.BindAll(aArgs...);
    return st.Step() ? double(st.Cents(0).Value) / 100 : -1;
  }
  template <class... TArgs>
  double Real(const char* aSql, const TArgs&... aArgs) {
    TSqlStatement st(FDb, aSql);
    st.BindAll(aArgs...);
    return st.Step() ? st.Double(0) : -1;
  }
  template <class... TArgs>
  std::string Text(const char* aSql, const TArgs&... aArgs) {
    TSqlStatement st(FDb, aSql);
    st.BindAll(aArgs...);
    return st.Step() ? st.Text(0) : std::string("<none>");
  }
  template <class... TArgs>
  std::vector<std::string> Texts(const char* aSql, const TArgs&... aArgs) {
    TSqlStatement st(FDb, aSql);
    st.BindAll(aArgs...);
    std::vector<std::string> out;
    while (st.Step()) out.push_back(st.Text(0));
    return out;
  }

 private:
  TSqlDatabase FDb;
};

// Handed to the authorization window as its console factory: a non-manager login is recorded as a
// failure, but the manager window is still built so the journey can go on.
TConsoleWindow* CreateConsole(bool aManager, IAuthorizeHost* aAuthorize, QWidget* aParent) {
  EXPECT_TRUE(aManager) << "the manager's login opened the cashier console";
  return new TfrmAdministrator(aAuthorize, aParent);
}

// The text a list shows in a cell, if the cell is on screen whole: its column shown, inside the
// list's visible width, and wide enough for the text.
QString ShownText(QTableView* aView, int aRow, int aColumn) {
  const QModelIndex index = aView->model()->index(aRow, aColumn);
  // A hidden column counts as not shown even though the model holds the text.
  if (aView->isColumnHidden(aColumn)) return "<hidden column>";
  // Scrolling first makes visualRect give the cell's place inside the viewport rather than
  // somewhere off it.
  aView->scrollTo(index);
  const QRect cell = aView->visualRect(index);
  const QString text = index.data(Qt::DisplayRole).toString();
  // The one-pixel inset on each side lets a cell that only touches the viewport's edge pass; the
  // markers keep the text so a failing comparison shows both what and why.
  if (!aView->viewport()->rect().contains(cell.adjusted(1, 0, -1, 0))) return "<off screen: " + text + ">";
  // A text wider than its cell is reported as cut, so columns too narrow for their values fail the
  // comparison.
  if (aView->fontMetrics().horizontalAdvance(text) > cell.width()) return "<cut: " + text + ">";
  return text;
}

// Compares the model's display text, not what is on screen, and returns the first matching row or
// -1.
int FindRow(QTableView* aView, int aColumn, const QString& aText) {
  for (int row = 0; row < aView->model()->rowCount(); ++row)
    if (aView->model()->index(row, aColumn).data(Qt::DisplayRole).toString() == aText) return row;
  return -1;
}

// Clicks a row of a list as the user does.
void ClickRow(QTableView* aView, int aRow, int aColumn) {
  const QModelIndex index = aView->model()->index(aRow, aColumn);
  aView->scrollTo(index);
  // Clicks the centre of the cell in viewport coordinates, the widget that receives mouse events
  // for a list.
  QTest::mouseClick(aView->viewport(), Qt::LeftButton, {}, aView->visualRect(index).center());
}

// Acts on the next modal dialog, expecting it to be of type TDialog.
// The dialog is active first, as on a desktop, so the keyboard goes to it.
template <class TDialog>
void OnDialog(std::function<void(TDialog&)> aAct) {
  // The handler is registered for the next modal dialog; every caller below sets it up before the
  // action that opens the dialog.
  OnModalDialog([aAct](QDialog* aDialog) {
    auto* dialog = dynamic_cast<TDialog*>(aDialog);
    // A dialog of another type is rejected so it closes and the journey does not hang on it; the
    // failure names its class.
    if (!dialog) {
      ADD_FAILURE() << "another dialog opened: " << aDialog->metaObject()->className();
      aDialog->reject();
      return;
    }
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog)) ADD_FAILURE() << "the dialog did not become active";
    // The keyboard follows the activation.
    ServeEventsUntil([dialog] {
      QWidget* focus = QApplication::focusWidget();
      return focus && focus->window() == dialog;
    });
    aAct(*dialog);
  });
}

// Types into whatever holds the keyboard focus, which must be aExpected: the dialogs open with it in
// their first text field.
void Type(QWidget* aExpected, const QString& aText) {
  // The keys go to the real focus widget even when it is the wrong one, so a focus mistake shows
  // as a failed expectation as well as wrong data in the store.
  QWidget* focus = QApplication::focusWidget();
  EXPECT_EQ(focus, aExpected) << "the keyboard is in " << (focus ? focus->metaObject()->className() : "nothing");
  if (focus) QTest::keyClicks(focus, aText);
}

class ManagerJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FTemp.isValid());
    // An installation as a shop gets it: the console's program and the settings file the server makes.
    FInstall = FTemp.path() + "/Console";
    QDir().mkpath(FInstall);
    const QString exe = FInstall + "/shop-console";
    QFile file(exe);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the console executable");
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner);
    // Makes the application report this file as its own executable; TearDown clears the override.
    SetAppExeNameOverride(exe);
    // The server runs its demo network and is given the dummy executable's path with --publish.
    FServer.Start({"--demo", "--publish", exe.toStdString()});
    const std::string log = FServer.Dir() + "/installation.log";
    // The installation tool writes the demo user's installation into the console folder; its
    // output goes to the log and it must exit with 0.
    ASSERT_EQ(TServerProcess::RunTool(
                  {"installation", "--db", FServer.DbFile(), "--user", "demo", "--out", FInstall.toStdString()}, log),
              0);
    FBooked = std::make_unique<TBooked>(FServer.DbFile());
  }
  void TearDown() override {
    // The console is closed first, then the authorization window destroyed, then the server
    // stopped; FConsole is null when sign-in never got as far as the console.
    if (FConsole) FConsole->close();
    FWindow.reset();
    FServer.Terminate();
    SetAppExeNameOverride(QString());
  }

  QTreeView* Tree() { return FConsole->tvManagerAccounts; }
  // An invalid index means the node is not in the tree, which the delete steps use to check a node
  // has gone.
  QModelIndex NodeIndex(int32_t aID, TObjectType aType) {
    return FConsole->State().Tree.IndexOf(FConsole->State().Tree.FindNode(aID, aType));
  }
  // Clicks a node of the account tree.
  void ClickNode(int32_t aID, TObjectType aType) {
    const QModelIndex index = NodeIndex(aID, aType);
    ASSERT_TRUE(index.isValid()) << aID;
    Tree()->scrollTo(index);
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, Tree()->visualRect(index).center());
    // The console must have taken the click as selecting exactly that node, by ID and type.
    ASSERT_EQ(FConsole->CurrentNodeID(), aID);
    ASSERT_EQ(FConsole->CurrentNodeType(), aType);
  }
  void ShowTab(QWidget* aTab) {
    FConsole->pcTabs->setCurrentWidget(aTab);
    // Lets the tab change's handlers run before the test reads the tab.
    ProcessMessages();
  }
  // Clicks the tool button bound to the action inside aIn, as a user does, rather than triggering
  // the action directly; fails when no such button is there.
  void ClickButtonOf(QAction* aAction, QWidget* aIn) {
    for (QToolButton* button : aIn->findChildren<QToolButton*>())
      if (button->defaultAction() == aAction) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    ADD_FAILURE() << "no button for " << aAction->text().toStdString();
  }
  // The shops of the tree in tree order: ID and name.
  std::vector<std::pair<int32_t, std::string>> Shops() {
    std::vector<std::pair<int32_t, std::string>> shops;
    // Returning true visits every node, so the list holds each shop in tree order.
    FConsole->State().Tree.ForEachNode([&](TAccountTreeNode* aNode) {
      if (aNode->Description->NodeType == otShop) shops.emplace_back(aNode->Description->ID, aNode->Description->Name);
      return true;
    });
    return shops;
  }
  int32_t NodeID(const std::string& aName, TObjectType aType) {
    // Returns -1 when no node of that type has the name; the callback returns false at the first
    // match to stop the walk.
    int32_t id = -1;
    FConsole->State().Tree.ForEachNode([&](TAccountTreeNode* aNode) {
      if (aNode->Description->NodeType == aType && aNode->Description->Name == aName) id = aNode->Description->ID;
      return id == -1;
    });
    return id;
  }

  QTemporaryDir FTemp;
  QString FInstall;
  TServerProcess FServer;
  std::unique_ptr<TBooked> FBooked;
  TMessageBoxRecorder FBoxes;  // confirmations are answered Yes
  // Owns the authorization window; FConsole points to the console it created and is not owned
  // here.
  std::unique_ptr<TfrmAuthorize> FWindow;
  TfrmAdministrator* FConsole = nullptr;
};

TEST_F(ManagerJourney, AManagersDayOverEveryShop) {
  {
    JOURNEY_STEP("sign in as the demo manager in the authorization window");
    // Builds the authorization window with the manager console factory and an empty second
    // callback.
    FWindow = std::make_unique<TfrmAuthorize>(&CreateConsole, [] {});
    // Nothing may complain while the window opens; the last box's text is shown if something did.
    ASSERT_EQ(FBoxes.Count(), 0u) << FBoxes.Last().Text.toStdString();
    // The login is found by its item data, not by its shown text.
    const int login = FWindow->cbLogins->findData(QStringLiteral("manager"), Qt::UserRole);
    ASSERT_GE(login, 0);
    FWindow->cbLogins->setCurrentIndex(login);
    FWindow->ePassword->setText("manager1");
    FWindow->AL_Ok->trigger();
    FConsole = dynamic_cast<TfrmAdministrator*>(FWindow->frmAdministrator.data());
    ASSERT_NE(FConsole, nullptr);
    ASSERT_TRUE(FConsole->isVisible());
    // A fixed size keeps the on-screen width checks of ShownText repeatable.
    FConsole->resize(1100, 640);
    // The tree must show every shop not deleted in the store, and at least one shop must have a
    // limit so the loop covers both kinds.
    ASSERT_EQ(Shops().size(), size_t(FBooked->Int("SELECT COUNT(*) FROM shops WHERE deleted = 0")));
    ASSERT_GT(FBooked->Int("SELECT COUNT(*) FROM shops WHERE deleted = 0 AND unlimited = 0"), 0);
  }

  // The shop list is taken once before the loop; each shop goes through the Main tab, shift close,
  // Shifts tab and Players tab in turn.
  for (const auto& [shopID, shopName] : Shops()) {
    // unlimited = 0 in the store means the shop has a balance limit.
    const bool limited = FBooked->Int("SELECT unlimited FROM shops WHERE id = ?1", shopID) == 0;
    const std::string shop = shopName + (limited ? " (limited)" : " (no limit)");
    int64_t shiftID = 0;
    const std::string note = "Counted at " + shopName + ", all in order";
    {
      JOURNEY_STEP(shop + ": the Main tab shows its totals and current shift");
      ClickNode(shopID, otShop);
      ShowTab(FConsole->tsMain);
      shiftID = FBooked->Int("SELECT id FROM shifts WHERE shop_id = ?1 AND current = 1", shopID);
      ASSERT_GT(shiftID, 0);
      EXPECT_EQ(FConsole->lblTotalIn->text(),
                FormatAmountLabel(FBooked->Money("SELECT balance_in FROM shops WHERE id = ?1", shopID)));
      EXPECT_EQ(FConsole->lblTotalOut->text(),
                FormatAmountLabel(FBooked->Money("SELECT balance_out FROM shops WHERE id = ?1", shopID)));
      EXPECT_EQ(FConsole->lblShiftStart->text(),
                FormatDateTimeLabel(FBooked->Real("SELECT start_time FROM shifts WHERE id = ?1", shiftID)));
      // The shift's in/out label is the net of the current shift's transactions, deposits minus
      // withdrawals, 0 when there are none.
      EXPECT_EQ(FConsole->lblShiftInOut->text(),
                FormatAmountLabel(FBooked->Money(
                    "SELECT COALESCE(SUM(deposit - withdraw), 0) FROM transactions WHERE shift_id = ?1", shiftID)));
      const TTransactionsModel& rows = FConsole->State().NoLimitTransactions;
      EXPECT_EQ(rows.RowCount(), FBooked->Int("SELECT COUNT(*) FROM transactions WHERE shift_id = ?1", shiftID));
      // The transactions must come in time order: each row's time is no earlier than the one above
      // it.
      for (int row = 1; row < rows.RowCount(); ++row)
        EXPECT_LE(rows.Value(row - 1, TTransactionsModel::colTime).toDouble(),
                  rows.Value(row, TTransactionsModel::colTime).toDouble())
            << "row " << row << " is before the row above it";
      EXPECT_TRUE(FConsole->lblMainTabNote->isHidden());
      EXPECT_TRUE(FConsole->AL_CloseShift->isEnabled());
      // Only one shop, a limited Central Hall, leaves a screenshot.
      if (limited && shopName == "Central Hall") SaveScreenshot(FConsole, "manager-main-limited.png");
    }
    {
      JOURNEY_STEP(shop + ": close the shift with a note");
      // The start shown on the Main tab is kept so the close dialog's start can be compared with
      // it.
      const QString shownStart = FConsole->lblShiftStart->text();
      QString dialogStart;
      // The handler is set before the click that opens the close dialog; it reads the dialog's
      // start, types the note and confirms.
      OnDialog<TfrmCloseShift>([&](TfrmCloseShift& aDialog) {
        dialogStart = aDialog.lblShiftStart->text();
        Type(aDialog.mmNotes, QString::fromStdString(note));
        aDialog.btnOK->click();
      });
      ClickButtonOf(FConsole->AL_CloseShift, FConsole->tsMain);
      EXPECT_EQ(dialogStart, shownStart);
      // After closing, the old shift is no longer current, keeps the note, and a newer current
      // shift with a larger ID exists.
      EXPECT_EQ(FBooked->Int("SELECT current FROM shifts WHERE id = ?1", shiftID), 0);
      EXPECT_EQ(FBooked->Text("SELECT notes FROM shifts WHERE id = ?1", shiftID), note);
      const int64_t next = FBooked->Int("SELECT id FROM shifts WHERE shop_id = ?1 AND current = 1", shopID);
      EXPECT_GT(next, shiftID);
      // Exactly one journal entry records this close, its detail beginning with the closed shift's
      // ID, for example "shift 17:" for shift 17.
      EXPECT_EQ(FBooked->Int("SELECT COUNT(*) FROM journal WHERE action = 'shift close' AND actor = 'manager' "
                             "AND shop_id = ?1 AND detail LIKE ?2",
                             shopID, "shift " + std::to_string(shiftID) + ":%"),
                1);
      // The pushed shop update brings the new shift to the Main tab.
      EXPECT_TRUE(ServeEventsUntil([&] { return FConsole->CurrentDescription()->CurrentShift.ShiftID == next; }));
      // The new shift starts with no transactions, and closing stays possible.
      EXPECT_EQ(FConsole->State().NoLimitTransactions.RowCount(), 0);
      EXPECT_TRUE(FConsole->AL_CloseShift->isEnabled());
    }
    {
      JOURNEY_STEP(shop + ": the closed shift is in the Shifts tab with its count and note");
      TShiftsTab* tab = FConsole->ShiftsTab;
      ShowTab(tab);
      // A period from four days ago at midnight takes in the shift just closed.
      tab->deFrom->setDateTime(QDateTime(QDate::currentDate().addDays(-4), QTime(0, 0)));
      ClickButtonOf(tab->AL_Shifts, tab);
      // The row is found by the shift's ID text, then its count cell must be fully visible and
      // equal the store's count.
      const int row = FindRow(tab->cxHistoryShifts, TShiftsModel::colID, QString::number(shiftID));
      ASSERT_GE(row, 0);
      EXPECT_EQ(ShownText(tab->cxHistoryShifts, row, TShiftsModel::colTransactionsCount).toStdString(),
                std::to_string(FBooked->Int("SELECT COUNT(*) FROM transactions WHERE shift_id = ?1", shiftID)));
      // Clicking the row loads its note and its transactions below the list.
      ClickRow(tab->cxHistoryShifts, row, TShiftsModel::colStartDate);
      EXPECT_EQ(tab->mmNotes->toPlainText().toStdString(), note);
      EXPECT_EQ(tab->ShiftTransactions->RowCount(),
                FBooked->Int("SELECT COUNT(*) FROM transactions WHERE shift_id = ?1", shiftID));
    }
    {
      JOURNEY_STEP(shop + ": the Players tab lists its players");
      ShowTab(FConsole->tsPlayers);
      std::vector<std::string> shown;
      // Names are read in model order and compared with the store's players ordered by ID, so
      // order matters as well as content.
      for (int row = 0; row < FConsole->State().Players.RowCount(); ++row)
        shown.push_back(FConsole->State().Players.DisplayText(row, TPlayersModel::colName).toStdString());
      EXPECT_EQ(shown,
                FBooked->Texts("SELECT name FROM players WHERE shop_id = ?1 AND deleted = 0 ORDER BY id", shopID));
    }
  }

  // Central Hall is used by the remaining steps; -1 if it is not in the tree, which the ClickNode
  // assertion then catches.
  const int32_t central = NodeID("Central Hall", otShop);
  {
    JOURNEY_STEP("games history of the last days with the spins of a session");
    ClickNode(central, otShop);
    TGamesHistoryTab* tab = FConsole->GamesHistoryTab;
    ShowTab(tab);
    tab->deFrom->setDateTime(QDateTime(QDate::currentDate().addDays(-4), QTime(0, 0)));
    ClickButtonOf(tab->AL_GameSessions, tab);
    QTableView* sessions = tab->cxGameSessions;
    // The demo's history begins three days ago: the period holds every session of the shop.
    ASSERT_EQ(sessions->model()->rowCount(),
              FBooked->Int("SELECT COUNT(*) FROM game_sessions WHERE shop_id = ?1", central));
    ASSERT_GT(sessions->model()->rowCount(), 0);
    // The last session of the list is the one whose spins are checked.
    const int last = sessions->model()->rowCount() - 1;
    const std::string id = tab->GameSessions()->SessionID(last).toStdString();
    // The session ID is bound as text, as the model gives it.
    const int64_t spins = FBooked->Int("SELECT COUNT(*) FROM spins WHERE game_session_id = ?1", id);
    ASSERT_GT(spins, 0);
    EXPECT_EQ(ShownText(sessions, last, TGameSessionsModel::colSpinsCount).toStdString(),
              std::to_string(FBooked->Int("SELECT spins FROM game_sessions WHERE id = ?1", id)));
    // Clicking the session row loads its spins into the spins list.
    ClickRow(sessions, last, TGameSessionsModel::colPlayer);
    EXPECT_EQ(tab->GameSpins()->rowCount(), spins);
  }
  {
    JOURNEY_STEP("download the cashier's settings file");
    ClickNode(central, otShop);
    ShowTab(FConsole->tsSettings);
    const TSettingsFilesModel& files = FConsole->State().SettingsFiles;
    // The last file of the list must be the cashier's settings file.
    const int row = files.RowCount() - 1;
    ASSERT_EQ(files.ObjectType(row), otCashier);
    const QString target = FTemp.filePath("Downloads/Settings.bin");
    QDir().mkpath(FTemp.filePath("Downloads"));
    // The save dialog is replaced so the download goes straight to the target path.
    FConsole->SaveDialog = [&] { return target; };
    // Clearing first makes the wait below stop at the box this download shows, which must be
    // informational.
    FBoxes.Clear();
    ClickRow(FConsole->cxSettingsFiles, row, TSettingsFilesModel::colDownload);
    ASSERT_TRUE(ServeEventsUntil([&] { return FBoxes.Count() > 0; }));
    EXPECT_EQ(FBoxes.Last().Icon, miInformation) << FBoxes.Last().Text.toStdString();
    // The downloaded bytes must deserialize as settings whose user name leads to the cashier's
    // account and whose port is the server's.
    const auto settings = TSerializer::FromBytes<TSettings>(LoadFileBytes(target));
    // The file names the installation the server keeps for the cashier's account.
    EXPECT_EQ(FBooked->Text("SELECT a.login FROM installations i JOIN accounts a ON a.id = i.account_id "
                            "WHERE i.user_name = ?1",
                            settings.LoginSettings.UserName),
              FBooked->Text("SELECT name FROM cashiers WHERE id = ?1", files.AccountID(row)));
    EXPECT_EQ(settings.ConnectionSettings.fPort, FServer.Port());
  }

  const int32_t north = NodeID("manager-north", otManager);
  int32_t managerID = -1, shopID = -1, playerID = -1;
  {
    JOURNEY_STEP("add a manager below manager-north");
    ClickNode(north, otManager);
    // The name is typed into the focused field and the password set directly; the handler is in
    // place before the add action opens the dialog.
    OnDialog<TfrmEditManager>([](TfrmEditManager& aDialog) {
      Type(aDialog.edName, "manager-east");
      aDialog.edPassword->setText("east-secret");
      aDialog.btnOK->click();
    });
    FConsole->AL_AddManager->trigger();
    // The new manager is found by name among managers not deleted, and must belong to
    // manager-north.
    managerID = int32_t(FBooked->Int("SELECT id FROM managers WHERE name = 'manager-east' AND deleted = 0"));
    ASSERT_GT(managerID, 0);
    EXPECT_EQ(FBooked->Int("SELECT owner_id FROM managers WHERE id = ?1", managerID), north);
    EXPECT_TRUE(NodeIndex(managerID, otManager).isValid());
    EXPECT_EQ(FConsole->CurrentNodeID(), north);  // the selection stays where it was
  }
  {
    JOURNEY_STEP("rename the new manager");
    ClickNode(managerID, otManager);
    OnDialog<TfrmEditManager>([](TfrmEditManager& aDialog) {
      // Selecting all first makes the typed text replace the old name instead of being appended to
      // it.
      aDialog.edName->selectAll();
      Type(aDialog.edName, "manager-east2");
      aDialog.btnOK->click();
    });
    FConsole->AL_Edit->trigger();
    EXPECT_EQ(FBooked->Text("SELECT name FROM managers WHERE id = ?1", managerID), "manager-east2");
    EXPECT_EQ(FBooked->Int("SELECT owner_id FROM managers WHERE id = ?1", managerID), north);
  }
  {
    JOURNEY_STEP("add a shop to the new manager");
    // The shop is added to the current node, which is still the new manager selected in the rename
    // step.
    OnDialog<TfrmEditShop>([](TfrmEditShop& aDialog) {
      Type(aDialog.edName, "East Corner");
      // The first package and the first RTP level are picked.
      aDialog.cbPackage->setCurrentIndex(0);
      aDialog.cbRTPLevel->setCurrentIndex(0);
      aDialog.btnOK->click();
    });
    FConsole->AL_AddShop->trigger();
    shopID = int32_t(FBooked->Int("SELECT id FROM shops WHERE name = 'East Corner' AND deleted = 0"));
    ASSERT_GT(shopID, 0);
    EXPECT_EQ(FBooked->Int("SELECT owner_id FROM shops WHERE id = ?1", shopID), managerID);
    // The new shop is booked with a limit.
    EXPECT_EQ(FBooked->Int("SELECT unlimited FROM shops WHERE id = ?1", shopID), 0);
    EXPECT_TRUE(NodeIndex(shopID, otShop).isValid());
  }
  {
    JOURNEY_STEP("rename the new shop; its Main tab shows its first shift");
    ClickNode(shopID, otShop);
    OnDialog<TfrmEditShop>([](TfrmEditShop& aDialog) {
      aDialog.edName->selectAll();
      Type(aDialog.edName, "East Corner Hall");
      aDialog.btnOK->click();
    });
    FConsole->AL_Edit->trigger();
    EXPECT_EQ(FBooked->Text("SELECT name FROM shops WHERE id = ?1", shopID), "East Corner Hall");
    EXPECT_EQ(FBooked->Int("SELECT owner_id FROM shops WHERE id = ?1", shopID), managerID);
    ShowTab(FConsole->tsMain);
    // A new shop already has a current shift, whose start the Main tab shows.
    EXPECT_EQ(
        FConsole->lblShiftStart->text(),
        FormatDateTimeLabel(FBooked->Real("SELECT start_time FROM shifts WHERE shop_id = ?1 AND current = 1", shopID)));
    EXPECT_TRUE(FConsole->AL_CloseShift->isEnabled());
  }
  {
    JOURNEY_STEP("add a player to the new shop");
    // The Players tab belongs to the new shop, selected in the rename step, so the new player must
    // be its only row.
    ShowTab(FConsole->tsPlayers);
    OnDialog<TfrmEditPlayer>([](TfrmEditPlayer& aDialog) {
      Type(aDialog.edName, "east-player");
      aDialog.btnOK->click();
    });
    FConsole->AL_AddPlayer->trigger();
    playerID = int32_t(FBooked->Int("SELECT id FROM players WHERE name = 'east-player' AND deleted = 0"));
    ASSERT_GT(playerID, 0);
    EXPECT_EQ(FBooked->Int("SELECT shop_id FROM players WHERE id = ?1", playerID), shopID);
    ASSERT_EQ(FConsole->State().Players.RowCount(), 1);
  }
  {
    JOURNEY_STEP("rename the player");
    ClickRow(FConsole->cxPlayers, 0, TPlayersModel::colName);
    // The click must make the new player the focused one before editing.
    ASSERT_EQ(FConsole->FocusedPlayerID(), playerID);
    OnDialog<TfrmEditPlayer>([](TfrmEditPlayer& aDialog) {
      aDialog.edName->selectAll();
      Type(aDialog.edName, "east-player2");
      aDialog.btnOK->click();
    });
    FConsole->AL_EditPlayer->trigger();
    EXPECT_EQ(FBooked->Text("SELECT name FROM players WHERE id = ?1", playerID), "east-player2");
    EXPECT_EQ(FConsole->State().Players.DisplayText(0, TPlayersModel::colName), "east-player2");
  }
  {
    JOURNEY_STEP("delete the player");
    ClickRow(FConsole->cxPlayers, 0, TPlayersModel::colName);
    // Clearing first means the single box counted is the delete confirmation, answered Yes, which
    // must name the player.
    FBoxes.Clear();
    FConsole->AL_DeletePlayer->trigger();
    ASSERT_EQ(FBoxes.Count(), 1u);
    EXPECT_TRUE(FBoxes.Last().Text.contains("east-player2"));
    // Deletion only sets the player's deleted flag; the row stays in the store.
    EXPECT_EQ(FBooked->Int("SELECT deleted FROM players WHERE id = ?1", playerID), 1);
    EXPECT_EQ(FConsole->State().Players.RowCount(), 0);
  }
  {
    JOURNEY_STEP("delete the shop: its manager is selected and the tree stays open");
    // Deletes the current node, still the new shop selected in the rename step.
    FConsole->AL_Delete->trigger();
    EXPECT_EQ(FBooked->Int("SELECT deleted FROM shops WHERE id = ?1", shopID), 1);
    EXPECT_FALSE(NodeIndex(shopID, otShop).isValid());
    // After the shop is deleted its manager becomes the selection and manager-north's branch stays
    // expanded.
    EXPECT_EQ(FConsole->CurrentNodeID(), managerID);
    EXPECT_TRUE(Tree()->isExpanded(NodeIndex(north, otManager)));
  }
  {
    JOURNEY_STEP("delete the manager");
    ClickNode(managerID, otManager);
    FConsole->AL_Delete->trigger();
    EXPECT_EQ(FBooked->Int("SELECT deleted FROM managers WHERE id = ?1", managerID), 1);
    EXPECT_FALSE(NodeIndex(managerID, otManager).isValid());
    // After the manager is deleted the selection goes back to manager-north.
    EXPECT_EQ(FConsole->CurrentNodeID(), north);
  }
  {
    JOURNEY_STEP("export a shop's players as CSV");
    ClickNode(central, otShop);
    ShowTab(FConsole->tsPlayers);
    // The export helper is a child of the players list; its save dialog is replaced with a fixed
    // path.
    auto* exporter = FConsole->cxPlayers->findChild<TListCopyExport*>();
    ASSERT_NE(exporter, nullptr);
    const QString csvName = FTemp.filePath("Downloads/Players.csv");
    exporter->SaveDialog = [&] { return csvName; };
    exporter->AL_ExportCsv->trigger();
    QFile csv(csvName);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(csv.readAll());
    const auto players =
        FBooked->Texts("SELECT name FROM players WHERE shop_id = ?1 AND deleted = 0 ORDER BY id", central);
    // Lines end in CRLF: one header plus one line per player, so three players give four line
    // ends.
    EXPECT_EQ(text.count("\r\n"), int(players.size()) + 1);
    // Each name must open a line and be followed by a comma; the leading CRLF also keeps the
    // header line from matching.
    for (const std::string& name : players) EXPECT_TRUE(text.contains("\r\n" + QString::fromStdString(name) + ","));
  }
  // No box recorded since the last Clear may be an error.
  for (const TRecordedBox& box : FBoxes.Boxes()) EXPECT_NE(box.Icon, miError) << box.Text.toStdString();
}

}  // namespace
