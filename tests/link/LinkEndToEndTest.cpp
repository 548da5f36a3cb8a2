// The whole link between a client source and a server source over loopback,
// with zlib and Twofish on both ends, in each threading configuration.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LinkTestSupport.h"
#include "ncSources.h"
#include "tests/support/ncServerSource.h"

namespace {
// Runs a Twofish-encrypted client source against an in-process server source on a loopback port
// the server picks, once for each row of reader-thread and command-processor choices. SetUp starts
// the server with a handler that answers by command number. MakeClient builds clients aimed at the
// server's bound port that hand main-thread work to the Ui test thread. Tests call ExecCommand
// inside Ui.Call so the wait happens on that thread. The two plain tests at the end build their
// own server and clients, one for large messages and one for a push that stalls on one console.
const std::string cKey = "test link key";

// Copies the characters byte for byte with no terminator, so payload comparisons see exactly the
// text.
TBytes Bytes(const std::string& aText) { return TBytes(aText.begin(), aText.end()); }
std::string Text(const TBytes& aBytes) { return std::string(aBytes.begin(), aBytes.end()); }

// One threading configuration: whether the client's reader delivers on the UI thread, and which
// command processor each end uses; Name becomes the test's suffix.
struct TRow {
  const char* Name;
  bool ReaderUseMainThread;
  TCommandProcessorType ClientProcessor;
  TCommandProcessorType ServerProcessor;
};

class LinkEndToEnd : public ::testing::TestWithParam<TRow> {
 protected:
  // Port 0 lets the system pick a free port, which MakeClient reads back through BoundPort, so
  // SetActive must have run before any client is made.
  void SetUp() override {
    Server.SetBindAddress("127.0.0.1");
    Server.SetPort(0);
    Server.SetEncryption(etTwoFish);
    Server.SetEncryptionKey(cKey);
    Server.SetCommandProcessorType(GetParam().ServerProcessor);
    Server.OnHandleCommand = [this](void*, TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData, bool,
                                    const std::string&, const std::string&) -> TBytes {
      // Command 2 fails on purpose: the client expects the thrown text to come back as an error
      // answer raised from its ExecCommand.
      if (aCmd == 2) throw Exception("no such player");
      if (aCmd == 3) {
        // a request whose handling pushes a command back to the same console first
        TBytes answer = Server.ExecCommand(aLine, 500, Bytes("push"), true);
        return Bytes("after push:" + Text(answer));
      }
      // Every other command echoes its data with a prefix, so an empty request gives "echo:".
      return Bytes("echo:" + Text(aData));
    };
    Server.SetActive(true);
  }

  // Each client uses the row's settings and the server's key; the tests connect it either with
  // SetActive or by calling ExecCommand.
  std::unique_ptr<TncClientSource> MakeClient() {
    auto client = std::make_unique<TncClientSource>();
    client->SetHost("127.0.0.1");
    client->SetPort(Server.BoundPort());
    client->SetEncryption(etTwoFish);
    client->SetEncryptionKey(cKey);
    client->SetReaderUseMainThread(GetParam().ReaderUseMainThread);
    client->SetCommandProcessorType(GetParam().ClientProcessor);
    client->SetMainThreadInvoker(&Ui);
    return client;
  }

