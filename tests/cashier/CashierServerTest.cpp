// The cashier console against the real reference server with its demo network: sign in as the
// demo cashier, deposit to a player and see the card's balance change through the server's push,
// pay out while the shop is blocked, and live through server restarts. With SHOP_SCREENSHOT_DIR
// set (under Xvfb with QT_QPA_PLATFORM=xcb) the tests save pictures for docs/ there.
#include <gtest/gtest.h>

#include <signal.h>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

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
#include "Tick.h"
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
    if (FakeTick) FPrevTick = SetTickSource([this] { return Tick.load(); });
    Server.Start();
    ASSERT_NE(Server.Port(), 0) << "shop-server did not start";
    // The console's own command time-out: its money requests keep their shorter limit.
    ConnectLikeTheConsole(Client, Server.Port(), TServerProcess::Key(), Invoker, 600000);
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
    if (FakeTick) SetTickSource(FPrevTick);
  }
  // Pumps events until aDone, moving the fake tick on with the wall clock.
  bool PumpTicking(const std::function<bool()>& aDone, std::chrono::seconds aTimeout = std::chrono::seconds(15)) {
    return ServeEventsUntil(
        [&] {
          Tick += 20;
          Window->CheckServer();
          return aDone();
        },
        aTimeout);
  }
  // The money lines of the store's journal, as `shop-server journal --csv` prints them.
  std::vector<std::string> MoneyJournal() {
    const std::string out = Server.Dir() + "/journal.csv";
    std::remove(out.c_str());
    EXPECT_EQ(TServerProcess::RunTool({"journal", "--db", Server.DbFile(), "--csv"}, out), 0);
    std::ifstream in(out, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.find(",deposit,") != std::string::npos || line.find(",withdraw,") != std::string::npos)
        lines.push_back(line);
    return lines;
  }
  // The player as the server has it now.
  TAdminPlayersInfo PlayerOnServer(std::int32_t aPlayerID) {
    TTestConsole other(Server.Port());
    const std::string token = other.Login("cashier", "cashier1");
    for (const auto& p : other.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{token}).Items)
      if (p.PlayerID == aPlayerID) return p;
    ADD_FAILURE() << "no player " << aPlayerID;
    return {};
  }

  TServerProcess Server;
  TMessageBoxRecorder Boxes;
  TQtMainThreadInvoker Invoker;
  TncClientSource Client;
  TRecordingHost Host;
  TfrmCashier* Window = nullptr;
  bool FakeTick = false;  // the link's tick from Tick (set in a derived fixture)
  std::atomic<std::uint32_t> Tick{GetTickCount()};
  TTickSource FPrevTick;
};

