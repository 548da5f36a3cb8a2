// The TCP line under the command source: settings, events, reconnection and
// shutdown, against a scripted peer on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "LinkTestSupport.h"
#include "Tick.h"
#include "ncSources.h"

namespace {
// A tick the test moves by hand; restored when the fixture ends. It counts how often it is read,
// so a test can wait until the reader has looked at a new time and acted on it.
class TManualTick {
 public:
  TManualTick() {
    SetTickSource([this] {
      const std::uint32_t now = FNow.load();
      ++FReads;
      return now;
    });
  }
  ~TManualTick() { SetTickSource(nullptr); }
  void Set(std::uint32_t aNow) { FNow = aNow; }
  // Waits for aMore further reads: with three, one began after the call, and what the reader
  // decided on it is done by the time of the next.
  bool WaitForReads(int aMore) {
    const int until = FReads.load() + aMore;
    return WaitUntil([&] { return FReads.load() >= until; });
  }

 private:
  std::atomic<std::uint32_t> FNow{1000};
  std::atomic<int> FReads{0};
};

class LineEvents {
 public:
  void Attach(TncClientSource& aClient) {
    aClient.OnConnected = [this](void*, TncSourceLine* aLine) { Add("connected", aLine); };
    aClient.OnDisconnected = [this](void*, TncSourceLine* aLine) { Add("disconnected", aLine); };
    aClient.OnReconnected = [this](void*, TncSourceLine* aLine) { Add("reconnected", aLine); };
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> lock(FLock);
    return FNames;
  }
  std::vector<TncSourceLine*> Lines() {
    std::lock_guard<std::mutex> lock(FLock);
    return FLines;
  }
  std::size_t Count() { return Names().size(); }

