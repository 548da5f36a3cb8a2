// The operator's tools as a cashier meets them: the real cashier window (offscreen) against the real
// shop-server. Ending the cashier's sessions brings the sign-in back; a key change keeps the cashier
// working on the old key until the old key is dropped.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>

#include <fstream>
#include <iterator>

#include "CodePage.h"
#include "Commands.h"
#include "ConsoleLink.h"
#include "JourneyStep.h"
#include "ModalDialogs.h"
#include "NoAuthorize.h"
#include "Platform.h"
#include "PlayerSessionsModel.h"
#include "QtMainThreadInvoker.h"
#include "Records.h"
#include "Serializer.h"
#include "ServeEvents.h"
#include "ServerProcess.h"
#include "frmCashier.h"
#include "ncSources.h"
#include "server/store/ServerStore.h"

namespace {

// Records what the cashier window asks of the authorization window.
class TRecordingHost : public IAuthorizeHost {
 public:
  // Each override appends its own name and ignores its argument, so Calls lists the host requests
  // in call order; the first test compares it to an exact vector, so any extra request such as
  // Deauthorize or CloseAuthorization fails it.
  void Deauthorize(const std::string&) override { Calls.push_back("Deauthorize"); }
  void ShowAgain(bool) override { Calls.push_back("ShowAgain"); }
  void CloseAuthorization() override { Calls.push_back("CloseAuthorization"); }
  std::vector<std::string> Calls;
};

// Runs the operator tool with its output sent to tool.out in the server's directory and returns
// the exit code with everything the tool wrote. The old file is removed first, so a run that
// writes nothing yields an empty string rather than the previous run's text.
std::pair<int, std::string> RunTool(const TServerProcess& aServer, const std::vector<std::string>& aArgs) {
  const std::string out = aServer.Dir() + "/tool.out";
  std::remove(out.c_str());
  const int code = TServerProcess::RunTool(aArgs, out);
  std::ifstream in(out, std::ios::binary);
  // The pair of stream iterators reads to end of file; binary mode keeps the bytes as written. A
  // missing file gives an empty string.
  return {code, std::string(std::istreambuf_iterator<char>(in), {})};
}

// The cashier window signed in as "cashier" through a link enciphered with aKey.
struct TCashierConsole {
  // Connects the way the console does, with the key converted to the ANSI code page, then signs in
  // over that link. An empty token throws, so a refused sign-in fails the construction; the
  // key-change test relies on construction throwing on the dropped key.
  TCashierConsole(int aPort, const std::string& aKey) {
    ConnectLikeTheConsole(Client, aPort, Utf8ToAnsi(aKey), Invoker, 20000);
    TAccount account;
    account.sLogin = "cashier";
    account.bPassword = PasswordDigest("cashier1");
    Token = TSerializer::FromBytes<TConnectionSecurity>(Client.ExecCommand(cmdLogin, TSerializer::ToBytes(account)))
                .sSecurityToken;
    if (Token.empty()) throw std::runtime_error("the cashier was refused");
    // The window is made only after the sign-in succeeds, bound to the recording host, and given
    // the client and token before it is shown.
    Window = std::make_unique<TfrmCashier>(&Host);
    Window->SetncClient(&Client);
    Window->SetSecurityToken(Token);
    Window->show();
  }
  // Detaches the window from the client before hiding it, then cancels the invoker and closes the
  // link.
  ~TCashierConsole() {
    Window->SetncClient(nullptr);
    Window->hide();
    Invoker.Cancel();
    Client.SetActive(false);
  }
  TQtMainThreadInvoker Invoker;
  TncClientSource Client;
  TRecordingHost Host;
  std::string Token;
  // Declared last, so it is destroyed first, before the host, client and invoker it points to.
  std::unique_ptr<TfrmCashier> Window;
};

TEST(CashierOperatorJourney, TheOperatorEndsTheCashiersSessionsAndTheWindowAsksForASignIn) {
  TServerProcess server;
  TMessageBoxRecorder boxes;
  std::unique_ptr<TCashierConsole> console;
  {
    JOURNEY_STEP("the cashier works in the demo network");
    server.Start({"--demo"});
    console = std::make_unique<TCashierConsole>(server.Port(), TServerProcess::Key());
    // Rows in the model mean the window has received the players from the server.
    ASSERT_TRUE(ServeEventsUntil([&] { return console->Window->Model()->rowCount() > 0; }));
  }
  {
    JOURNEY_STEP("the operator lists the sessions and ends the cashier's");
    auto [listCode, listed] = RunTool(server, {"sessions", "--db", server.DbFile()});
    ASSERT_EQ(listCode, 0) << listed;
    // The listing holds a tab-separated record with cashier twice, then "signed in".
    EXPECT_NE(listed.find("cashier\tcashier\tsigned in\t"), std::string::npos) << listed;
    auto [code, text] = RunTool(server, {"sessions", "--db", server.DbFile(), "--end", "cashier"});
    ASSERT_EQ(code, 0) << text;
  }
  {
    JOURNEY_STEP("the window says the session ended and hands over to the sign-in");
    // The window hides itself once it learns the session has ended; the server log is printed if
    // that takes longer than twenty seconds.
    ASSERT_TRUE(ServeEventsUntil([&] { return !console->Window->isVisible(); }, std::chrono::seconds(20)))
        << server.Log();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Last().Text, QStringLiteral("Your session has ended. Please sign in again."));
    // Only ShowAgain may be asked of the host: the window hands over to the sign-in without
    // deauthorizing or closing it.
    EXPECT_EQ(console->Host.Calls, std::vector<std::string>{"ShowAgain"});
  }
}

