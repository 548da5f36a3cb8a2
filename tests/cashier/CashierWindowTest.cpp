// The cashier console against a scripted server on 127.0.0.1: load, pushes, shop balance, block,
// ping, deposit and withdraw, disconnect and reconnect, and the ways the window closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "AccessibilityWalk.h"
#include "AmountSpinEdit.h"
#include "CashierTestSupport.h"
#include "Commands.h"
#include "DebugOutput.h"
#include "ModalDialogs.h"
#include "NumberFormat.h"
#include "PayoutWatch.h"
#include "Platform.h"
#include "PlayerSessionsModel.h"
#include "PlayerSessionsView.h"
#include "QtMainThreadInvoker.h"
#include "Screenshots.h"
#include "ScriptedPeer.h"
#include "TestWait.h"
#include "Tick.h"
#include "frmCashier.h"
#include "frmCashierDeposit.h"
#include "frmCashierWithdraw.h"

namespace {
// Drives a real TfrmCashier against TScriptedPeer, a scripted server on the loopback address. The
// tick source, debug output, key state and mouse position are replaced, so each test moves time
// and holds Escape by hand. Tests read what the console sent through Peer.Requests, and what it
// showed through its labels, its model and the recorded message boxes. Server pushes and answer
// handlers script the server's side. TRecordingAuthorize stands in for the sign-in window and logs
// each call it gets as a string, so tests compare the exact order of sign-out, re-show and close
// calls.
class TRecordingAuthorize : public IAuthorizeHost {
 public:
  void Deauthorize(const std::string& fConnection) override { Calls.push_back("Deauthorize " + fConnection); }
  void ShowAgain(bool aSelectFirstLogin) override {
    Calls.push_back(aSelectFirstLogin ? "ShowAgain first" : "ShowAgain");
  }
  void CloseAuthorization() override { Calls.push_back("CloseAuthorization"); }
  std::vector<std::string> Calls;
};

// Reads the colour the label's text is drawn in from its palette. Green, Red and Black are the
// colours the state and balance labels are compared with.
QColor FontColor(const QLabel* aLabel) { return aLabel->palette().color(QPalette::WindowText); }
const QColor Green(0, 128, 0), Red(255, 0, 0), Black(0, 0, 0);

// The texts a label was painted with, in order (a label repainted while the UI thread waits too).
class TPaintedTexts : public QObject {
 public:
  // aSeen, when given, is set (from the UI thread) once aText has been painted: another thread may
  // wait for it.
  explicit TPaintedTexts(QLabel* aLabel, const QString& aText = {}, std::shared_ptr<std::atomic<bool>> aSeen = nullptr)
      : FLabel(aLabel), FText(aText), FSeen(std::move(aSeen)) {
    aLabel->installEventFilter(this);
  }
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    // A text is recorded only when it differs from the last one recorded, so repeated paints of
    // one text give a single entry.
    if (aWatched == FLabel && aEvent->type() == QEvent::Paint && (Texts.isEmpty() || Texts.last() != FLabel->text())) {
      Texts << FLabel->text();
      if (FSeen && FLabel->text() == FText) *FSeen = true;
    }
    // Returning false lets the label paint as usual; the filter only watches.
    return false;
  }
  QStringList Texts;

 private:
  QLabel* FLabel;
  QString FText;
  std::shared_ptr<std::atomic<bool>> FSeen;
};

// A real event loop, which goes idle (waits for events) unlike processEvents.
void RunEventLoop(int aMs) {
  QEventLoop loop;
  // The timer quits the loop after aMs. Until then, exec blocks waiting for events, which
  // processEvents never does.
  QTimer::singleShot(aMs, &loop, &QEventLoop::quit);
  loop.exec();
}

class CashierWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixed separators make the expected balance texts exact. One test checks that a push changes
    // the decimal separator.
    FormatSettings().DecimalSeparator = QLatin1Char('.');
    FormatSettings().ThousandSeparator = QLatin1Char(',');
    // Each hook replaces a global and returns the previous one, which TearDown puts back. The tick
    // reads the fixture's Tick, so time moves only when a test changes it.
    FPrevTick = SetTickSource([this] { return Tick.load(); });
    FPrevSink = SetDebugOutputSink([this](const std::string& aLine) {
      // Lines() reads FLines under the same lock.
      std::lock_guard<std::mutex> lock(FLinesLock);
      FLines.push_back(aLine);
    });
    // Only Escape can read as held down, and only while EscapeDown is set. Every other key reads
    // as not down.
    FPrevKeys = SetKeyDownOverride([this](int aKey) { return aKey == Qt::Key_Escape && EscapeDown; });
    FPrevMouse = SetMousePosOverride([] { return QPoint(200, 200); });
    // The default load: players 1, 3 and 4 are in session and get cards, and player 2 with session
    // 0 does not.
    Peer.AnswerPlayers({MakePlayer(1, 11, "alice", 12.5, "G1", "Fruits", 7), MakePlayer(2, 0, "offline"),
                        MakePlayer(3, 13, "carol", 40, "", "", 0), MakePlayer(4, 14, "dave", 0, "G4", "Reels", 21)});
    // The client connects to the peer's port, runs its reader and command handling on the UI
    // thread through Invoker, and reconnects by itself after a drop.
    Client.SetHost("127.0.0.1");
    Client.SetPort(Peer.Port());
    Client.SetMainThreadInvoker(&Invoker);
    Client.SetReaderUseMainThread(true);
    Client.SetCommandProcessorType(cpReaderContextOnly);
    Client.SetReconnect(true);
    Client.SetActive(true);
    // A payout whose amount no push tells: the console waits no longer than its limit on the tick.
    Peer.Answer(cmdWithdraw, [this](const TBytes&) {
      // Runs on the UI thread once the console waits for the push that would tell the amount.
      QMetaObject::invokeMethod(
          qApp, [this] { Tick += TPayoutWatch::cPushWaitMs; }, Qt::QueuedConnection);
      // Answers with response 0, a booked payout, without pushing the player first.
      return TSerializer::ToBytes(TBaseResponse{0});
    });
  }

  void TearDown() override {
    // The window is deleted while the client is still active. Then queued main-thread calls are
    // cancelled before the line is closed and the hooks are restored.
    delete Window;
    Invoker.Cancel();
    Client.SetActive(false);
    SetTickSource(FPrevTick);
    SetDebugOutputSink(FPrevSink);
    SetKeyDownOverride(FPrevKeys);
    SetMousePosOverride(FPrevMouse);
  }

  // Tests read the cards right after Open, so the first players load has finished by the time it
  // returns.
  void Open(const std::string& aToken = "tok") {
    Window = new TfrmCashier(&Auth);
    Window->SetncClient(&Client);
    Window->SetSecurityToken(aToken);
    Window->show();
  }

  std::vector<int> CardIDs() const {
    std::vector<int> ids;
    for (int i = 0; i < Window->Model()->rowCount(); ++i) ids.push_back(Window->Model()->Card(i).PlayerID);
    return ids;
  }
  std::vector<std::string> Lines(const std::string& aPrefix) {
    std::lock_guard<std::mutex> lock(FLinesLock);
    std::vector<std::string> result;
    // rfind from position 0 only matches at the start, so this keeps the lines that begin with
    // aPrefix.
    for (const std::string& line : FLines)
      if (line.rfind(aPrefix, 0) == 0) result.push_back(line);
    return result;
  }
  void Select(int aRow) {
    // ClearAndSelect leaves exactly this row selected, the row the deposit and withdraw actions
    // act on.
    Window->cxPlayerSessions->selectionModel()->select(Window->Model()->index(aRow, 0),
                                                       QItemSelectionModel::ClearAndSelect);
  }
  template <class T>
  T LastRequest(std::int32_t aCmd) {
    // Decodes the newest request of that command. With none, the expectation fails and a default T
    // is returned so the test can go on.
    const auto requests = Peer.Requests(aCmd);
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? T{} : TSerializer::FromBytes<T>(requests.back().Data);
  }

  TScriptedPeer Peer{{.Key = "", .ReaderContextOnly = true, .UnknownIsError = false}};
  TQtMainThreadInvoker Invoker;
  TncClientSource Client;
  TRecordingAuthorize Auth;
  TMessageBoxRecorder Boxes;
  TfrmCashier* Window = nullptr;
  // Starts at 1000000, well above the intervals tests subtract from it, such as Tick - 500.
  std::atomic<std::uint32_t> Tick{1000000};
  bool EscapeDown = false;

 private:
  TTickSource FPrevTick;
  TDebugOutputSink FPrevSink;
  std::function<bool(int)> FPrevKeys;
  std::function<QPoint()> FPrevMouse;
  std::mutex FLinesLock;
  std::vector<std::string> FLines;
};
}  // namespace

