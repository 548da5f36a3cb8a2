// A cashier's shift through the real windows (offscreen) against the real shop-server with its demo
// network: sign in, deposit and pay out by keyboard, block, pay out while blocked, unblock, live
// through a server restart and try a deposit while the line is down. Each step checks what the
// server booked in its journal, not only what the window shows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <fstream>
#include <map>

#include "AmountSpinEdit.h"
#include "BalanceLabel.h"
#include "FileBytes.h"
#include "JourneyStep.h"
#include "ModalDialogs.h"
#include "Platform.h"
#include "PlayerSessionsModel.h"
#include "PlayerSessionsView.h"
#include "ServeEvents.h"
#include "ServerProcess.h"
#include "TestFiles.h"
#include "frmAuthorize.h"
#include "frmCashier.h"
#include "frmCashierDeposit.h"

namespace {

// One line of `shop-server journal --csv` split at its commas (the money lines hold no quoted text
// with commas in the fields looked at here).
std::vector<std::string> Fields(const std::string& aLine) {
  // Starting with one empty field means a line without commas yields one field. For example,
  // "a,,b" gives {"a", "", "b"}. Any '\r' from CRLF output is dropped.
  std::vector<std::string> fields(1);
  for (char c : aLine) {
    if (c == ',')
      fields.emplace_back();
    else if (c != '\r')
      fields.back() += c;
  }
  return fields;
}

// Makes aWindow the application's active window, as a click on it would: the keys then reach its
// shortcuts (a dialog over the active window only looks active until then).
bool Activate(QWidget* aWindow) {
  aWindow->activateWindow();
  // Returns false if the window is not active before qWaitFor's timeout.
  return QTest::qWaitFor([aWindow] { return QApplication::activeWindow() == aWindow; });
}

// Fixture that builds an installation, starts the shop-server in demo mode publishing it, and
// reads the server's journal through its command-line tool.
class CashierJourney : public TInstallationTest {
 protected:
  void SetUp() override {
    const QByteArray exe = "the console executable";
    ASSERT_NO_FATAL_FAILURE(MakeInstallation("Console", &exe));
    FServer.Start({"--demo", "--publish", (FInstall + "/shop-console").toStdString()});
    const std::string log = FServer.Dir() + "/installation.log";
    // The installation tool writes the demo user's installation into FInstall and must exit with
    // 0.
    ASSERT_EQ(TServerProcess::RunTool(
                  {"installation", "--db", FServer.DbFile(), "--user", "demo", "--out", FInstall.toStdString()}, log),
              0);
  }
  void TearDown() override {
    // The window is destroyed before the server is terminated.
    FWindow.reset();
    FServer.Terminate();
    TInstallationTest::TearDown();
  }

