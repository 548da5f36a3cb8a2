// Connecting through a SOCKS5 proxy: a scripted proxy for every byte and error
// text, and the whole command link through the real microsocks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "LinkTestSupport.h"
#include "ncSources.h"
#include "tests/support/ncServerSource.h"

namespace {
// Tests the client source's SOCKS5 connect. TScriptedProxy and StallAtConnect play the proxy on a
// raw peer byte by byte, so each request and each failure text can be checked. TMicrosocksProcess
// runs the microsocks binary for a full encrypted command exchange. UseProxy gives every client
// the same proxy settings, with reconnect off and a 3 s connect timeout unless a test changes
// them. Proxy scripts run on their own threads because SetActive blocks in the handshake on the
// test thread.
TBytes Bytes(const std::string& aText) { return TBytes(aText.begin(), aText.end()); }

// Plays the proxy side of one handshake; records the two requests it read.
class TScriptedProxy {
 public:
  // aGreetingReply is written in the given pieces (a pause between them);
  // aConnectReply empty: the proxy stops answering after the greeting.
  void Start(std::vector<TBytes> aGreetingReply, TBytes aConnectReply, std::size_t aRequestSize,
             bool aCloseAfterGreeting = false) {
    // The script copies its arguments and runs on a thread while SetActive blocks on the test
    // thread; Greeting and Request may be read only after Join.
    FThread = std::thread([=, this] {
      if (!Peer.Accept()) return;
      Greeting = Peer.Read(3);
      for (std::size_t i = 0; i < aGreetingReply.size(); ++i) {
        // A pause between the pieces: the client sees them in separate reads.
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Peer.Write(aGreetingReply[i]);
      }
      if (aCloseAfterGreeting) {
        Peer.CloseClient();
        return;
      }
      // With no connect reply the thread ends without closing the peer, so the client is left
      // waiting.
      if (aConnectReply.empty()) return;
      Request = Peer.Read(aRequestSize);
      Peer.Write(aConnectReply);
    });
  }
  // Joining here means a failed assertion that leaves the scope does not destroy a joinable
  // thread, which would terminate the process.
  ~TScriptedProxy() {
    if (FThread.joinable()) FThread.join();
  }
  void Join() {
    if (FThread.joinable()) FThread.join();
  }
  TRawPeer Peer;
  TBytes Greeting, Request;