TEST_F(CashierWindow, ShowingLoadsACardForEveryPlayerInSessionInOrder) {
  Open();
  EXPECT_EQ(Window->windowTitle(), QStringLiteral("Cashier console"));
  EXPECT_EQ(Window->lblMainInfo->text(), QStringLiteral("OnLine"));
  EXPECT_EQ(FontColor(Window->lblMainInfo), Green);
  EXPECT_TRUE(Window->lblShopBalance->text().isEmpty());
  // Player 2 is offline with session 0, so the cards are 1, 3 and 4 in the answer's order.
  EXPECT_EQ(CardIDs(), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(LastRequest<TConnectionSecurity>(cmdGetPlayersInfo).sSecurityToken, "tok");
  const TPlayerCard& carol = Window->Model()->Card(1);
  // Carol has no game session, so her card shows "-" and zero spins, while Dave's game session
  // shows his 21 spins.
  EXPECT_EQ(carol.Game, "-");
  EXPECT_EQ(carol.Spin, 0);
  EXPECT_EQ(Window->Model()->Card(2).Spin, 21);
  EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(CashierWindow, APlayerPushedWhileTheLoadWaitsGetsOneCard) {
  // The answer lists players 1 and 5, but player 5 also arrives earlier through the push.
  const TBytes answer = TSerializer::ToBytes(TAdminPlayersInfos{{MakePlayer(1, 11), MakePlayer(5, 15, "eve", 10)}});
  Peer.Answer(cmdGetPlayersInfo, [this, answer](const TBytes&) {
    // The push goes out before the answer, so the console handles it inside its wait.
    Peer.Server().ExecCommand(Peer.Server().Lines().front(), cmdPushPlayerInfo,
                              TSerializer::ToBytes(MakePlayer(5, 15, "eve", 30)), false);
    return answer;
  });
  Open();
  // Player 5 got its card from the push, so it comes first and the load adds only player 1. The
  // pushed balance of 30 stays instead of the answer's 10.
  EXPECT_EQ(CardIDs(), (std::vector<int>{5, 1}));
  EXPECT_EQ(Window->Model()->Card(0).Balance, 30);
}

TEST_F(CashierWindow, ALoadWithNobodyOnlineLeavesTheViewEmpty) {
  Peer.AnswerPlayers({MakePlayer(1, 0), MakePlayer(2, -3)});
  Open();
  EXPECT_EQ(Window->Model()->rowCount(), 0);
  EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(CashierWindow, AFailedLoadShowsTheErrorBox) {
  // The handler throws, so the players load fails.
  Peer.Answer(cmdGetPlayersInfo, [](const TBytes&) -> TBytes { throw Exception("no players today"); });
  Open();
  ASSERT_EQ(Boxes.Count(), 1u);
  EXPECT_EQ(Boxes.Last().Text, QStringLiteral("Getting players info error!"));
  EXPECT_EQ(Boxes.Last().Caption, QStringLiteral("Error"));
  EXPECT_EQ(Boxes.Last().Icon, miError);
  EXPECT_EQ(Window->Model()->rowCount(), 0);
}

TEST_F(CashierWindow, PushedPlayersAddRefillAndRemoveCards) {
  Open();
  TAdminPlayersInfo ended = MakePlayer(3, 0, "carol");
  ended.LastPlayerSessionID = 13;
  EXPECT_TRUE(Peer.Push(cmdPushPlayerInfo, TBytes{}).empty());          // empty push: nothing
  EXPECT_TRUE(Peer.Push(cmdPushPlayerInfo, MakePlayer(9, 0)).empty());  // unknown, offline: nothing
  EXPECT_EQ(CardIDs(), (std::vector<int>{1, 3, 4}));
  // Carol's session 0 with last session 13 removes her card.
  Peer.Push(cmdPushPlayerInfo, ended);
  EXPECT_EQ(CardIDs(), (std::vector<int>{1, 4}));
  // Ivan is new and in session, so he is added at the end. Alice's push refills her card in place
  // with the new game and balance.
  Peer.Push(cmdPushPlayerInfo, MakePlayer(9, 19, "ivan"));
  Peer.Push(cmdPushPlayerInfo, MakePlayer(1, 11, "alice", 99, "G2", "Poker", 3));
  EXPECT_EQ(CardIDs(), (std::vector<int>{1, 4, 9}));
  EXPECT_EQ(Window->Model()->Card(0).Game, "Poker");
  EXPECT_EQ(Window->Model()->Card(0).Balance, 99);
  // None of these pushes wrote a PushPlayerInfo debug line. Only an undecodable push does, as the
  // next test shows.
  EXPECT_TRUE(Lines("PushPlayerInfo").empty());
}

TEST_F(CashierWindow, PushedPlayerBalancesChangeOnlyTheirCard) {
  Open();
  // Dave's card is at index 2. The pushes for player 42 and the empty one change no card.
  Peer.Push(cmdPushPlayerBalance, TBalanceInfo{4, 250.75});
  Peer.Push(cmdPushPlayerBalance, TBalanceInfo{42, 1});  // no card
  Peer.Push(cmdPushPlayerBalance, TBytes{});             // empty push
  EXPECT_EQ(Window->Model()->Card(2).Balance, 250.75);
  EXPECT_EQ(Window->Model()->Card(0).Balance, 12.5);
  EXPECT_EQ(Window->Model()->Card(1).Balance, 40);
}

TEST_F(CashierWindow, UnknownAndUndecodablePushesAreAnsweredEmptyAndWrittenToTheDebugger) {
  Open();
  // A command number the console does not handle is answered empty and logged.
  EXPECT_TRUE(Peer.Push(80999, TBytes{1, 2, 3}).empty());
  // Manager info is not handled by the console either, and it is logged the same way.
  EXPECT_TRUE(Peer.Push(cmdPushManagerInfo, TAdminManagersInfo{}).empty());
  EXPECT_EQ(Lines("HandleCommand FAILED: "), (std::vector<std::string>{"HandleCommand FAILED: Unknown command 80999",
                                                                       "HandleCommand FAILED: Unknown command 80005"}));
  // A player push whose login claims more bytes than it carries.
  TBytes broken = TSerializer::ToBytes(MakePlayer(1, 11));
  broken.resize(30);
  EXPECT_TRUE(Peer.Push(cmdPushPlayerInfo, broken).empty());
  // The decode failure writes one line and leaves the cards as loaded.
  EXPECT_EQ(Lines("PushPlayerInfo Handle error: ").size(), 1u);
  EXPECT_EQ(CardIDs(), (std::vector<int>{1, 3, 4}));
}

TEST_F(CashierWindow, ShopBalanceLabelIsRedUpToTenThousandAndSwitchesTheDecimalSeparator) {
  Open();
  struct TCase {
    double Balance;
    QString Text;
    QColor Colour;
  };
  // Red for 10000 and below, including 0. 10000.5 is shown rounded as 10,001 and in black, and -1
  // means no limit, also in black.
  const TCase cases[] = {
      {10000, QStringLiteral("Available balance: 10,000 credits"), Red},
      {10000.5, QStringLiteral("Available balance: 10,001 credits"), Black},
      {-1, QStringLiteral("Available balance: No Limit"), Black},
      {0, QStringLiteral("Available balance: 0 credits"), Red},
  };
  for (const TCase& c : cases) {
    Peer.Push(cmdPushShopBalance, TBalanceInfo{777, c.Balance});
    EXPECT_EQ(Window->lblShopBalance->text(), c.Text);
    EXPECT_EQ(FontColor(Window->lblShopBalance), c.Colour) << c.Balance;
  }
  // The separator set to '.' in SetUp has become a space, and the card text follows it: alice's
  // 12.5 now shows as "12 5".
  EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char(' '));
  EXPECT_TRUE(Window->Model()->data(Window->Model()->index(0, 0), Qt::DisplayRole).toString().contains("12 5"));
}

TEST_F(CashierWindow, PushedShopInfoSetsTheButtonsAndTheBalance) {
  Open();
  TAdminShopsInfo shop;
  shop.Enabled = false;
  shop.Balance = 20000;
  // A disabled shop: Resume is on, Abort and Deposit are off, and 20000 is shown with the thousand
  // separator.
  Peer.Push(cmdPushShopInfo, shop);
  EXPECT_TRUE(Window->btnResume->isEnabled());
  EXPECT_FALSE(Window->btnAbort->isEnabled());
  EXPECT_FALSE(Window->Deposit1->isEnabled());
  EXPECT_EQ(Window->lblShopBalance->text(), QStringLiteral("Available balance: 20,000 credits"));
  shop.Enabled = true;
  shop.Unlimit = true;
  Peer.Push(cmdPushShopInfo, shop);
  EXPECT_FALSE(Window->btnResume->isEnabled());
  EXPECT_TRUE(Window->btnAbort->isEnabled());
  EXPECT_TRUE(Window->Deposit1->isEnabled());
  EXPECT_EQ(Window->lblShopBalance->text(), QStringLiteral("Available balance: No Limit"));
}

TEST_F(CashierWindow, BlockSendsFalseAndUnblockSendsTrue) {
  Open();
  EXPECT_TRUE(Window->btnResume->isEnabled());
  EXPECT_TRUE(Window->btnAbort->isEnabled());
  // Clicking Abort blocks the shop, so the request carries Block false, and the buttons switch
  // with no shop push from the server.
  QTest::mouseClick(Window->btnAbort, Qt::LeftButton);
  TBlockShop request = LastRequest<TBlockShop>(cmdBlockShop);
  EXPECT_FALSE(request.Block);
  EXPECT_EQ(request.fConnection.sSecurityToken, "tok");
  EXPECT_TRUE(Window->btnResume->isEnabled());
  EXPECT_FALSE(Window->btnAbort->isEnabled());
  EXPECT_FALSE(Window->Deposit1->isEnabled());

  QTest::mouseClick(Window->btnResume, Qt::LeftButton);
  EXPECT_TRUE(LastRequest<TBlockShop>(cmdBlockShop).Block);
  EXPECT_FALSE(Window->btnResume->isEnabled());
  EXPECT_TRUE(Window->btnAbort->isEnabled());
  EXPECT_TRUE(Window->Deposit1->isEnabled());
}

TEST_F(CashierWindow, ABlockedShopSaysSoAndStillPaysOutThroughTheCardsButton) {
  Open();
  EXPECT_TRUE(Window->lblBlocked->isHidden());
  TAdminShopsInfo shop;
  shop.Enabled = false;
  // A disabled shop shows the red "Blocked" label and turns Deposit off, while Withdraw stays on.
  Peer.Push(cmdPushShopInfo, shop);
  EXPECT_TRUE(Window->lblBlocked->isVisible());
  EXPECT_EQ(Window->lblBlocked->text(), QStringLiteral("Blocked"));
  EXPECT_EQ(FontColor(Window->lblBlocked), Red);
  EXPECT_FALSE(Window->Deposit1->isEnabled());
  EXPECT_TRUE(Window->Withdraw1->isEnabled());

  // The card's button still opens its menu; Withdraw from it pays the player out.
  const QRect button = Window->cxPlayerSessions->ButtonRect(
      Window->cxPlayerSessions->visualRect(Window->Model()->index(1, 0)));  // carol
  // A click at the centre of carol's card button opens the card menu and selects her row.
  QTest::mouseClick(Window->cxPlayerSessions->viewport(), Qt::LeftButton, {}, button.center());
  EXPECT_TRUE(Window->DepositPopupMenu->isVisible());
  Window->DepositPopupMenu->close();
  EXPECT_EQ(Window->cxPlayerSessions->SelectedRows(), QList<int>{1});
  // The handler runs on the next modal dialog, here the withdraw dialog, and accepts it.
  OnModalDialog([](QDialog* aDialog) { aDialog->accept(); });
  Window->Withdraw1->trigger();
  EXPECT_EQ(LastRequest<TApplyTransactionData>(cmdWithdraw).tdTransaction.ID, 3);
  Window->Deposit1->trigger();  // no dialog opens: a dialog would wait here
  // The console answers this push, so it is a round trip: a deposit sent before it would already
  // be recorded.
  Peer.Push(cmdPushShopBalance, TBalanceInfo{0, 1});
  EXPECT_TRUE(Peer.Requests(cmdDeposit).empty());

  shop.Enabled = true;
  Peer.Push(cmdPushShopInfo, shop);
  EXPECT_TRUE(Window->lblBlocked->isHidden());
  EXPECT_TRUE(Window->Deposit1->isEnabled());
}

TEST_F(CashierWindow, AFailedBlockShowsTheErrorAndKeepsTheButtons) {
  Open();
  Peer.Answer(cmdBlockShop, [](const TBytes&) -> TBytes { throw Exception("shop is busy"); });
  Window->AL_Abort->trigger();
  ASSERT_EQ(Boxes.Count(), 1u);
  EXPECT_EQ(Boxes.Last().Kind, bkApplicationError);
  EXPECT_TRUE(Boxes.Last().Text.contains("shop is busy"));
  // The failed request leaves the buttons as they were, and the shop still counts as open.
  EXPECT_TRUE(Window->btnAbort->isEnabled());
  EXPECT_TRUE(Window->Deposit1->isEnabled());
}

TEST_F(CashierWindow, PingsOnlyAfterMoreThanAMinuteOfSilenceAndOnlyWithAToken) {
  Open();
  // The timer fires every minute, but PingIfIdle sends only after more than 60000 ms since the
  // last data received.
  EXPECT_EQ(Window->TimerPing->interval(), 60000);
  EXPECT_TRUE(Window->TimerPing->isActive());
  const std::uint32_t last = Client.Line()->LastReceived();
  // At exactly last + 60000 no ping goes out; at last + 60001 one does.
  Tick = last + 60000;
  Window->PingIfIdle();
  Tick = last + 60001;
  Window->PingIfIdle();
  ASSERT_TRUE(Peer.WaitForRequests(cmdPing, 1));
  const auto pings = Peer.Requests(cmdPing);
  ASSERT_EQ(pings.size(), 1u);
  // A ping is sent without asking for a result.
  EXPECT_FALSE(pings[0].RequiresResult);
  EXPECT_EQ(TSerializer::FromBytes<TConnectionSecurity>(pings[0].Data).sSecurityToken, "tok");

  // With the token cleared, even 120000 ms of silence sends no ping.
  Window->SetSecurityToken("");
  Tick = Client.Line()->LastReceived() + 120000;
  Window->PingIfIdle();
  Peer.AnswerPlayers({});
  Peer.Push(cmdPushShopBalance, TBalanceInfo{0, 1});  // a round trip: an earlier ping would be in by now
  EXPECT_EQ(Peer.Requests(cmdPing).size(), 1u);
}

TEST_F(CashierWindow, DepositAndWithdrawSendTheSelectedPlayersRequest) {
  Open();
  Select(2);  // dave: 21 spins
  QStringList captions;
  OnModalDialog([&captions](QDialog* aDialog) {
    captions << aDialog->windowTitle();
    auto* deposit = dynamic_cast<TfrmCashierDeposit*>(aDialog);
    ASSERT_NE(deposit, nullptr);
    // Typing 1500 into the amount editor and pressing OK sends the deposit.
    QTest::keyClicks(deposit->SpinEditVal->Editor(), QStringLiteral("1500"));
    deposit->AL_OK->trigger();
  });
  Window->Deposit1->trigger();
  TApplyTransactionData deposit = LastRequest<TApplyTransactionData>(cmdDeposit);
  EXPECT_EQ(deposit.csConnection.sSecurityToken, "tok");
  EXPECT_EQ(deposit.tdTransaction.ID, 4);
  EXPECT_EQ(deposit.tdTransaction.Amount, 1500);
  // Deposits go out with iteration 0 even though dave has 21 spins.
  EXPECT_EQ(deposit.tdTransaction.Iteration, 0);

  QString label;
  OnModalDialog([&label, &captions](QDialog* aDialog) {
    captions << aDialog->windowTitle();
    auto* withdraw = dynamic_cast<TfrmCashierWithdraw*>(aDialog);
    ASSERT_NE(withdraw, nullptr);
    label = withdraw->lblWithdraw->text();
    withdraw->AL_OK->trigger();
  });
  Window->Withdraw1->trigger();
  // The dialog shows 0 as the amount, while the request sends -1 and dave's 21 spins as the
  // iteration.
  EXPECT_EQ(label, QStringLiteral("Withdraw amount: 0"));
  EXPECT_EQ(captions, (QStringList{"Deposit: dave", "Withdraw: dave"}));
  TApplyTransactionData withdraw = LastRequest<TApplyTransactionData>(cmdWithdraw);
  EXPECT_EQ(withdraw.tdTransaction.ID, 4);
  EXPECT_EQ(withdraw.tdTransaction.Amount, -1);
  EXPECT_EQ(withdraw.tdTransaction.Iteration, 21);
  // No child named LockedView is left once the flow has ended.
  EXPECT_EQ(Window->findChild<QWidget*>(QStringLiteral("LockedView")), nullptr);
  ASSERT_EQ(Boxes.Count(), 1u);  // no push told the amount: the message names none
  EXPECT_EQ(Boxes.Last().Text, QStringLiteral("Paid out to dave. The server has not told the amount: check the "
                                              "player's payout before handing money over."));
}

TEST_F(CashierWindow, TypingANamesStartSelectsTheFirstSuchCard) {
  Open();  // alice, carol, dave
  // A pause of 1000 ms already starts a new search, as the "d" step shows, while 100 ms extends
  // the old one.
  const struct {
    QString Keys;
    std::uint32_t After;  // ms since the previous keys
    int Selected;
  } steps[] = {
      {"c", 5000, 1},  {"A", 100, 1},  // "ca": nobody, carol stays
      {"d", 1000, 2},                  // a second later: a new search
      {"AL", 2000, 0},                 // case is ignored
      {"z", 1500, 0},                  // no such player: the selection stays
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Keys.toStdString());
    // The search timing reads the fake clock, so the pause is made by moving Tick before typing.
    Tick += step.After;
    QTest::keyClicks(Window->cxPlayerSessions, step.Keys);
    EXPECT_EQ(Window->cxPlayerSessions->SelectedRows(), QList<int>{step.Selected});
  }
}

TEST_F(CashierWindow, EnterAndF2OpenDepositF3WithdrawAndTheMenuKeyTheCardsMenu) {
  Open();
  // Key clicks need an active window, and each dialog takes activation away, so the window is made
  // active again before every key.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Window));
  Window->cxPlayerSessions->setFocus();
  Select(1);  // carol
  const struct {
    Qt::Key Key;
    QString Caption;
  } cases[] = {
      {Qt::Key_Return, "Deposit: carol"},
      {Qt::Key_F2, "Deposit: carol"},
      {Qt::Key_F3, "Withdraw: carol"},
  };
  for (const auto& c : cases) {
    Window->activateWindow();  // back from the previous dialog
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window));
    QString caption;
    OnModalDialog([&caption](QDialog* aDialog) {
      caption = aDialog->windowTitle();
      // Each dialog is rejected, so no request goes out; the end of the test checks that.
      aDialog->reject();
    });
    QTest::keyClick(Window->cxPlayerSessions, c.Key);
    EXPECT_EQ(caption, c.Caption) << c.Key;
  }
  // The menu key opens the same card menu as the card's button.
  QTest::keyClick(Window->cxPlayerSessions, Qt::Key_Menu);
  EXPECT_TRUE(Window->DepositPopupMenu->isVisible());
  Window->DepositPopupMenu->close();
  EXPECT_TRUE(Peer.Requests(cmdDeposit).empty());
  EXPECT_TRUE(Peer.Requests(cmdWithdraw).empty());
}