  // Declared before Server, so Server is destroyed first and Ui outlives it.
  TTestMainThread Ui;
  TncServerSource Server;
};

TEST_P(LinkEndToEnd, ExecCommandReturnsTheAnswerAndRaisesTheErrorText) {
  auto client = MakeClient();
  Ui.Call([&] {
    EXPECT_EQ("echo:hello", Text(client->ExecCommand(1, Bytes("hello"))));
    try {
      client->ExecCommand(2, {});
      ADD_FAILURE() << "an error answer must raise";
    } catch (const Exception& e) {
      EXPECT_STREQ("Exception error: no such player", e.what());
    }
    // A request after the error still works, so the error answer left neither a pending request
    // nor a broken line.
    EXPECT_EQ("echo:", Text(client->ExecCommand(1, {})));
  });
}

TEST_P(LinkEndToEnd, APushSentWhileHandlingARequestIsAnsweredInsideTheWait) {
  auto client = MakeClient();
  std::atomic<int> pushes{0};
  // The push arrives while ExecCommand(3) waits; the sender is the server source's name, and a
  // result is required because the server passed true.
  client->OnHandleCommand = [&](void*, TncSourceLine*, std::int32_t aCmd, const TBytes& aData, bool aRequiresResult,
                                const std::string& aSender, const std::string&) -> TBytes {
    EXPECT_EQ(500, aCmd);
    EXPECT_TRUE(aRequiresResult);
    EXPECT_EQ("ncServer", aSender);
    ++pushes;
    return Bytes("ack " + Text(aData));
  };
  Ui.Call([&] { EXPECT_EQ("after push:ack push", Text(client->ExecCommand(3, {}))); });
  // Exactly one push, since the server handler sends one per command 3.
  EXPECT_EQ(1, pushes.load());
}

TEST_P(LinkEndToEnd, ConnectAndDisconnectEventsReachTheOwner) {
  auto client = MakeClient();
  std::atomic<int> connected{0}, disconnected{0}, reconnected{0};
  std::atomic<bool> onUi{true};
  // Only rows whose reader uses the main thread must raise the events on the Ui thread; the other
  // rows may raise them on any thread.
  auto check = [&] {
    if (GetParam().ReaderUseMainThread && !Ui.IsMainThread()) onUi = false;
  };
  client->OnConnected = [&](void*, TncSourceLine*) { check(), ++connected; };
  client->OnDisconnected = [&](void*, TncSourceLine*) { check(), ++disconnected; };
  client->OnReconnected = [&](void*, TncSourceLine*) { check(), ++reconnected; };
  // 20 ms between reconnect attempts keeps the wait after the server drops the line short.
  client->SetReconnectInterval(20);
  Ui.Call([&] { client->SetActive(true); });
  ASSERT_TRUE(WaitUntil([&] { return Server.Lines().size() == 1; }));
  Server.DisconnectLine(Server.Lines()[0]);
  // A reconnect raises OnReconnected and then OnConnected again, so after one loss the counts are
  // 1 and 2, with one OnDisconnected.
  ASSERT_TRUE(WaitUntil([&] { return reconnected.load() == 1 && connected.load() == 2; }));
  EXPECT_EQ(1, disconnected.load());
  EXPECT_TRUE(onUi.load());
  Ui.Call([&] { EXPECT_EQ("echo:again", Text(client->ExecCommand(1, Bytes("again")))); });
  // Going inactive raises OnDisconnected before SetActive returns, which is why the count of 2 is
  // checked at once.
  Ui.Call([&] { client->SetActive(false); });
  EXPECT_EQ(2, disconnected.load());
}

INSTANTIATE_TEST_SUITE_P(ThreadingRows, LinkEndToEnd,
                         ::testing::Values(TRow{"UiThreadReaderContext", true, cpReaderContextOnly, cpThreadPool},
                                           TRow{"UiThreadPool", true, cpThreadPool, cpThreadPool},
                                           TRow{"ReaderThreadPool", false, cpThreadPool, cpReaderContextOnly},
                                           TRow{"ReaderThreadReaderContext", false, cpReaderContextOnly, cpThreadPool}),
                         [](const ::testing::TestParamInfo<TRow>& aInfo) { return std::string(aInfo.param.Name); });

// The server reverses each payload, so a byte lost, doubled or reordered anywhere in 3 MiB plus 17
// bytes fails the comparison; the client connects on its first ExecCommand.
TEST(ServerSource, MessagesOfSeveralMegabytesCrossInBothDirections) {
  TncServerSource server;
  server.SetBindAddress("127.0.0.1");
  server.SetPort(0);
  server.SetEncryption(etTwoFish);
  server.SetEncryptionKey(cKey);
  server.OnHandleCommand = [](void*, TncSourceLine*, std::int32_t, const TBytes& aData, bool, const std::string&,
                              const std::string&) { return TBytes(aData.rbegin(), aData.rend()); };
  server.SetActive(true);
  TncClientSource client;
  client.SetPort(server.BoundPort());
  client.SetEncryption(etTwoFish);
  client.SetEncryptionKey(cKey);
  client.SetCommandProcessorType(cpReaderContextOnly);
  TBytes big(3 * 1024 * 1024 + 17);
  std::uint32_t x = 1;
  // Each byte is the top eight bits of a linear congruential step from x = 1, so zlib on both ends
  // has to carry nearly the full size.
  for (auto& b : big) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);  // incompressible
  EXPECT_EQ(TBytes(big.rbegin(), big.rend()), client.ExecCommand(1, big));
}

// One console that never answers a push must not hold back the requests of another.
TEST(ServerSource, APushWaitingOnASilentLineDoesNotHoldBackOtherLines) {
  // The silent console's own UI thread; blocking it later keeps that client from reading anything.
  TTestMainThread silentUi;
  TncServerSource server;
  server.SetBindAddress("127.0.0.1");
  server.SetPort(0);
  // 20 s is far longer than the twenty busy requests take, so the push is still waiting, not timed
  // out, when they finish.
  server.SetCommandExecTimeout(20000);
  server.OnHandleCommand = [](void*, TncSourceLine*, std::int32_t, const TBytes& aData, bool, const std::string&,
                              const std::string&) { return aData; };
  server.SetActive(true);

  TncClientSource silent;  // its UI thread is busy: it reads nothing
  silent.SetPort(server.BoundPort());
  silent.SetReaderUseMainThread(true);
  silent.SetCommandProcessorType(cpReaderContextOnly);
  silent.SetMainThreadInvoker(&silentUi);
  silentUi.Call([&] { silent.SetActive(true); });
  ASSERT_TRUE(WaitUntil([&] { return server.Lines().size() == 1; }));
  TncSourceLine* silentLine = server.Lines()[0];
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The posted job holds the silent console's UI thread until release is set.
  silentUi.Post([released] { released.wait(); });

  std::atomic<bool> pushDone{false};
  TBytes pushAnswer;
  // The push runs on its own thread because ExecCommand with true blocks until the silent console
  // answers.
  std::thread pusher([&] {
    pushAnswer = server.ExecCommand(silentLine, 7, {9}, true);
    pushDone = true;
  });
  // Set after the push has started; the test counts on the silent console handling nothing until
  // its UI thread is free.
  silent.OnHandleCommand = [](void*, TncSourceLine*, std::int32_t, const TBytes& aData, bool, const std::string&,
                              const std::string&) { return aData; };

  TncClientSource busy;
  busy.SetPort(server.BoundPort());
  busy.SetCommandProcessorType(cpReaderContextOnly);
  // Twenty one-byte requests from a second console must each come back echoed while the push is
  // still outstanding.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(TBytes{std::uint8_t(i)}, busy.ExecCommand(1, {std::uint8_t(i)}));
  EXPECT_FALSE(pushDone.load()) << "the push to the silent console ended before its console could answer";
  release.set_value();  // the silent console's UI thread becomes free and answers
  pusher.join();
  EXPECT_EQ(TBytes{9}, pushAnswer);
}

}  // namespace