class CashierAgainstAStoppedServer : public CashierAgainstTheServer {
 protected:
  CashierAgainstAStoppedServer() { FakeTick = true; }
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

// The server dies while the deposit dialog is open: nothing goes out, the box says so, and the
// server's journal has no deposit when it is back.
TEST_F(CashierAgainstTheServer, ADepositWithTheLineDownIsNotSentAndSaysNothingWasBooked) {
  const TPlayerCard card = Window->Model()->Card(0);
  const std::size_t booked = MoneyJournal().size();
  Window->cxPlayerSessions->selectionModel()->select(Window->Model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
  OnModalDialog([this](QDialog* aDialog) {
    Server.Kill();
    ServeEventsUntil([&] { return Window->lblMainInfo->text() == "Not connected!"; }, std::chrono::seconds(10));
    auto* deposit = dynamic_cast<TfrmCashierDeposit*>(aDialog);
    deposit->SpinEditVal->SetValue(300);
    deposit->AL_OK->trigger();
  });
  Window->Deposit1->trigger();
  ASSERT_EQ(Boxes.Count(), 1u);
  EXPECT_EQ(Boxes.Last().Text, QStringLiteral("The deposit of 300 to %1 was not sent: the console is not connected to "
                                              "the server. Nothing was booked.")
                                   .arg(QString::fromStdString(card.Player)));
  EXPECT_EQ(MoneyJournal().size(), booked);
  Server.Start({"--listen", "127.0.0.1:" + std::to_string(Server.Port())});
  EXPECT_EQ(PlayerOnServer(card.PlayerID).PlayerMoney, card.Balance);
}

// A stopped (SIGSTOP) server: within ten seconds of waiting the state stops saying "OnLine",
// at thirty the deposit's box says the server has not confirmed it. The tick runs fast meanwhile.
TEST_F(CashierAgainstAStoppedServer, AMoneyRequestToAStoppedServerEndsWithABoxWithinTheLimit) {
  const TPlayerCard card = Window->Model()->Card(0);
  Window->cxPlayerSessions->selectionModel()->select(Window->Model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
  ASSERT_EQ(kill(Server.Pid(), SIGSTOP), 0);
  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> sentAt{0};
  std::thread clock([&] {
    // Once the deposit is on its way, a quarter of a second passes every millisecond.
    while (!stop && Client.PendingCommandCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sentAt = Tick.load();
    for (int i = 0; i < 20000 && !stop; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Tick += 250;
    }
  });
  std::atomic<std::uint32_t> boxAt{0};
  Boxes.OnBox = [&](const TRecordedBox&) {
    boxAt = Tick.load();
    return 0;
  };
  OnModalDialog([](QDialog* aDialog) {
    auto* deposit = dynamic_cast<TfrmCashierDeposit*>(aDialog);
    deposit->SpinEditVal->SetValue(40);
    deposit->AL_OK->trigger();
  });
  Window->Deposit1->trigger();
  stop = true;
  clock.join();
  kill(Server.Pid(), SIGCONT);
  ASSERT_EQ(Boxes.Count(), 1u);
  EXPECT_EQ(Boxes.Last().Text,
            QStringLiteral("The server has not confirmed the deposit of 40 to %1 within 30 seconds. Check the player's "
                           "balance when the console is back online.")
                .arg(QString::fromStdString(card.Player)));
  const std::uint32_t waited = TickDiff(boxAt, sentAt);
  EXPECT_GE(waited, 30000u);
  EXPECT_LE(waited, 31000u);
  EXPECT_EQ(Window->lblMainInfo->text(), QStringLiteral("Not answering!"));

  // The server goes on and books what it was sent: the card shows it, and the state is back.
  EXPECT_TRUE(PumpTicking([&] {
    const int row = Window->Model()->Cards().IndexOf(card.PlayerID);
    return row >= 0 && Window->Model()->Card(row).Balance == card.Balance + 40 &&
           Window->lblMainInfo->text() == "OnLine";
  })) << Window->lblMainInfo->text().toStdString();
  EXPECT_EQ(PlayerOnServer(card.PlayerID).PlayerMoney, card.Balance + 40);
}

// Another till pays in while this one's payout dialog is open: the message names what the server
// paid out, not what the card showed when the dialog opened.
TEST_F(CashierAgainstTheServer, ThePayoutMessageNamesTheAmountTheServerBooked) {
  const TPlayerCard card = Window->Model()->Card(0);
  TTestConsole otherTill(Server.Port());
  const std::string token = otherTill.Login("cashier", "cashier1");
  ASSERT_FALSE(token.empty());
  Window->cxPlayerSessions->selectionModel()->select(Window->Model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
  QString label;
  OnModalDialog([&](QDialog* aDialog) {
    label = aDialog->findChild<QLabel*>(QStringLiteral("lblWithdraw"))->text();
    TApplyTransactionData request;
    request.csConnection.sSecurityToken = token;
    request.tdTransaction.ID = card.PlayerID;
    request.tdTransaction.Amount = 100;
    ASSERT_EQ(otherTill.Call<TBaseResponse>(cmdDeposit, request).iResponse, 0);
    aDialog->accept();
  });
  Window->Withdraw1->trigger();
  EXPECT_EQ(label, QStringLiteral("Withdraw amount: %1").arg(CardNumberText(card.Balance)));
  const TAdminPlayersInfo after = PlayerOnServer(card.PlayerID);
  EXPECT_EQ(after.PlayerMoney, 0);
  const double booked = after.Withdraws - card.Withdraw;
  EXPECT_EQ(booked, card.Balance + 100);
  ASSERT_EQ(Boxes.Count(), 1u);
  EXPECT_EQ(Boxes.Last().Text, QStringLiteral("Paid out to %1: %2 credits. Hand this amount over to the player.")
                                   .arg(QString::fromStdString(card.Player), CardNumberText(booked)));
}