  // The journal's lines whose action is aAction, as the server's own tool prints them.
  std::vector<std::vector<std::string>> Journal(const std::string& aAction) {
    const std::string out = FServer.Dir() + "/journal.csv";
    // Deleting the previous output ensures that a run which writes nothing cannot return the last
    // run's rows.
    std::remove(out.c_str());
    EXPECT_EQ(TServerProcess::RunTool({"journal", "--db", FServer.DbFile(), "--csv"}, out), 0);
    std::ifstream in(out, std::ios::binary);
    std::string line;
    std::getline(in, line);
    // The header is read on every call but stored only once; Column relies on it.
    if (FColumns.empty()) FColumns = Fields(line);
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) {
      auto fields = Fields(line);
      if (Column(fields, "action") == aAction) rows.push_back(std::move(fields));
    }
    return rows;
  }
  // The lines of aAction journaled since the journey began.
  std::vector<std::vector<std::string>> NewLines(const std::string& aAction) {
    auto rows = Journal(aAction);
    // Without a baseline, all rows count as new. Otherwise the baseline count is dropped from the
    // front, clamped to the row count. For example, a baseline of 3 deposits with 5 in the journal
    // returns the last 2.
    if (!FBaseline.count(aAction)) return rows;
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(FBaseline[aAction], rows.size())));
    return rows;
  }
  void TakeBaseline() {
    for (const char* action : {"sign-in", "deposit", "withdraw", "block", "unblock"})
      FBaseline[action] = Journal(action).size();
  }
  // Returns an empty string when the column is unknown or the row is too short.
  std::string Column(const std::vector<std::string>& aRow, const std::string& aName) const {
    for (size_t i = 0; i < FColumns.size() && i < aRow.size(); ++i)
      if (FColumns[i] == aName) return aRow[i];
    return {};
  }

  // Null when the window behind frmCashier is not a TfrmCashier; the sign-in step asserts it is
  // not null.
  TfrmCashier* Cashier() const { return dynamic_cast<TfrmCashier*>(FWindow->frmCashier.data()); }
  const TPlayerCard* Card(std::int32_t aPlayerID) const {
    const int row = Cashier()->Model()->Cards().IndexOf(aPlayerID);
    // Null for a player without a card.
    return row < 0 ? nullptr : &Cashier()->Model()->Card(row);
  }
  // Selects a card as the cashier does: typing the start of the player's name.
  void TypeToSelect(const std::string& aPlayer) {
    // Waiting past FindIntervalMs makes the keys start a new search instead of extending the
    // previous one.
    QTest::qWait(TPlayerSessionsView::FindIntervalMs + 50);  // a new search
    Activate(Cashier());
    QTest::keyClicks(Cashier()->cxPlayerSessions, QString::fromStdString(aPlayer));
  }
  void Key(int aKey, Qt::KeyboardModifiers aModifiers = Qt::NoModifier) {
    Activate(Cashier());  // back from the previous dialog
    QTest::keyClick(Cashier()->cxPlayerSessions, static_cast<Qt::Key>(aKey), aModifiers);
  }
  // Deposits aAmount with F2, the keys and Enter.
  void DepositByKeyboard(const QString& aAmount, const std::function<void()>& aWhileOpen = {}) {
    // The handler is registered before F2 is pressed, because that press opens the dialog.
    // aWhileOpen runs before any amount is typed.
    OnModalDialog([aAmount, aWhileOpen](QDialog* aDialog) {
      if (aWhileOpen) aWhileOpen();
      Activate(aDialog);
      QWidget* field = dynamic_cast<TfrmCashierDeposit*>(aDialog)->SpinEditVal->Editor();
      QTest::keyClicks(field, aAmount);
      QTest::keyClick(field, Qt::Key_Return);
    });
    Key(Qt::Key_F2);
  }
  void PayOutByKeyboard() {
    OnModalDialog([](QDialog* aDialog) {
      Activate(aDialog);
      // Return confirms the payout dialog that F3 opens.
      QTest::keyClick(aDialog, Qt::Key_Return);
    });
    Key(Qt::Key_F3);
  }
  QString PaidOutText(const TPlayerCard& aCard, double aAmount) const {
    return QStringLiteral("Paid out to %1: %2 credits. Hand this amount over to the player.")
        .arg(QString::fromStdString(aCard.Player), CardNumberText(aAmount));
  }

  TServerProcess FServer;
  TMessageBoxRecorder FBoxes;
  std::unique_ptr<TfrmAuthorize> FWindow;
  std::vector<std::string> FColumns;
  std::map<std::string, std::size_t> FBaseline;
};

}  // namespace

