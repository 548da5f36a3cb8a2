// The cashier console against the real reference server with its demo network: sign in as the
// demo cashier, deposit to a player and see the card's balance change through the server's push,
// pay out while the shop is blocked, and live through server restarts. With SHOP_SCREENSHOT_DIR
// set (under Xvfb with QT_QPA_PLATFORM=xcb) the tests save pictures for docs/ there.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include "AmountSpinEdit.h"
#include "BalanceLabel.h"
#include "Codec.h"
#include "Commands.h"
#include "ConsoleLink.h"
#include "LinkHealthLabel.h"
#include "ModalDialogs.h"
#include "NoAuthorize.h"
#include "Platform.h"
#include "PlayerSessionsModel.h"
#include "PlayerSessionsView.h"
#include "QtMainThreadInvoker.h"
#include "Records.h"
#include "Screenshots.h"
#include "ScriptedPeer.h"
#include "Serializer.h"
#include "ServeEvents.h"
#include "ServerProcess.h"
#include "frmCashier.h"
#include "frmCashierDeposit.h"

namespace {

// Records what the console asks of the authorization window.
class TRecordingHost : public IAuthorizeHost {
 public:
  void Deauthorize(const std::string&) override { Calls.push_back("Deauthorize"); }
  void ShowAgain(bool aSelectFirstLogin) override {
    Calls.push_back(aSelectFirstLogin ? "ShowAgain first" : "ShowAgain");
  }
  void CloseAuthorization() override { Calls.push_back("CloseAuthorization"); }
  std::vector<std::string> Calls;
};

// The demo server and the cashier console signed in to it as the authorization window does it.
class CashierAgainstTheServer : public ::testing::Test {
 protected:
  void SetUp() override {
    Server.Start();
    ASSERT_NE(Server.Port(), 0) << "shop-server did not start";
    ConnectLikeTheConsole(Client, Server.Port(), TServerProcess::Key(), Invoker);
    const auto logins = TSerializer::FromBytes<TAdminLoginInfos>(
        Client.ExecCommand(cmdGetLogins, TSerializer::ToBytes(TConnectionSecurity{"demo"})));
    std::string login;
    for (const TAdminLoginInfo& item : logins.Items)
      if (item.lType != 2) login = item.Login;
    ASSERT_FALSE(login.empty());
    const std::string password = "cashier1";
    TAccount account{login, GetHash(TBytes(password.begin(), password.end()), haSHA256)};
    Window = new TfrmCashier(&Host);
    Window->SetncClient(&Client);
    const std::string token =
        TSerializer::FromBytes<TConnectionSecurity>(Client.ExecCommand(cmdLogin, TSerializer::ToBytes(account)))
            .sSecurityToken;
    ASSERT_FALSE(token.empty());
    Window->SetSecurityToken(token);
    Window->show();
    ASSERT_GT(Window->Model()->rowCount(), 0);
  }
  // Deposits through the card's dialog, as the cashier does.
  void Deposit(int aRow, std::int64_t aAmount) {
    Window->cxPlayerSessions->selectionModel()->select(Window->Model()->index(aRow, 0),
                                                       QItemSelectionModel::ClearAndSelect);
    OnModalDialog([aAmount](QDialog* aDialog) {
      auto* deposit = dynamic_cast<TfrmCashierDeposit*>(aDialog);
      deposit->SpinEditVal->SetValue(aAmount);
      deposit->AL_OK->trigger();
    });
    Window->Deposit1->trigger();
  }
  double Balance(std::int32_t aPlayerID) const {
    const int row = Window->Model()->Cards().IndexOf(aPlayerID);
    return row < 0 ? -1.0 : Window->Model()->Card(row).Balance;
  }

  void TearDown() override {
    if (Window) Window->close();
    delete Window;
    Invoker.Cancel();
    Client.SetActive(false);
  }

  TServerProcess Server;
  TMessageBoxRecorder Boxes;
  TQtMainThreadInvoker Invoker;
  TncClientSource Client;
  TRecordingHost Host;
  TfrmCashier* Window = nullptr;
};

}  // namespace