TEST(CashierOperatorJourney, ACashierOnTheOldKeyWorksThroughTheKeyChangeUntilTheOldKeyIsDropped) {
  TServerProcess server;
  const std::string keyFile = server.Dir() + "/link.key";
  {
    JOURNEY_STEP("the operator adds the next key beside the current one");
    // The key file holds the current key on its first line and the next key on its second. The
    // temporary stream is flushed and closed at the end of this statement, before the server reads
    // the file.
    std::ofstream(keyFile) << TServerProcess::Key() << "\nthe next key\n";
    server.Start({"--demo", "--key-file", keyFile});
  }
  {
    JOURNEY_STEP("a cashier still on the old key deposits, and sees the balance pushed");
    TCashierConsole console(server.Port(), TServerProcess::Key());
    ASSERT_TRUE(ServeEventsUntil([&] { return console.Window->Model()->rowCount() > 0; }));
    // A copy of the first card, so its starting balance survives the model's updates.
    const TPlayerCard card = console.Window->Model()->Card(0);
    TApplyTransactionData deposit;
    deposit.csConnection.sSecurityToken = console.Token;
    deposit.tdTransaction.ID = card.PlayerID;
    deposit.tdTransaction.Amount = 25;
    // The reply to the deposit is not read; the test waits instead for the new balance to be
    // pushed to the window.
    console.Client.ExecCommand(cmdDeposit, TSerializer::ToBytes(deposit));
    EXPECT_TRUE(ServeEventsUntil([&] {
      // The row is found again by player ID because the rows may be reordered. The 0.005 margin
      // absorbs rounding: a balance of 100 passes once the card shows at least 124.995.
      const int row = console.Window->Model()->Cards().IndexOf(card.PlayerID);
      return row >= 0 && console.Window->Model()->Card(row).Balance >= card.Balance + 25 - 0.005;
    })) << server.Log();
    EXPECT_NE(server.Log().find("on the retiring key"), std::string::npos) << server.Log();
  }
  {
    JOURNEY_STEP("once the old key is dropped, a console on it is not answered any more");
    // The server must exit with code 0 before the file is rewritten to hold only the next key and
    // the server is started on it.
    EXPECT_EQ(server.Terminate(), 0);
    std::ofstream(keyFile, std::ios::trunc) << "the next key\n";
    server.Start({"--key-file", keyFile});
    EXPECT_THROW(TCashierConsole(server.Port(), TServerProcess::Key()), std::exception);
    // The server drops the line from the old-key console, and its log says why.
    EXPECT_NE(server.Log().find("line dropped: decompression failed"), std::string::npos) << server.Log();
    // A console on the next key is still answered and is shown players.
    TCashierConsole moved(server.Port(), "the next key");
    EXPECT_TRUE(ServeEventsUntil([&] { return moved.Window->Model()->rowCount() > 0; }));
  }
}

}  // namespace