 private:
  void Add(const char* aName, TncSourceLine* aLine) {
    std::lock_guard<std::mutex> lock(FLock);
    FNames.push_back(aName);
    FLines.push_back(aLine);
  }
  std::mutex FLock;
  std::vector<std::string> FNames;
  std::vector<TncSourceLine*> FLines;
};

using TNames = std::vector<std::string>;

TEST(TcpLine, SettingsHaveTheirDefaults) {
  TncClientSource source;
  EXPECT_FALSE(source.GetActive());
  EXPECT_EQ(17233, source.GetPort());
  EXPECT_EQ("LocalHost", source.GetHost());
  EXPECT_FALSE(source.GetNeedProxy());
  EXPECT_EQ("LocalHost", source.GetProxyHost());
  EXPECT_EQ(16233, source.GetProxyPort());
  EXPECT_TRUE(source.GetReconnect());
  EXPECT_EQ(1000u, source.GetReconnectInterval());
  EXPECT_FALSE(source.GetReaderUseMainThread());
  EXPECT_TRUE(source.GetNoDelay());
  EXPECT_TRUE(source.GetKeepAlive());
  EXPECT_EQ(30000u, source.GetConnectTimeout());
  EXPECT_EQ(15000u, source.GetCommandExecTimeout());
  EXPECT_EQ(cpThreadPool, source.GetCommandProcessorType());
  EXPECT_EQ(10, source.GetCommandProcessorThreads());
  EXPECT_EQ(0, source.GetCommandProcessorThreadsPerCPU());
  EXPECT_EQ(100, source.GetCommandProcessorThreadsGrowUpto());
  EXPECT_EQ(zcFastest, source.GetCompression());
  EXPECT_EQ(etNoEncryption, source.GetEncryption());
  EXPECT_TRUE(source.GetEncryptOnHashedKey());
  EXPECT_EQ(64 * 1024 * 1024, source.GetMaxMessageSize());
  EXPECT_EQ("ncClient", source.GetName());
  TncTCPClient client;
  EXPECT_EQ(16233, client.GetPort());
  EXPECT_EQ("127.0.0.1", client.DataSocket()->PeerIP());
}

TEST(TcpLine, ConnectionSettingsCannotChangeWhileTheLineIsActive) {
  TRawPeer peer;
  TncClientSource source;
  source.SetPort(peer.Port());
  source.SetActive(true);
  struct TCase {
    std::function<void()> Set;
    const char* Text;
  };
  const TCase cases[] = {
      {[&] { source.SetPort(1); }, "Cannot set port whilst the connection is active"},
      {[&] { source.SetHost("other"); }, "Cannot set host whilst the connection is active"},
      {[&] { source.SetNeedProxy(true); }, "Cannot set proxy while the connection is active"},
      {[&] { source.SetProxyHost("other"); }, "Cannot set proxy host while the connection is active"},
      {[&] { source.SetProxyPort(1); }, "Cannot set proxy port whilst the connection is active"},
  };
  for (const TCase& c : cases) {
    try {
      c.Set();
      ADD_FAILURE() << "no error for " << c.Text;
    } catch (const Exception& e) {
      EXPECT_STREQ(c.Text, e.what());
    }
  }
  EXPECT_EQ(peer.Port(), source.GetPort());
  EXPECT_EQ("LocalHost", source.GetHost());
  EXPECT_FALSE(source.GetNeedProxy());
  EXPECT_EQ("LocalHost", source.GetProxyHost());
  EXPECT_EQ(16233, source.GetProxyPort());
  source.SetReconnectInterval(5);  // the others may change at any time
  source.SetActive(false);
  source.SetPort(1);
  EXPECT_EQ(1, source.GetPort());
}

TEST(TcpLine, LocalhostInAnyCaseIsTheLoopbackAddressAndAFailedLookupRaises) {
  for (const char* name : {"localhost", "LOCALHOST", "LocalHost"}) {
    sockaddr_in a = ResolveAddress(name, 80);
    EXPECT_EQ(htonl(INADDR_LOOPBACK), a.sin_addr.s_addr) << name;
    EXPECT_EQ(htons(80), a.sin_port);
  }
  EXPECT_THROW(ResolveAddress("no-such-host.invalid", 80), TncLineException);
}

TEST(TcpLine, ARefusedConnectRaisesTheSystemErrorAndRaisesNoEvent) {
  LineEvents events;  // outlives the source, whose end raises OnDisconnected
  TncClientSource source;
  events.Attach(source);
  TRefusedPort refused;
  source.SetPort(refused.Port());
  EXPECT_THROW(source.SetActive(true), TncLineException);
  EXPECT_FALSE(source.GetActive());
  EXPECT_EQ(-1, source.Line()->Handle());
  EXPECT_EQ(0u, events.Count());
}

TEST(TcpLine, LastReceivedMovesOnEverySend) {
  TManualTick tick;
  TRawPeer peer;
  TncClientSource source;
  source.SetPort(peer.Port());
  tick.Set(1000);
  source.SetActive(true);
  EXPECT_EQ(1000u, source.Line()->LastReceived());
  tick.Set(4000);
  source.ExecCommand(1, {}, false);
  EXPECT_EQ(4000u, source.Line()->LastSent());
  EXPECT_EQ(4000u, source.Line()->LastReceived());
}

TEST(TcpLine, PeerIPShowsThePeerDuringOnDisconnectedAndLoopbackAfterIt) {
  TRawPeer peer("127.0.0.2");
  TncClientSource source;
  source.SetHost("127.0.0.2");
  source.SetPort(peer.Port());
  source.SetReconnect(false);
  std::promise<std::string> during;
  source.OnDisconnected = [&](void*, TncSourceLine* aLine) { during.set_value(aLine->PeerIP()); };
  source.SetActive(true);
  ASSERT_TRUE(peer.Accept());
  EXPECT_EQ("127.0.0.2", source.Line()->PeerIP());
  peer.CloseClient();
  EXPECT_EQ("127.0.0.2", during.get_future().get());
  ASSERT_TRUE(WaitUntil([&] { return source.Line()->PeerIP() == "127.0.0.1"; }));
}

TEST(TcpLine, TheReaderReconnectsOnlyAfterMoreThanReconnectIntervalThenRaisesReconnectedAndConnected) {
  TManualTick tick;
  TRawPeer peer;
  LineEvents events;  // outlives the source, whose end raises OnDisconnected
  TncClientSource source;
  events.Attach(source);
  source.SetPort(peer.Port());
  tick.Set(1000);
  source.SetActive(true);
  ASSERT_TRUE(peer.Accept());
  peer.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return !source.GetActive(); }));
  tick.Set(2000);  // exactly ReconnectInterval since the connect: not yet
  ASSERT_TRUE(tick.WaitForReads(3)) << "the reader no longer looks at the clock";
  EXPECT_FALSE(peer.Accept(0));
  tick.Set(2001);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(WaitUntil([&] { return events.Count() == 4; }));
  EXPECT_EQ((TNames{"connected", "disconnected", "reconnected", "connected"}), events.Names());
  for (TncSourceLine* line : events.Lines()) EXPECT_EQ(source.Line(), line);
}

TEST(TcpLine, ActiveFalseStopsReconnection) {
  TManualTick tick;
  TRawPeer peer;
  TncClientSource source;
  source.SetPort(peer.Port());
  source.SetActive(true);
  ASSERT_TRUE(peer.Accept());
  source.SetActive(false);
  tick.Set(100000);  // long past ReconnectInterval
  // While the line is down the reader clears its wake-up at the start of each pass and then decides
  // whether to reconnect: once it has cleared two wake-ups given after the change, it has decided
  // on the new time at least once.
  TncEvent& wakeup = source.Socket()->LineProcessor()->WakeupEvent;
  for (int pass = 0; pass < 2; ++pass) {
    wakeup.Set();
    ASSERT_TRUE(WaitUntil([&] { return !wakeup.IsSet(); })) << "the reader no longer makes its passes";
  }
  EXPECT_FALSE(peer.Accept(0));
  EXPECT_FALSE(source.GetActive());
}