 private:
  std::thread FThread;
};

// The reply every granting script sends to the CONNECT request.
const TBytes cGranted = {0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1, 0x43, 0x51};

// Reconnect is off so a failed handshake ends SetActive instead of retrying; 3000 ms bounds how
// long a stuck proxy can hold a test.
void UseProxy(TncClientSource& aSource, int aProxyPort, const std::string& aHost, int aPort) {
  aSource.SetNeedProxy(true);
  aSource.SetProxyHost("127.0.0.1");
  aSource.SetProxyPort(aProxyPort);
  aSource.SetHost(aHost);
  aSource.SetPort(aPort);
  aSource.SetReconnect(false);
  aSource.SetConnectTimeout(3000);
}

TEST(Socks5, TheRequestCarriesTheHostAsADomainNameAndTheServersPort) {
  struct TCase {
    std::string Host;
    int Port;
    TBytes Expected;
  };
  const TCase cases[] = {
      {"10.0.0.5", 17233, {0x05, 0x01, 0x00, 0x03, 0x08, '1', '0', '.', '0', '.', '0', '.', '5', 0x43, 0x51}},
      {"", 80, {0x05, 0x01, 0x00, 0x03, 0x00, 0x00, 0x50}},
      {"shop.example",
       443,
       {0x05, 0x01, 0x00, 0x03, 12, 's', 'h', 'o', 'p', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0x01, 0xBB}},
  };
  for (const TCase& c : cases) {
    TScriptedProxy proxy;
    TncClientSource source;
    std::atomic<int> connected{0};
    source.OnConnected = [&](void*, TncSourceLine*) { ++connected; };
    UseProxy(source, proxy.Peer.Port(), c.Host, c.Port);
    proxy.Start({{0x05, 0x00}}, cGranted, c.Expected.size());
    source.SetActive(true);
    // Join first, because the script thread writes Greeting and Request.
    proxy.Join();
    EXPECT_EQ((TBytes{0x05, 0x01, 0x00}), proxy.Greeting);
    EXPECT_EQ(c.Expected, proxy.Request) << c.Host;
    EXPECT_TRUE(source.GetActive());
    EXPECT_EQ(1, connected.load());
    // The line's peer is the proxy, not the server address the request named.
    EXPECT_EQ("127.0.0.1", source.Line()->PeerIP());
  }
}

TEST(Socks5, RefusedOrMalformedRepliesFailTheConnectWithTheirTexts) {
  struct TCase {
    const char* What;
    std::vector<TBytes> Greeting;
    TBytes Reply;
    const char* Text;
  };
  // The number in parentheses tells the failures apart. At the greeting, a refused method gives 1
  // and an answer split over two reads gives 0. At the connect, a short reply gives 0, a refusal
  // 1, and a bound address that is not IPv4 2.
  const TCase cases[] = {
      {"method refused", {{0x05, 0xFF}}, {}, "Cant connect to proxy (1)"},
      {"greeting answer in two pieces", {{0x05}, {0x00}}, {}, "Cant connect to proxy (0)"},
      {"short connect reply", {{0x05, 0x00}}, {0x05, 0x00, 0x00, 0x01, 0x00}, "Proxy cant resolme server name (0)"},
      {"connect refused",
       {{0x05, 0x00}},
       {0x05, 0x05, 0x00, 0x01, 0, 0, 0, 0, 0, 0},
       "Proxy cant resolme server name (1)"},
      {"bound address not IPv4",
       {{0x05, 0x00}},
       {0x05, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0, 0},
       "Proxy cant resolme server name (2)"},
  };
  for (const TCase& c : cases) {
    TScriptedProxy proxy;
    TncClientSource source;
    std::atomic<int> connected{0};
    source.OnConnected = [&](void*, TncSourceLine*) { ++connected; };
    UseProxy(source, proxy.Peer.Port(), "10.0.0.5", 17233);
    proxy.Start(c.Greeting, c.Reply, 15);
    try {
      source.SetActive(true);
      ADD_FAILURE() << c.What << ": connected";
    } catch (const EAbort&) {
      ADD_FAILURE() << c.What << ": silent abort instead of a text";
    } catch (const Exception& e) {
      EXPECT_STREQ(c.Text, e.what()) << c.What;
    }
    EXPECT_FALSE(source.GetActive()) << c.What;
    // A handle of -1 shows the failed connect left no socket open.
    EXPECT_EQ(-1, source.Line()->Handle()) << c.What;
    EXPECT_EQ(0, connected.load()) << c.What;
  }
}

TEST(Socks5, AProxyThatClosesDuringTheHandshakeGivesTheSilentAbortAfterOnDisconnected) {
  TScriptedProxy proxy;
  TncClientSource source;
  std::atomic<int> connected{0}, disconnected{0};
  source.OnConnected = [&](void*, TncSourceLine*) { ++connected; };
  source.OnDisconnected = [&](void*, TncSourceLine*) { ++disconnected; };
  UseProxy(source, proxy.Peer.Port(), "10.0.0.5", 17233);
  proxy.Start({{0x05, 0x00}}, {}, 0, true);
  // A close in mid-handshake is reported through one OnDisconnected and then EAbort, with no text
  // and no OnConnected.
  EXPECT_THROW(source.SetActive(true), EAbort);
  EXPECT_FALSE(source.GetActive());
  EXPECT_EQ(0, connected.load());
  EXPECT_EQ(1, disconnected.load());
}

TEST(Socks5, AProxyThatNeverAnswersFailsTheConnectAfterTheConnectTimeout) {
  TScriptedProxy proxy;
  TncClientSource source;
  UseProxy(source, proxy.Peer.Port(), "10.0.0.5", 17233);
  source.SetConnectTimeout(150);
  // The proxy reads the greeting and never answers, so only the 150 ms connect timeout ends
  // SetActive.
  proxy.Start({}, {}, 0);
  EXPECT_THROW(source.SetActive(true), TncLineException);
  EXPECT_FALSE(source.GetActive());
}

TEST(Socks5, AHostTheRequestCannotCarryFailsBeforeAnythingIsSent) {
  // 256 characters exceed what the one-byte length can carry, and the Cyrillic name is not ASCII;
  // both must be refused before the proxy is contacted.
  for (const std::string& host : {std::string(256, 'a'), std::string("магазин.example")}) {
    TRawPeer proxy;
    TncClientSource source;
    UseProxy(source, proxy.Port(), host, 17233);
    try {
      source.SetActive(true);
      ADD_FAILURE() << "connected";
    } catch (const Exception& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find("at most 255 ASCII characters"));
    }
    // SetActive failed in this thread: a connection it had made would be waiting to be accepted now.
    EXPECT_FALSE(proxy.Accept(0)) << "the proxy was contacted";
  }
}