TEST_F(CashierWindow, CancelledOrZeroAmountsAndMissingSelectionsSendNothing) {
  Open();
  Window->Deposit1->trigger();  // nothing selected: no dialog
  Window->Withdraw1->trigger();
  Select(0);
  OnModalDialog([](QDialog* aDialog) { aDialog->reject(); });
  Window->Deposit1->trigger();
  OnModalDialog([](QDialog* aDialog) { dynamic_cast<TfrmCashierDeposit*>(aDialog)->AL_OK->trigger(); });  // 0
  Window->Deposit1->trigger();
  OnModalDialog([](QDialog* aDialog) { dynamic_cast<TfrmCashierWithdraw*>(aDialog)->AL_Cancel->trigger(); });
  Window->Withdraw1->trigger();
  // A round trip through a push, so any request sent above would already be recorded.
  Peer.Push(cmdPushShopBalance, TBalanceInfo{0, 1});
  EXPECT_TRUE(Peer.Requests(cmdDeposit).empty());
  EXPECT_TRUE(Peer.Requests(cmdWithdraw).empty());
}

TEST_F(CashierWindow, AnswerTwoIsReportedAsARefusalAndAConfirmedPayoutNamesTheAmountAndThePlayer) {
  Open();
  Select(0);  // alice, 12.5
  const struct {
    std::int32_t Response;
    std::vector<QString> Texts;  // the deposit's box, then the withdrawal's
  } cases[] = {
      {0, {"Paid out to alice: 12.5 credits. Hand this amount over to the player."}},
      {1, {}},
      {2, {"Not enough credits!", "Player must stop the spin!"}},
      {3, {}},
  };
  // Response 0 books both. The deposit shows no box, and the payout names the 12.5 credits from
  // the push that comes before the answer. Response 2 gives one warning each, and responses 1 and
  // 3 show no box at all.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Response);
    Peer.AnswerResponse(cmdDeposit, c.Response);
    Peer.Answer(cmdWithdraw, [this, response = c.Response](const TBytes&) {
      if (response == 0) {  // booked: the server pushes the player before it answers
        TAdminPlayersInfo alice = MakePlayer(1, 11, "alice", 0, "G1", "Fruits", 7);
        alice.Withdraws = 12.5;
        Peer.Server().ExecCommand(Peer.Server().Lines().front(), cmdPushPlayerInfo, TSerializer::ToBytes(alice), false);
      }
      return TSerializer::ToBytes(TBaseResponse{response});
    });
    // Each case clears the boxes, so only its own boxes are compared.
    Boxes.Clear();
    OnModalDialog([](QDialog* aDialog) {
      auto* deposit = dynamic_cast<TfrmCashierDeposit*>(aDialog);
      deposit->SpinEditVal->SetValue(100);
      deposit->AL_OK->trigger();
    });
    Window->Deposit1->trigger();
    OnModalDialog([](QDialog* aDialog) { aDialog->accept(); });
    Window->Withdraw1->trigger();
    std::vector<QString> texts;
    for (const TRecordedBox& box : Boxes.Boxes()) {
      texts.push_back(box.Text);
      // The icon and caption depend only on the response: 2 is a warning titled Attention, and
      // every other response is information titled Withdraw.
      EXPECT_EQ(box.Icon, c.Response == 2 ? miWarning : miInformation);
      EXPECT_EQ(box.Caption, c.Response == 2 ? QStringLiteral("Attention") : QStringLiteral("Withdraw"));
    }
    EXPECT_EQ(texts, c.Texts);
  }
}