TEST_F(CashierJourney, AShiftAtTheTill) {
  TPlayerCard first, second;
  {
    JOURNEY_STEP("sign in as the demo cashier");
    TakeBaseline();  // the demo store comes with a history
    FWindow = std::make_unique<TfrmAuthorize>(
        [](bool, IAuthorizeHost* aAuthorize, QWidget* aParent) -> TConsoleWindow* {
          return new TfrmCashier(aAuthorize, aParent);
        },
        [] {});
    // FBoxes records message boxes; none may appear before sign-in.
    ASSERT_EQ(FBoxes.Count(), 0u) << FBoxes.Last().Text.toStdString();
    ASSERT_TRUE(FWindow->isVisible());
    // The login is chosen by its UserRole data, not by its displayed text.
    FWindow->cbLogins->setCurrentIndex(FWindow->cbLogins->findData(QStringLiteral("cashier"), Qt::UserRole));
    ASSERT_TRUE(Activate(FWindow.get()));
    QTest::keyClicks(FWindow->ePassword, QStringLiteral("cashier1"));
    QTest::keyClick(FWindow->ePassword, Qt::Key_Return);
    ASSERT_NE(Cashier(), nullptr);
    ASSERT_TRUE(Cashier()->isVisible());
    ASSERT_GE(Cashier()->Model()->rowCount(), 2);
    // The first two cards are copied now, so later steps compare against the balances from before
    // the shift.
    first = Cashier()->Model()->Card(0);
    second = Cashier()->Model()->Card(1);
    EXPECT_EQ(Cashier()->lblMainInfo->text(), QStringLiteral("OnLine"));
    EXPECT_FALSE(NewLines("sign-in").empty());
    ASSERT_TRUE(Activate(Cashier()));
    Cashier()->cxPlayerSessions->setFocus();
  }
  {
    JOURNEY_STEP("deposit 250 by keyboard");
    TypeToSelect(first.Player);
    ASSERT_EQ(Cashier()->cxPlayerSessions->SelectedRows(), QList<int>{0});
    DepositByKeyboard(QStringLiteral("250"));
    const auto deposits = NewLines("deposit");
    ASSERT_EQ(deposits.size(), 1u);
    EXPECT_EQ(std::stod(Column(deposits[0], "amount")), 250);
    // Events are processed until the card's balance shows the deposit.
    EXPECT_TRUE(ServeEventsUntil([&] { return Card(first.PlayerID)->Balance == first.Balance + 250; }));
    EXPECT_EQ(FBoxes.Count(), 0u);
  }
  {
    JOURNEY_STEP("pay the player out by keyboard");
    PayOutByKeyboard();
    const auto payouts = NewLines("withdraw");
    ASSERT_EQ(payouts.size(), 1u);
    const double paid = std::stod(Column(payouts[0], "amount"));
    // The payout is the whole balance. For example, a balance of 100 plus the 250 deposit gives
    // 350 paid, and the card then reads 0.
    EXPECT_EQ(paid, first.Balance + 250);
    ASSERT_EQ(FBoxes.Count(), 1u);
    EXPECT_EQ(FBoxes.Last().Text, PaidOutText(first, paid));
    EXPECT_TRUE(ServeEventsUntil([&] { return Card(first.PlayerID)->Balance == 0; }));
  }
  {
    JOURNEY_STEP("block the shop with Ctrl+B");
    Key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(NewLines("block").size(), 1u);
    EXPECT_TRUE(Cashier()->lblBlocked->isVisible());
    EXPECT_FALSE(Cashier()->Deposit1->isEnabled());
  }
  {
    JOURNEY_STEP("pay out another player while blocked");
    TypeToSelect(second.Player);
    ASSERT_EQ(Cashier()->cxPlayerSessions->SelectedRows(), QList<int>{1});
    FBoxes.Clear();
    PayOutByKeyboard();
    const auto payouts = NewLines("withdraw");
    // The journal now holds two payouts since the baseline, and the second one is this step's.
    ASSERT_EQ(payouts.size(), 2u);
    EXPECT_EQ(std::stod(Column(payouts[1], "amount")), second.Balance);
    ASSERT_EQ(FBoxes.Count(), 1u);
    EXPECT_EQ(FBoxes.Last().Text, PaidOutText(second, second.Balance));
    // With the shop blocked, F2 opens no dialog, so the deposit count stays at 1.
    Key(Qt::Key_F2);  // no deposit dialog in a blocked shop
    EXPECT_EQ(NewLines("deposit").size(), 1u);
  }
  {
    JOURNEY_STEP("unblock the shop with Ctrl+U");
    Key(Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(NewLines("unblock").size(), 1u);
    EXPECT_FALSE(Cashier()->lblBlocked->isVisible());
    EXPECT_TRUE(Cashier()->Deposit1->isEnabled());
  }
  {
    JOURNEY_STEP("the server restarts mid-shift and the session comes back");
    const int cards = Cashier()->Model()->rowCount();
    // After the kill the label must read "Not connected!". The server then restarts on the same
    // port with --listen instead of --demo.
    FServer.Kill();
    ASSERT_TRUE(ServeEventsUntil([&] { return Cashier()->lblMainInfo->text() == "Not connected!"; }));
    FServer.Start({"--listen", "127.0.0.1:" + std::to_string(FServer.Port())});
    // The session counts as restored once the model has as many cards as before, within 15
    // seconds.
    ASSERT_TRUE(ServeEventsUntil([&] { return Cashier()->Model()->rowCount() == cards; }, std::chrono::seconds(15)));
    EXPECT_EQ(Cashier()->lblMainInfo->text(), QStringLiteral("OnLine"));
    EXPECT_TRUE(Cashier()->isVisible());
    FBoxes.Clear();
    TypeToSelect(second.Player);
    DepositByKeyboard(QStringLiteral("75"));
    const auto deposits = NewLines("deposit");
    ASSERT_EQ(deposits.size(), 2u);  // the restored session books
    EXPECT_EQ(std::stod(Column(deposits[1], "amount")), 75);
    EXPECT_EQ(FBoxes.Count(), 0u);
  }
  {
    JOURNEY_STEP("a deposit while the line is down is not sent");
    TypeToSelect(second.Player);
    DepositByKeyboard(QStringLiteral("40"), [this] {
      // The server dies while the deposit dialog is open, so the Return press meets a disconnected
      // console.
      FServer.Kill();
      ServeEventsUntil([&] { return Cashier()->lblMainInfo->text() == "Not connected!"; });
    });
    ASSERT_EQ(FBoxes.Count(), 1u);
    EXPECT_EQ(FBoxes.Last().Text,
              QStringLiteral("The deposit of 40 to %1 was not sent: the console is not connected to the server. "
                             "Nothing was booked.")
                  .arg(QString::fromStdString(second.Player)));
    FServer.Start({"--listen", "127.0.0.1:" + std::to_string(FServer.Port())});
    // The journal still holds two deposits, which shows that the 40 was never booked.
    EXPECT_EQ(NewLines("deposit").size(), 2u);
    ASSERT_TRUE(ServeEventsUntil([&] { return Cashier()->lblMainInfo->text() == "OnLine"; }, std::chrono::seconds(15)));
  }
}