TEST_F(CashierAgainstTheServer, ADepositReachesTheCardThroughThePushedBalance) {
  const TPlayerCard card = Window->Model()->Card(0);
  Deposit(0, 100);
  EXPECT_TRUE(TScriptedPeer::PumpUntil([&] { return Balance(card.PlayerID) == card.Balance + 100; }))
      << "balance " << Balance(card.PlayerID) << ", was " << card.Balance;
  EXPECT_FALSE(Window->lblShopBalance->text().isEmpty());  // the shop balance came with it
  EXPECT_EQ(Boxes.Count(), 0u);
  // Beside the state, the link's health: the answered requests give it a round trip.
  EXPECT_TRUE(TScriptedPeer::PumpUntil([&] {
    return Window->lblLinkHealth->text().startsWith("RTT ") && !Window->lblLinkHealth->text().startsWith("RTT -");
  })) << Window->lblLinkHealth->text().toStdString();
}

TEST_F(CashierAgainstTheServer, ABlockedShopStillPaysItsPlayersOut) {
  const TPlayerCard card = Window->Model()->Card(0);
  Deposit(0, 250);
  ASSERT_TRUE(TScriptedPeer::PumpUntil([&] { return Balance(card.PlayerID) == card.Balance + 250; }));
  Window->AL_Abort->trigger();
  ASSERT_TRUE(TScriptedPeer::PumpUntil([&] { return Window->lblBlocked->isVisible(); }));
  EXPECT_FALSE(Window->Deposit1->isEnabled());
  SaveScreenshot(Window, QStringLiteral("cashier-blocked.png"));

  Window->cxPlayerSessions->selectionModel()->select(Window->Model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
  OnModalDialog([](QDialog* aDialog) { aDialog->accept(); });
  Window->Withdraw1->trigger();
  ASSERT_EQ(Boxes.Count(), 1u);
  const QString amount = CardNumberText(card.Balance + 250);
  EXPECT_EQ(Boxes.Last().Text, QStringLiteral("Paid out to %1: %2 credits. Hand this amount over to the player.")
                                   .arg(QString::fromStdString(card.Player), amount));
  SaveBoxScreenshot(Boxes.Last(), QStringLiteral("cashier-payout.png"));
  EXPECT_TRUE(TScriptedPeer::PumpUntil([&] { return Balance(card.PlayerID) == 0; }));
}

// The server goes down and comes back on the same port; the console's line reconnects by itself.
TEST_F(CashierAgainstTheServer, AfterAServerRestartTheKeptSessionBringsTheCardsBackAndALostOneTheSignIn) {
  const int port = Server.Port();
  const int cards = Window->Model()->rowCount();
  struct TCase {
    const char* Name;
    std::vector<std::string> Restart;  // the same store keeps the session; a new one knows nothing of it
    bool Kept;
  };
  const TCase cases[] = {
      {"same store", {"--listen", "127.0.0.1:" + std::to_string(port)}, true},
      {"new store",
       {"--listen", "127.0.0.1:" + std::to_string(port), "--demo", "--db", Server.Dir() + "/new.db"},
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Server.Kill();
    ASSERT_TRUE(TScriptedPeer::PumpUntil([&] { return Window->lblMainInfo->text() == "Not connected!"; }));
    EXPECT_EQ(Window->Model()->rowCount(), 0);
    Server.Start(c.Restart);
    if (c.Kept) {
      ASSERT_TRUE(ServeEventsUntil([&] { return Window->Model()->rowCount() == cards; }, std::chrono::seconds(15)));
      EXPECT_EQ(Window->lblMainInfo->text(), QStringLiteral("OnLine"));
      EXPECT_TRUE(Window->isVisible());
      EXPECT_EQ(Boxes.Count(), 0u);
      EXPECT_TRUE(Host.Calls.empty());
    } else {
      ASSERT_TRUE(ServeEventsUntil([&] { return !Window->isVisible(); }, std::chrono::seconds(15)));
      ASSERT_EQ(Boxes.Count(), 1u);
      EXPECT_EQ(Boxes.Last().Text, QStringLiteral("Your session has ended. Please sign in again."));
      SaveBoxScreenshot(Boxes.Last(), QStringLiteral("cashier-session-ended.png"));
      EXPECT_EQ(Host.Calls, std::vector<std::string>{"ShowAgain"});  // no sign-out with the dropped token
    }
  }
}