// A deposit or payout says what is known when it does not go through: not sent (nothing booked),
// refused by the server (nothing booked), or unconfirmed (check the balance).
TEST_F(CashierWindow, AMoneyRequestThatDoesNotGoThroughSaysWhatIsKnown) {
  // Outlives the test body: the peer's handler may still be looking at it.
  auto release = std::make_shared<std::atomic<bool>>(false);
  // The console counts its own send as traffic once the write is done: the clock moves on only
  // after that (the tick stands still until then).
  const auto sendDone = [this] {
    // Waits up to about 500 ms for the client to record its send at the current tick, so a later
    // Tick change is not taken as the send time.
    for (int i = 0; i < 500 && Client.Line()->LastSent() != Tick; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  const auto cutLine = [this](const TBytes&) -> TBytes {
    // Cutting the line from the server's side while the request is handled leaves the request
    // without an answer.
    Peer.Server().DisconnectLine(Peer.Server().Lines().front());
    return {};
  };
  // Set once the state label has painted "Not answering!".
  auto notAnsweringShown = std::make_shared<std::atomic<bool>>(false);
  const auto silence = [this, release, sendDone, notAnsweringShown](const TBytes&) -> TBytes {
    sendDone();
    Tick += 10000;  // ten seconds unanswered: the state says so while the request still waits
    // Waits for the UI thread to paint the not-answering state before time moves on to thirty
    // seconds.
    WaitUntil([&] { return notAnsweringShown->load(); });
    Tick += 20000;  // thirty: the console gives up
    // Holds the empty answer back for at most about five seconds, until the test releases it after
    // the box.
    for (int i = 0; i < 500 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return {};
  };
  const auto refuse = [](const TBytes&) -> TBytes { throw Exception("Not signed in"); };
  // Appended to the texts of the unconfirmed cases, where the console cannot know whether anything
  // was booked.
  const QString check = QStringLiteral(" Check the player's balance when the console is back online.");
  enum TKind { LineDown, Cut, Silence, Refuse };
  const struct {
    const char* Name;
    bool Deposit;
    TKind Kind;
    QString Text;
    QString State;  // the state label afterwards; empty: not looked at
    const char* Screenshot;
  } cases[] = {
      {"deposit, line down", true, LineDown,
       "The deposit of 1,500 to alice was not sent: the console is not connected to the server. Nothing was booked.",
       "Not connected!", "cashier-deposit-not-sent.png"},
      {"deposit, line cut", true, Cut,
       "The connection was lost before the server confirmed the deposit of 1,500 to alice." + check, "",
       "cashier-deposit-unconfirmed.png"},
      {"payout, line cut", false, Cut,
       "The connection was lost before the server confirmed the payout to alice." + check, "", nullptr},
      {"deposit, no answer", true, Silence,
       "The server has not confirmed the deposit of 1,500 to alice within 30 seconds." + check, "Not answering!",
       "cashier-deposit-no-answer.png"},
      {"payout, refused", false, Refuse, "The server refused the payout to alice: Not signed in. Nothing was booked.",
       "OnLine", nullptr},
  };
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Before each case, waits until the console is back online with its three cards. The tick
    // moves so that reconnects and server checks can take place.
    ASSERT_TRUE(TScriptedPeer::PumpUntil([&] {
      Tick += 100;
      Window->CheckServer();
      return Window->Model()->rowCount() == 3 && Window->lblMainInfo->text() == "OnLine";
    }));
    // Older requests are dropped, so the line-down case can check that nothing at all was sent.
    Peer.ClearRequests();
    Select(0);  // alice, 12.5
    Boxes.Clear();
    const std::int32_t cmd = c.Deposit ? cmdDeposit : cmdWithdraw;
    if (c.Kind == Cut) Peer.Answer(cmd, cutLine);
    if (c.Kind == Silence) Peer.Answer(cmd, silence);
    if (c.Kind == Refuse) Peer.Answer(cmd, refuse);
    OnModalDialog([&](QDialog* aDialog) {
      if (c.Kind == LineDown) {  // the server goes while the cashier types
        Peer.DropLine();
        TScriptedPeer::PumpUntil([&] { return Window->lblMainInfo->text() == "Not connected!"; });
      }
      if (auto* deposit = dynamic_cast<TfrmCashierDeposit*>(aDialog)) {
        deposit->SpinEditVal->SetValue(1500);
        deposit->AL_OK->trigger();
      } else {
        aDialog->accept();
      }
    });
    *release = false;
    Tick += 7;  // the send below is the only one at this tick
    *notAnsweringShown = false;
    // Watches the state label for the whole flow, since "Not answering!" may be shown only while
    // the request waits.
    TPaintedTexts painted(Window->lblMainInfo, QStringLiteral("Not answering!"), notAnsweringShown);
    (c.Deposit ? Window->Deposit1 : Window->Withdraw1)->trigger();
    *release = true;
    ASSERT_EQ(Boxes.Count(), 1u);
    EXPECT_EQ(Boxes.Last().Text.toStdString(), c.Text.toStdString());
    EXPECT_EQ(Boxes.Last().Icon, miWarning);
    // A refusal keeps the console online, while a line down before the send leaves it not
    // connected.
    if (!c.State.isEmpty()) EXPECT_EQ(Window->lblMainInfo->text(), c.State);
    if (c.Kind == LineDown) EXPECT_TRUE(Peer.Requests(cmd).empty());
    if (c.Kind == Silence) {
      // If the not-answering state never showed, the painted texts are printed, joined by '|'.
      EXPECT_TRUE(painted.Texts.contains(QStringLiteral("Not answering!"))) << painted.Texts.join('|').toStdString();
      EXPECT_EQ(FontColor(Window->lblMainInfo), Red);
    }
    if (c.Screenshot) SaveBoxScreenshot(Boxes.Last(), QString::fromLatin1(c.Screenshot));
    EXPECT_EQ(Window->findChild<QWidget*>(QStringLiteral("LockedView")), nullptr);
  }
}

// Pings are never answered: after a minute of silence the console asks something the server
// answers, and says "Not answering!" when nothing comes within thirty seconds.
TEST_F(CashierWindow, ASilentServerIsProbedAndAnUnansweredProbeShowsNotAnswering) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  // The probe's answer is held back, for at most about five seconds, until the test releases it.
  Peer.Answer(cmdGetUpdateFiles, [release](const TBytes&) {
    for (int i = 0; i < 1000 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return TSerializer::ToBytes(TGameFileInfos{});
  });
  Open();
  const std::uint32_t last = Tick;  // the players' answer came at this tick
  // No probe at last + 60000. At last + 60001, a GetUpdateFiles request that expects an answer
  // goes out.
  Tick = last + 60000;
  Window->CheckServer();
  Tick = last + 60001;
  Window->CheckServer();
  ASSERT_TRUE(Peer.WaitForRequests(cmdGetUpdateFiles, 1));
  EXPECT_TRUE(Peer.Requests(cmdGetUpdateFiles)[0].RequiresResult);
  // The probe left at last + 60001, so last + 90000 is still within thirty seconds and last +
  // 90001 is not.
  Tick = last + 90000;
  Window->CheckServer();
  EXPECT_EQ(Window->lblMainInfo->text(), QStringLiteral("OnLine"));
  Tick = last + 90001;
  Window->CheckServer();
  EXPECT_EQ(Window->lblMainInfo->text(), QStringLiteral("Not answering!"));
  EXPECT_EQ(FontColor(Window->lblMainInfo), Red);
  EXPECT_EQ(Peer.Requests(cmdGetUpdateFiles).size(), 1u);  // one probe at a time

  *release = true;  // the answer comes late
  // Once the answer arrives, CheckServer sees traffic after the probe and returns to OnLine in
  // green.
  ASSERT_TRUE(TScriptedPeer::PumpUntil([&] {
    Window->CheckServer();
    return Window->lblMainInfo->text() == "OnLine";
  }));
  EXPECT_EQ(FontColor(Window->lblMainInfo), Green);
  EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(CashierWindow, CtrlBBlocksAndCtrlUUnblocksFromTheCards) {
  Open();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Window));
  Window->cxPlayerSessions->setFocus();
  // Ctrl+B goes to the block action instead of the type-to-search, as the empty selection at the
  // end shows.
  QTest::keyClick(Window->cxPlayerSessions, Qt::Key_B, Qt::ControlModifier);
  ASSERT_EQ(Peer.Requests(cmdBlockShop).size(), 1u);
  EXPECT_FALSE(LastRequest<TBlockShop>(cmdBlockShop).Block);
  EXPECT_TRUE(Window->lblBlocked->isVisible());
  QTest::keyClick(Window->cxPlayerSessions, Qt::Key_U, Qt::ControlModifier);
  ASSERT_EQ(Peer.Requests(cmdBlockShop).size(), 2u);
  EXPECT_TRUE(LastRequest<TBlockShop>(cmdBlockShop).Block);
  EXPECT_FALSE(Window->lblBlocked->isVisible());
  EXPECT_TRUE(Window->cxPlayerSessions->SelectedRows().isEmpty());  // the letters searched for no player
}

TEST_F(CashierWindow, TheBlockedHeaderShowsTheWholeBalanceAtTheDefaultSize) {
  Open();
  TAdminShopsInfo shop;
  shop.Enabled = false;
  shop.Balance = 999999999;
  Peer.Push(cmdPushShopInfo, shop);
  ASSERT_TRUE(Window->lblBlocked->isVisible());
  QApplication::processEvents();
  // At the default size the window is at its minimum width, and each header label must still fit
  // its whole text, here a nine-digit balance.
  EXPECT_EQ(Window->width(), Window->minimumWidth());
  for (const QLabel* label : {Window->lblShopBalance, Window->lblBlocked, Window->lblMainInfo})
    EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
        << label->text().toStdString();
  SaveScreenshot(Window, QStringLiteral("cashier-blocked-header.png"));
}

TEST_F(CashierWindow, AFlowKeepsItsPlayerWhenPushesMoveTheCardsWhileTheDialogIsOpen) {
  Open();
  Select(1);  // carol, 0 spins
  OnModalDialog([this](QDialog* aDialog) {
    Peer.Push(cmdPushPlayerInfo, MakePlayer(1, 0));  // alice leaves: carol moves to the first card
    Peer.Push(cmdPushPlayerInfo, MakePlayer(3, 13, "carol", 40, "G9", "Dice", 5));
    aDialog->accept();
  });
  Window->Withdraw1->trigger();
  TApplyTransactionData withdraw = LastRequest<TApplyTransactionData>(cmdWithdraw);
  // The flow keeps carol's player ID, not her row: after alice left, row 1 would hold dave.
  EXPECT_EQ(withdraw.tdTransaction.ID, 3);
  EXPECT_EQ(withdraw.tdTransaction.Iteration, 5);  // the card's spins now

  // With alice's card gone, the cards are carol and dave.
  Select(1);  // dave, 21 spins
  OnModalDialog([this](QDialog* aDialog) {
    Peer.Push(cmdPushPlayerInfo, MakePlayer(4, 0));  // dave's card goes away
    aDialog->accept();
  });
  Window->Withdraw1->trigger();
  withdraw = LastRequest<TApplyTransactionData>(cmdWithdraw);
  EXPECT_EQ(withdraw.tdTransaction.ID, 4);
  EXPECT_EQ(withdraw.tdTransaction.Iteration, 21);  // the spins captured when the flow began
}

TEST_F(CashierWindow, DisconnectEmptiesTheViewAndReconnectRestoresTheSessionAndReloads) {
  Open();
  // A shop balance shown before the drop. After the reconnect the label stays empty until a new
  // push.
  Peer.Push(cmdPushShopBalance, TBalanceInfo{0, 5000});
  Peer.ClearRequests();
  // The reload after the reconnect finds only player 8.
  Peer.AnswerPlayers({MakePlayer(8, 18)});
  Peer.DropLine();
  ASSERT_TRUE(TScriptedPeer::PumpUntil([&] { return Window->lblMainInfo->text() == "Not connected!"; }));
  EXPECT_EQ(FontColor(Window->lblMainInfo), Red);
  EXPECT_EQ(Window->Model()->rowCount(), 0);
  EXPECT_TRUE(Window->lblShopBalance->text().isEmpty());

  // The line comes back once more than a second has passed since the last attempt.
  ASSERT_TRUE(TScriptedPeer::PumpUntil([&] {
    // Moving the tick lets the reconnect delay pass.
    Tick += 100;
    return Window->lblMainInfo->text() == "OnLine" && Window->Model()->rowCount() == 1;
  }));
  EXPECT_EQ(FontColor(Window->lblMainInfo), Green);
  EXPECT_EQ(CardIDs(), std::vector<int>{8});
  const auto requests = Peer.Requests();
  ASSERT_GE(requests.size(), 2u);
  // The session is restored with the old token before the players are loaded again.
  EXPECT_EQ(requests[0].Cmd, cmdRestoreSession);
  EXPECT_EQ(TSerializer::FromBytes<TConnectionSecurity>(requests[0].Data).sSecurityToken, "tok");
  EXPECT_EQ(requests[1].Cmd, cmdGetPlayersInfo);
  EXPECT_TRUE(Window->lblShopBalance->text().isEmpty());
  EXPECT_EQ(Boxes.Count(), 0u);
}

TEST_F(CashierWindow, ARefusedRestoreSaysTheSessionEndedAndBringsBackTheSignInWindow) {
  Open();
  // The restore is refused with an error.
  Peer.Answer(cmdRestoreSession, [](const TBytes&) -> TBytes { throw Exception("session expired"); });
  Peer.DropLine();
  ASSERT_TRUE(TScriptedPeer::PumpUntil([&] {
    Tick += 100;
    // After the refusal the console hides itself.
    return !Window->isVisible();
  }));
  EXPECT_NE(Lines("RestoreSession Error: ")[0].find("session expired"), std::string::npos);
  ASSERT_EQ(Boxes.Count(), 1u);
  EXPECT_EQ(Boxes.Last().Text, QStringLiteral("Your session has ended. Please sign in again."));
  EXPECT_EQ(Boxes.Last().Icon, miWarning);
  EXPECT_EQ(Auth.Calls, std::vector<std::string>{"ShowAgain"});  // the refused token is not signed out
  EXPECT_FALSE(Window->State().Session.SignedIn());
  // The refused restore is followed by no reload.
  EXPECT_TRUE(Peer.Requests(cmdGetPlayersInfo).size() == 1u);  // only the first load
}

TEST_F(CashierWindow, ALineLostDuringTheRestoreIsNoRefusalAndTheNextReconnectRestores) {
  Open();
  std::atomic<int> restores{0};
  Peer.Answer(cmdRestoreSession, [&](const TBytes&) -> TBytes {
    // Only the first restore loses its line. The second succeeds, and the reload shows player 8.
    if (++restores == 1) Peer.Server().DisconnectLine(Peer.Server().Lines().front());
    return {};
  });
  Peer.AnswerPlayers({MakePlayer(8, 18)});
  Peer.DropLine();
  ASSERT_TRUE(TScriptedPeer::PumpUntil([&] {
    Tick += 100;
    return restores >= 2 && Window->Model()->rowCount() == 1;
  }));
  EXPECT_EQ(Window->lblMainInfo->text(), QStringLiteral("OnLine"));
  EXPECT_TRUE(Window->isVisible());
  EXPECT_EQ(Boxes.Count(), 0u);
  // A lost line is not taken as a refused session: there is no box and no sign-in window.
  EXPECT_TRUE(Auth.Calls.empty());
}

TEST_F(CashierWindow, TwoEscapePressesBlockTheShopAndCloseRightAfterTheIdleMoment) {
  Open();
  // Down, up, and down again 300 ms later is a double press within half a second.
  EscapeDown = true;
  Window->ApplicationEvents1Idle();
  EscapeDown = false;
  Window->ApplicationEvents1Idle();
  Tick += 300;
  EscapeDown = true;
  Window->ApplicationEvents1Idle();
  // Nothing from inside the idle notification itself.
  EXPECT_TRUE(Window->isVisible());
  EXPECT_TRUE(Peer.Requests(cmdBlockShop).empty());
  ASSERT_TRUE(TScriptedPeer::PumpUntil([&] { return !Window->isVisible(); }));
  // The double press blocks the shop with Block false, signs out the token and closes the sign-in
  // window.
  EXPECT_FALSE(LastRequest<TBlockShop>(cmdBlockShop).Block);
  EXPECT_EQ(Auth.Calls, (std::vector<std::string>{"Deauthorize tok", "CloseAuthorization"}));
  // The closed window watches no more.
  EscapeDown = false;
  Window->ApplicationEvents1Idle();
  EscapeDown = true;
  Window->ApplicationEvents1Idle();
  QApplication::processEvents();
  EXPECT_EQ(Peer.Requests(cmdBlockShop).size(), 1u);
  EXPECT_EQ(Auth.Calls.size(), 2u);
}

TEST_F(CashierWindow, TwoRealEscapeTapsAreSeenByTheIdleWatchThoughTheWindowsShortcutTakesThem) {
  Open();
  SetKeyDownOverride(nullptr);  // the key state as the application follows it
  ASSERT_TRUE(QTest::qWaitForWindowActive(Window));
  QTest::keyClick(Window, Qt::Key_Escape);
  // Twenty milliseconds of real waiting give the idle watch its moment between the two taps.
  RunEventLoop(20);  // the application goes idle
  EXPECT_TRUE(Window->isVisible());
  // 200 ms on the fake clock keeps the two taps within half a second.
  Tick += 200;
  QTest::keyClick(Window, Qt::Key_Escape);
  ASSERT_TRUE(TScriptedPeer::PumpUntil([&] {
    RunEventLoop(5);
    return !Window->isVisible();
  }));
  EXPECT_FALSE(LastRequest<TBlockShop>(cmdBlockShop).Block);
}

TEST_F(CashierWindow, DoubleEscapeOverAnOpenDepositDialogCancelsItAndSendsNoDeposit) {
  Open();
  Select(0);
  OnModalDialog([this](QDialog* aDialog) {
    dynamic_cast<TfrmCashierDeposit*>(aDialog)->SpinEditVal->SetValue(100);
    // A double Escape while the deposit dialog is modal.
    for (bool down : {true, false, true}) {
      EscapeDown = down;
      Window->ApplicationEvents1Idle();
    }
    // The handler neither accepts nor rejects the dialog. It waits for the console to close, which
    // ends the flow without a deposit.
    TScriptedPeer::PumpUntil([&] { return !Window->isVisible(); });
  });
  Window->Deposit1->trigger();
  EXPECT_FALSE(Window->isVisible());
  EXPECT_EQ(Peer.Requests(cmdBlockShop).size(), 1u);
  EXPECT_TRUE(Peer.Requests(cmdDeposit).empty());
}

TEST_F(CashierWindow, OnlyAShownAndSignedInConsoleWatchesForTheDoubleEscape) {
  const struct {
    const char* Name;
    bool Show;
    std::string Token;
  } cases[] = {
      {"never shown, as after a failed sign-in", false, ""},
      {"never shown, with a token", false, "tok"},
      {"shown but signed out", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A console that is not shown, or has no token, must ignore the double Escape.
    auto* window = new TfrmCashier(&Auth);
    window->SetncClient(&Client);
    window->SetSecurityToken(c.Token);
    if (c.Show) window->show();
    for (bool down : {true, false, true}) {
      EscapeDown = down;
      window->ApplicationEvents1Idle();
    }
    EscapeDown = false;
    QApplication::processEvents();
    EXPECT_EQ(window->isVisible(), c.Show);
    EXPECT_TRUE(Auth.Calls.empty());
    window->SetncClient(nullptr);
    delete window;
  }
  // A round trip on the same line: a block sent before it would be in by now.
  Client.ExecCommand(cmdGetPlayersInfo, TSerializer::ToBytes(TConnectionSecurity{}));
  EXPECT_TRUE(Peer.Requests(cmdBlockShop).empty());
}

TEST_F(CashierWindow, EscapePressesHalfASecondApartOnlyRecordTheTime) {
  Open();
  // Three presses 500 ms apart: each only records its time and none pairs with the one before.
  for (int press = 0; press < 3; ++press) {
    EscapeDown = true;
    Window->ApplicationEvents1Idle();
    EscapeDown = false;
    Window->ApplicationEvents1Idle();
    Tick += 500;
  }
  QApplication::processEvents();
  EXPECT_TRUE(Window->isVisible());
  // The last press was at Tick - 500, since the loop added 500 after it.
  EXPECT_EQ(Window->State().FLastEscPress, Tick - 500);
  // A single Esc in the window does nothing either.
  QTest::keyClick(Window, Qt::Key_Escape);
  EXPECT_TRUE(Window->isVisible());
  EXPECT_TRUE(Peer.Requests(cmdBlockShop).empty());
}

TEST_F(CashierWindow, AdministratorSignsOutAndBringsTheLoginWindowBack) {
  Open();
  // The admin button hides the console, signs out, and brings the sign-in window back with its
  // first login selected. It also stops the timer and clears the client's handlers.
  QTest::mouseClick(Window->btnAdmin, Qt::LeftButton);
  EXPECT_FALSE(Window->isVisible());
  EXPECT_TRUE(Window->ShowAuth());
  EXPECT_EQ(Auth.Calls, (std::vector<std::string>{"Deauthorize tok", "ShowAgain first"}));
  EXPECT_FALSE(Window->TimerPing->isActive());
  EXPECT_FALSE(static_cast<bool>(Client.OnHandleCommand));
  EXPECT_FALSE(static_cast<bool>(Client.OnDisconnected));
  EXPECT_FALSE(static_cast<bool>(Client.OnReconnected));
}

TEST_F(CashierWindow, ClosingTheFrameSignsOutAndEndsTheProgram) {
  Open();
  // Closing signs out and closes the sign-in window instead of showing it again.
  Window->close();
  EXPECT_EQ(Auth.Calls, (std::vector<std::string>{"Deauthorize tok", "CloseAuthorization"}));
  EXPECT_FALSE(Window->TimerPing->isActive());
}

namespace {
// The authorization window in small: it owns the link (in storage the test keeps) and releases
// it before its destroyed() goes out, then scribbles over the storage so that any later write shows.
class TLinkOwner : public QWidget {
 public:
  // The client is built in place in the caller's storage, so this object alone decides when it
  // ends.
  explicit TLinkOwner(unsigned char* aStorage) : FStorage(aStorage), Client(new (aStorage) TncClientSource) {}
  ~TLinkOwner() override {
    // A client made with placement new needs an explicit destructor call.
    Client->~TncClientSource();
    std::memset(FStorage, 0xAB, sizeof(TncClientSource));
  }
  unsigned char* FStorage;
  TncClientSource* Client;
};
}  // namespace

TEST(CashierOwner, AnOpenConsoleGoesWithItsOwnerWithoutTouchingTheReleasedLink) {
  alignas(TncClientSource) unsigned char storage[sizeof(TncClientSource)];
  TRecordingAuthorize auth;
  auto* owner = new TLinkOwner(storage);
  // Parented to the owner, the console is deleted with it, and QPointer turns null when that
  // happens.
  QPointer<TfrmCashier> window = new TfrmCashier(&auth, owner);
  window->SetncClient(owner->Client);
  // The owner's destructor body releases the link before its QWidget base deletes the console, so
  // the console ends while its link pointer already points at released storage.
  delete owner;
  EXPECT_TRUE(window.isNull());
  // Every byte is still 0xAB, so the console wrote nothing into the released client.
  EXPECT_TRUE(std::all_of(storage, storage + sizeof(storage), [](unsigned char b) { return b == 0xAB; }));
  // The console also made no sign-out calls on its way out.
  EXPECT_TRUE(auth.Calls.empty());
}

// More cards than the view shows: the scroll bar's handle is at the top of its groove while the
// view shows the first cards, and at the bottom once it shows the last.
TEST_F(CashierWindow, TheCardsScrollBarHandleFollowsTheView) {
  std::vector<TAdminPlayersInfo> players;
  // Thirty players, all in session, more than the view shows at once.
  for (int i = 1; i <= 30; ++i) players.push_back(MakePlayer(i, 100 + i, "p" + std::to_string(i), i));
  Peer.AnswerPlayers(players);
  Open();
  QScrollBar* bar = Window->cxPlayerSessions->verticalScrollBar();
  ASSERT_TRUE(TScriptedPeer::PumpUntil([&] { return bar->isVisible() && bar->maximum() > 0; }));
  // Works out the handle rectangle the style would paint for the bar's current range, position and
  // page step.
  const auto handle = [bar] {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
  };
  const QRect atTop = handle();
  EXPECT_EQ(bar->value(), bar->minimum());
  EXPECT_TRUE(Window->cxPlayerSessions->viewport()->rect().intersects(
      Window->cxPlayerSessions->visualRect(Window->Model()->index(0, 0))));
  Select(29);  // the last card: the view follows the selection
  Window->cxPlayerSessions->scrollTo(Window->Model()->index(29, 0));
  ASSERT_TRUE(TScriptedPeer::PumpUntil([&] { return bar->value() == bar->maximum(); }));
  const QRect atEnd = handle();
  // The handle is above the middle at the top and below it at the end.
  EXPECT_LT(atTop.center().y(), bar->height() / 2) << atTop.top() << ".." << atTop.bottom();
  EXPECT_GT(atEnd.center().y(), bar->height() / 2) << atEnd.top() << ".." << atEnd.bottom();
  // What the eye takes for the handle: it is clearly darker than the groove it runs in.
  const QImage picture = bar->grab().toImage();
  const int x = bar->width() / 2;
  // The handle's centre must be more than 60 grey levels darker than the same column where the
  // handle sat at the top, which is now plain groove.
  const int handleGrey = qGray(picture.pixel(x, atEnd.center().y()));
  const int grooveGrey = qGray(picture.pixel(x, atTop.center().y()));
  EXPECT_LT(handleGrey + 60, grooveGrey) << "handle " << handleGrey << ", groove " << grooveGrey;
  SaveScreenshot(Window, QStringLiteral("cashier-many-cards.png"));
}

namespace {
// A screen reader names every control of the cashier window (its cards, the buttons, the state)
// and of its two dialogs.
TEST_F(CashierWindow, EveryControlAndDialogHasANameForAScreenReader) {
  Open();
  ASSERT_EQ(Window->Model()->rowCount(), 3);
  // UnnamedControls lists the controls without an accessible name, so an empty join means there
  // are none.
  EXPECT_EQ(UnnamedControls(Window).join('\n').toStdString(), "");
  // The dialogs are created without being shown and are checked directly.
  TfrmCashierDeposit deposit(Window);
  TfrmCashierWithdraw withdraw(Window);
  EXPECT_EQ(UnnamedControls(&deposit).join('\n').toStdString(), "");
  EXPECT_EQ(UnnamedControls(&withdraw).join('\n').toStdString(), "");
}
}  // namespace