TEST(TcpLine, AReconnectNotYetHandedToTheUiThreadRaisesNoEventAfterActiveFalse) {
  TManualTick tick;
  TTestMainThread ui;
  TRawPeer peer;
  LineEvents events;  // outlives the source, whose end raises OnDisconnected
  TncClientSource source;
  events.Attach(source);
  source.SetPort(peer.Port());
  source.SetReconnectInterval(0);
  source.SetReaderUseMainThread(true);
  source.SetCommandProcessorType(cpReaderContextOnly);
  source.SetMainThreadInvoker(&ui);
  ui.Call([&] { source.SetActive(true); });
  ASSERT_TRUE(peer.Accept());
  peer.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return events.Count() == 2; }));  // the loss, seen on the UI thread
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ui.Post([released] { released.wait(); });  // the UI thread is busy
  tick.Set(5000);                            // the reconnect is due
  ASSERT_TRUE(peer.Accept());                // the reader has reconnected; its events wait for the UI thread
  source.SetActive(false);
  release.set_value();
  ui.Call([] {});
  // The new connection is cancelled or goes down again: it is never announced.
  const TNames names = events.Names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ((TNames{"connected", "disconnected"}), TNames(names.begin(), names.begin() + 2));
  for (std::size_t i = 2; i < names.size(); ++i) EXPECT_EQ("disconnected", names[i]);
}

TEST(TcpLine, AConnectByASenderAfterALossRestoresTheSessionBeforeTheCommandGoesOut) {
  TRawPeer peer;
  LineEvents events;  // outlives the source, whose end raises OnDisconnected
  TncClientSource source;
  events.Attach(source);
  source.SetPort(peer.Port());
  source.SetCompression(zcNone);
  source.SetReconnect(false);
  source.ExecCommand(1, {}, false);  // the first connect: only OnConnected
  ASSERT_TRUE(peer.Accept());
  peer.ReadFrame();
  EXPECT_EQ((TNames{"connected"}), events.Names());
  peer.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return !source.GetActive(); }));
  source.OnReconnected = [&](void*, TncSourceLine*) { source.ExecCommand(99, {}, false); };  // restore the session
  source.ExecCommand(2, {}, false);
  ASSERT_TRUE(peer.Accept());
  TncCommand first, second;
  TBytes frame = peer.ReadFrame();
  first.FromBytes(TBytes(frame.begin() + 8, frame.end()));
  frame = peer.ReadFrame();
  second.FromBytes(TBytes(frame.begin() + 8, frame.end()));
  EXPECT_EQ(99, first.Cmd);
  EXPECT_EQ(2, second.Cmd);
}

TEST(TcpLine, AnOnDisconnectedHandlerMayReadTheSourceWhileItIsDestroyed) {
  TRawPeer peer;
  auto source = std::make_unique<TncClientSource>();
  TncClientSource* raw = source.get();
  std::vector<std::string> seen;
  source->OnDisconnected = [&](void*, TncSourceLine*) {
    seen.push_back(std::string(raw->GetActive() ? "active " : "inactive ") + raw->GetHost() + " " +
                   std::to_string(raw->UndecodableCount()));
  };
  source->SetPort(peer.Port());
  source->SetActive(true);
  ASSERT_TRUE(peer.Accept());
  source.reset();
  EXPECT_EQ(std::vector<std::string>{"inactive LocalHost 0"}, seen);
}

TEST(TcpLine, DestroyingTheClientOnTheUiThreadWhileItsReaderWaitsForAHandOverEndsCleanly) {
  TTestMainThread ui;
  TRawPeer peer;
  auto source = std::make_unique<TncClientSource>();
  source->SetPort(peer.Port());
  source->SetReaderUseMainThread(true);
  source->SetCommandProcessorType(cpReaderContextOnly);
  source->SetMainThreadInvoker(&ui);
  ui.Call([&] { source->SetActive(true); });
  ASSERT_TRUE(peer.Accept());
  ui.Call([&] {
    peer.Write({0x00});  // the reader sees data and hands the read to this (busy) thread
    ASSERT_TRUE(ui.WaitForQueuedJob());
    source.reset();
  });
  ui.Call([] {});  // the cancelled hand-over has run as a no-op
  SUCCEED();
}
}  // namespace
