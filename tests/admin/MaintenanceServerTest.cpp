// The manager console against the real shop-server with its demo network and player simulator:
// add a player, read games history and spins, close the unlimited shop's shift and see the new
// shift arrive by push. With SHOP_SCREENSHOT_DIR set (run under Xvfb with QT_QPA_PLATFORM=xcb)
// the tabs and dialogs are saved there as PNG files.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>

#include "CodePage.h"
#include "Commands.h"
#include "ConsoleLink.h"
#include "GameSessionsModel.h"
#include "GamesHistoryTab.h"
#include "NoAuthorize.h"
#include "NumberFormat.h"
#include "Platform.h"
#include "QtMainThreadInvoker.h"
#include "Serializer.h"
#include "ServeEvents.h"
#include "ServerProcess.h"
#include "ShiftsModel.h"
#include "ShiftsTab.h"
#include "SpinsModel.h"
#include "frmAdministrator.h"
#include "frmCloseShift.h"
#include "frmEditManager.h"
#include "frmEditPlayer.h"
#include "frmEditShop.h"
#include "ncSources.h"
#include "server/store/ServerStore.h"

namespace {

void Screenshot(QWidget* aWidget, const QString& aName) {
  const QString dir = qEnvironmentVariable("SHOP_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  aWidget->grab().save(dir + "/" + aName + ".png");
}

// Shows a dialog for its picture, fills it, presses OK.
template <class TDialog>
bool ShowFillAndOk(QDialog& aDialog, const QString& aShot, const std::function<void(TDialog&)>& aFill) {
  auto& dialog = dynamic_cast<TDialog&>(aDialog);
  aFill(dialog);
  dialog.show();
  Screenshot(&dialog, aShot);
  if constexpr (std::is_same_v<TDialog, TfrmCloseShift>)
    dialog.accept();
  else
    dialog.AL_OkExecute();
  return dialog.result() == QDialog::Accepted;
}

class MaintenanceAgainstTheServer : public ::testing::Test {
 protected:
  void SetUp() override {
    Server.Start({"--demo", "--simulate"});
    // As the console runs it: the reader hands every read and push to the UI thread.
    ConnectLikeTheConsole(Client, Server.Port(), Utf8ToAnsi(TServerProcess::Key()), Invoker, 20000);
    TAccount account;
    account.sLogin = "manager";
    account.bPassword = PasswordDigest("manager1");
    Token = TSerializer::FromBytes<TConnectionSecurity>(Client.ExecCommand(cmdLogin, TSerializer::ToBytes(account)))
                .sSecurityToken;
    ASSERT_FALSE(Token.empty());

    Window = std::make_unique<TfrmAdministrator>(&Authorize);
    Window->SetncClient(&Client);
    Window->SetSecurityToken(Token);
    Window->resize(1100, 640);
    Window->show();  // loads the tree and the shop data
    ASSERT_GT(Window->State().Tree.NodeCount(), 0);
  }

  void TearDown() override {
    if (Window) {
      Window->SetncClient(nullptr);
      Window->hide();
    }
    Invoker.Cancel();
    Client.SetActive(false);
    Window.reset();
  }

  // Selects the shop named aName in the tree, which runs the selection handler.
  TNodeDescription* SelectShop(const std::string& aName) {
    TAccountTreeNode* found = nullptr;
    Window->State().Tree.ForEachNode([&](TAccountTreeNode* aNode) {
      if (aNode->Description && aNode->Description->NodeType == otShop && aNode->Description->Name == aName) {
        found = aNode;
        return false;
      }
      return true;
    });
    if (!found) return nullptr;
    Window->tvManagerAccounts->setCurrentIndex(Window->State().Tree.IndexOf(found));
    return Window->CurrentDescription();
  }

  TServerProcess Server;
  TQtMainThreadInvoker Invoker;
  TncClientSource Client;
  std::string Token;
  TNoAuthorize Authorize;
  std::unique_ptr<TfrmAdministrator> Window;
  TMessageBoxRecorder Boxes;  // every confirmation is answered Yes
};

TEST_F(MaintenanceAgainstTheServer, AddsAPlayerReadsSpinsAndClosesTheUnlimitedShopsShift) {
  TNodeDescription* shop = SelectShop("Lucky Star");
  ASSERT_NE(shop, nullptr);
  ASSERT_TRUE(shop->Unlimit);
  const int32_t shopID = shop->ID;

  // Add a player; the players list shows it after the reload.
  Window->pcTabs->setCurrentWidget(Window->tsPlayers);
  Window->AccountActions().SetDialogRunner([](QDialog& aDialog) {
    return ShowFillAndOk<TfrmEditPlayer>(aDialog, "dialog-edit-player",
                                         [](TfrmEditPlayer& d) { d.edName->setText("e2e-player"); });
  });
  Window->AL_AddPlayer->trigger();
  EXPECT_EQ(Boxes.Count(), 0u);
  bool listed = false;
  for (int row = 0; row < Window->State().Players.rowCount(); ++row)
    listed = listed || Window->State().Players.DisplayText(row, TPlayersModel::colName) == "e2e-player";
  EXPECT_TRUE(listed);
  Screenshot(Window.get(), "tab-players-after-add");

  // The shop and manager dialogs, opened and cancelled for their pictures.
  Window->AccountActions().SetDialogRunner([](QDialog& aDialog) {
    aDialog.show();
    Screenshot(&aDialog, dynamic_cast<TfrmEditShop*>(&aDialog) ? "dialog-edit-shop" : "dialog-edit-manager");
    return false;
  });
  Window->AL_Edit->trigger();
  Window->AL_AddManager->trigger();
  ASSERT_EQ(SelectShop("Lucky Star"), Window->CurrentDescription());

  // Games history of today: sessions, then the spins of the first one.
  Window->pcTabs->setCurrentWidget(Window->tsGamesHistory);
  TGamesHistoryTab* games = Window->GamesHistoryTab;
  games->AL_GameSessions->trigger();
  ASSERT_GT(games->GameSessions()->rowCount(), 0);
  games->cxGameSessions->selectionModel()->setCurrentIndex(
      games->GameSessions()->index(0, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_GT(games->GameSpins()->rowCount(), 0);
  EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char(','));
  Screenshot(Window.get(), "tab-games-history");

  // Shifts of the last four days: the three closed ones of the demo history.
  Window->pcTabs->setCurrentWidget(Window->tsShifts);
  TShiftsTab* shifts = Window->ShiftsTab;
  shifts->deFrom->setDateTime(shifts->deFrom->dateTime().addDays(-4));
  shifts->AL_Shifts->trigger();
  ASSERT_GE(shifts->Shifts()->rowCount(), 3);
  shifts->cxHistoryShifts->selectionModel()->setCurrentIndex(
      shifts->Shifts()->index(1, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  Screenshot(Window.get(), "tab-shifts");

  // Close the shift: the new one arrives by push and shows on the Main tab.
  ASSERT_EQ(SelectShop("Lucky Star"), Window->CurrentDescription());
  Window->pcTabs->setCurrentWidget(Window->tsMain);
  Screenshot(Window.get(), "tab-main-before-close");
  const int32_t oldShift = Window->CurrentDescription()->CurrentShift.ShiftID;
  const QString oldStart = Window->lblShiftStart->text();
  QString shownStart;
  shifts->SetDialogRunner([&shownStart](QDialog& aDialog) {
    return ShowFillAndOk<TfrmCloseShift>(aDialog, "dialog-close-shift", [&shownStart](TfrmCloseShift& d) {
      shownStart = d.lblShiftStart->text();
      d.mmNotes->setPlainText("Closed by the end-to-end test");
    });
  });
  Window->AL_CloseShift->trigger();
  EXPECT_EQ(shownStart, oldStart);
  ASSERT_TRUE(ServeEventsUntil(
      [&] {
        TNodeDescription* now = Window->FindNodeDescription(shopID, otShop);
        return now && now->CurrentShift.ShiftID != oldShift;
      },
      std::chrono::seconds(15)))
      << "no pushed shop update brought a new shift";
  ASSERT_EQ(Window->CurrentDescription()->ID, shopID);
  EXPECT_NE(Window->CurrentDescription()->CurrentShift.ShiftID, oldShift);
  EXPECT_TRUE(ServeEventsUntil([&] { return Window->lblShiftStart->text() != oldStart; }, std::chrono::seconds(15)));
  Screenshot(Window.get(), "tab-main-after-close");

  // The closed shift is in the history now, with its notes.
  shifts->deFrom->setDateTime(shifts->deFrom->dateTime().addDays(-1));
  shifts->AL_Shifts->trigger();
  bool found = false;
  for (int row = 0; row < shifts->Shifts()->rowCount(); ++row)
    found = found || (shifts->Shifts()->ShiftID(row) == oldShift &&
                      shifts->Shifts()->Notes(row) == "Closed by the end-to-end test");
  EXPECT_TRUE(found);
}

}  // namespace