TEST(Socks5, AReconnectWhoseHandshakeFailsReportsTheDisconnectOnTheUiThread) {
  TTestMainThread ui;
  TRawPeer proxy;
  std::atomic<int> disconnects{0};
  std::atomic<bool> offUi{false};
  TncClientSource source;
  UseProxy(source, proxy.Port(), "10.0.0.5", 17233);
  source.SetReconnect(true);
  source.SetReconnectInterval(0);
  source.SetReaderUseMainThread(true);
  source.SetCommandProcessorType(cpReaderContextOnly);
  source.SetMainThreadInvoker(&ui);
  source.OnDisconnected = [&](void*, TncSourceLine*) {
    if (!ui.IsMainThread()) offUi = true;
    ++disconnects;
  };
  // The first connection is granted and then closed, losing an established line; on the second,
  // only the greeting is read before the close, so the reader's reconnect fails inside the
  // handshake.
  std::thread script([&] {
    if (!proxy.Accept()) return;
    proxy.Read(3);
    proxy.Write({0x05, 0x00});
    proxy.Read(15);
    proxy.Write(cGranted);
    proxy.Read(1, 50);
    proxy.CloseClient();  // the connection is lost
    if (!proxy.Accept()) return;
    proxy.Read(3);
    proxy.CloseClient();  // the reader's reconnect fails inside the handshake
  });
  ui.Call([&] { source.SetActive(true); });
  script.join();
  // At least two disconnects, from the lost line and from the failed reconnect, and every one must
  // reach OnDisconnected on the Ui thread.
  ASSERT_TRUE(WaitUntil([&] { return disconnects.load() >= 2; }));
  // Stops further reconnect attempts before the source is destroyed.
  source.SetReconnect(false);
  EXPECT_FALSE(offUi.load());
}

// A proxy that answers the greeting and reads the CONNECT, then never answers it.
// The first connection of aGrantFirst is granted and then closed, so the reader reconnects.
void StallAtConnect(TRawPeer& aProxy, bool aGrantFirst, std::promise<void>& aStalled) {
  // Granting and then closing the first connection makes the reader, not a sender, perform the
  // stalled connect.
  if (aGrantFirst) {
    if (!aProxy.Accept()) return;
    aProxy.Read(3);
    aProxy.Write({0x05, 0x00});
    aProxy.Read(15);
    aProxy.Write(cGranted);
    aProxy.Read(1, 50);
    aProxy.CloseClient();
  }
  if (!aProxy.Accept()) return;
  aProxy.Read(3);
  aProxy.Write({0x05, 0x00});
  aProxy.Read(15);
  // Signals once the CONNECT has been read; nothing answers it, so the client waits in the
  // handshake.
  aStalled.set_value();
}

long MillisecondsOf(const std::function<void()>& aStep) {
  const auto start = std::chrono::steady_clock::now();
  aStep();
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

TEST(Socks5, ActiveFalseAndDestructionCancelAStalledHandshakeAtOnce) {
  {  // a sender's connect
    TRawPeer proxy;
    std::promise<void> stalled;
    std::thread script([&] { StallAtConnect(proxy, false, stalled); });
    TncClientSource source;
    UseProxy(source, proxy.Port(), "10.0.0.5", 17233);
    // With a 30 s timeout, an end within 200 ms can only come from the cancel.
    source.SetConnectTimeout(30000);
    // SetActive runs on another thread because it blocks in the stalled handshake.
    auto connecting = std::async(std::launch::async, [&] { source.SetActive(true); });
    ASSERT_EQ(std::future_status::ready, stalled.get_future().wait_for(std::chrono::seconds(5)));
    EXPECT_LT(MillisecondsOf([&] { source.SetActive(false); }), 200);
    ASSERT_EQ(std::future_status::ready, connecting.wait_for(std::chrono::milliseconds(200)));
    // The cancelled connect ends in EAbort.
    EXPECT_THROW(connecting.get(), EAbort);
    EXPECT_FALSE(source.GetActive());
    script.join();
  }
  {  // the reader's reconnect, then the client goes
    TRawPeer proxy;
    std::promise<void> stalled;
    std::thread script([&] { StallAtConnect(proxy, true, stalled); });
    auto source = std::make_unique<TncClientSource>();
    UseProxy(*source, proxy.Port(), "10.0.0.5", 17233);
    source->SetConnectTimeout(30000);
    source->SetReconnect(true);
    source->SetReconnectInterval(0);
    source->SetActive(true);
    ASSERT_EQ(std::future_status::ready, stalled.get_future().wait_for(std::chrono::seconds(5)));
    // Destroying the source must cut off the reader's stalled reconnect just as quickly.
    EXPECT_LT(MillisecondsOf([&] { source.reset(); }), 200);
    script.join();
  }
}

// The SOCKS5 server of the distribution. It cannot bind port 0 and report the port it got, so it
// runs on a free port and, when that port was taken meanwhile (EADDRINUSE), on another one.
class TMicrosocksProcess {
 public:
  TMicrosocksProcess() {
    FPort = StartOnFreePort([this](int aPort) { return Start(aPort); });
  }
  ~TMicrosocksProcess() { Stop(); }
  // 0: it did not start (Error() says why).
  int Port() const { return FPort; }
  const std::string& Error() const { return FError; }

 private:
  TPortStart Start(int aPort) {
    int errors[2];
    // The pipe collects the child's error output; O_CLOEXEC keeps both ends out of other programs,
    // while the dup2 copy on fd 2 survives exec.
    if (::pipe2(errors, O_CLOEXEC) != 0) return psFailed;
    FPid = ::fork();
    // In the child, stderr goes into the pipe, and exit code 127 marks a failed exec.
    if (FPid == 0) {
      ::dup2(errors[1], 2);
      const std::string port = std::to_string(aPort);
      ::execl("/usr/bin/microsocks", "microsocks", "-i", "127.0.0.1", "-p", port.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(errors[1]);
    FErrors = errors[0];  // open while it runs: it may still write there
    // Up once it answers a SOCKS5 greeting; gone when it ended (its error output says why).
    bool ended = false;
    // Polls for up to 30 s; Ended is checked first, so a process that died is reaped and never
    // taken as up.
    const bool up = WaitUntil([&] { return (ended = Ended()) || AnswersGreeting(aPort); }, std::chrono::seconds(30));
    FError = ReadAll(FErrors);
    if (up && !ended) return psStarted;
    Stop();
    // Only an address clash in its error output asks for another port.
    return FError.find("Address already in use") != std::string::npos ? psPortInUse : psFailed;
  }
  bool Ended() {
    int status;
    // WNOHANG makes this a check without waiting; once reaped, FPid is -1 so Stop neither signals
    // nor waits on it.
    if (::waitpid(FPid, &status, WNOHANG) != FPid) return false;
    FPid = -1;
    return true;
  }
  static bool AnswersGreeting(int aPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(aPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A 1 s receive timeout keeps a silent server from stalling each poll.
    const timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::uint8_t greeting[] = {0x05, 0x01, 0x00};
    std::uint8_t answer[2] = {};
    // The server counts as up when it answers a no-authentication greeting with version 5 and
    // method 0.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::send(fd, greeting, sizeof greeting, MSG_NOSIGNAL) == sizeof greeting &&
                    ::recv(fd, answer, sizeof answer, MSG_WAITALL) == sizeof answer && answer[0] == 0x05 &&
                    answer[1] == 0x00;
    ::close(fd);
    return ok;
  }
  // What the pipe holds right now (no waiting for more).
  static std::string ReadAll(int aFd) {
    std::string text;
    char buffer[512];
    pollfd p{aFd, POLLIN, 0};
    // A zero poll timeout reads only what the pipe already holds, so a running child that writes
    // nothing cannot block this.
    while (::poll(&p, 1, 0) == 1) {
      const ssize_t n = ::read(aFd, buffer, sizeof buffer);
      // read returns 0 once every write end is closed, which ends the loop.
      if (n <= 0) break;
      text.append(buffer, std::size_t(n));
    }
    return text;
  }
  // SIGTERM and then a blocking waitpid, so no child outlives the object; the pipe is closed
  // afterwards.
  void Stop() {
    if (FPid > 0) {
      ::kill(FPid, SIGTERM);
      ::waitpid(FPid, nullptr, 0);
    }
    FPid = -1;
    if (FErrors >= 0) ::close(FErrors);
    FErrors = -1;
  }

  pid_t FPid = -1;
  int FErrors = -1;
  int FPort = 0;
  std::string FError;
};

TEST(Socks5, TheCommandLinkWorksThroughMicrosocks) {
  ASSERT_EQ(::access("/usr/bin/microsocks", X_OK), 0)
      << "microsocks is not installed (Debian package microsocks; scripts/deps.sh installs it)";
  TMicrosocksProcess microsocks;
  const int proxyPort = microsocks.Port();
  ASSERT_NE(proxyPort, 0) << "microsocks did not start: " << microsocks.Error();

  TncServerSource server;
  server.SetBindAddress("127.0.0.1");
  server.SetPort(0);
  server.SetEncryption(etTwoFish);
  // Both ends need the same key; the proxy relays the encrypted bytes.
  server.SetEncryptionKey("k");
  server.OnHandleCommand = [](void*, TncSourceLine*, std::int32_t, const TBytes& aData, bool, const std::string&,
                              const std::string&) { return TBytes(aData.rbegin(), aData.rend()); };
  server.SetActive(true);

  TncClientSource client;
  UseProxy(client, proxyPort, "127.0.0.1", server.BoundPort());
  client.SetEncryption(etTwoFish);
  client.SetEncryptionKey("k");
  client.SetCommandProcessorType(cpReaderContextOnly);
  EXPECT_EQ(Bytes("cba"), client.ExecCommand(1, Bytes("abc")));
  TBytes big(300000);
  // i * 7 truncated to a byte repeats every 256 bytes, and the reversed answer checks the order
  // across all 300000 bytes.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(TBytes(big.rbegin(), big.rend()), client.ExecCommand(2, big));
  ASSERT_EQ(1u, server.Lines().size());
  // The server sees the loopback address microsocks connects from.
  EXPECT_EQ("127.0.0.1", server.Lines()[0]->PeerIP());
}
}  // namespace
