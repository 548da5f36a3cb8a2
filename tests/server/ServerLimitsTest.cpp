// What one hostile, slow or careless peer can take from the real shop-server on
// loopback: every breach drops that line with a log line, and the consoles that
// behave are served meanwhile.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "CodePage.h"
#include "Commands.h"
#include "ProcessStatus.h"
#include "ServerFrameCodec.h"
#include "ServerProcess.h"
#include "ServerStore.h"
#include "TestWait.h"
#include "TransactionRequest.h"
#include "ncFrameReceiver.h"
#include "ncSources.h"

namespace {
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A peer that writes whatever it likes and reads only when asked to.
class TRawLine {
 public:
  // aReceiveBuffer > 0 shrinks the socket's receive buffer (a peer that cannot keep up).
  explicit TRawLine(int aPort, int aReceiveBuffer = 0) {
    FHandle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (aReceiveBuffer > 0) ::setsockopt(FHandle, SOL_SOCKET, SO_RCVBUF, &aReceiveBuffer, sizeof aReceiveBuffer);
    timeval timeout{0, 200000};  // a send the server does not take returns, so a writer can stop
    ::setsockopt(FHandle, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(aPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FConnected = ::connect(FHandle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~TRawLine() { ::close(FHandle); }
  bool Connected() const { return FConnected; }
  // This end's port on 127.0.0.1.
  int LocalPort() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    return ::getsockname(FHandle, reinterpret_cast<sockaddr*>(&local), &size) == 0 ? ntohs(local.sin_port) : 0;
  }

  // Sends all of aBytes unless the server stops taking them; false then (or when the line is gone).
  bool Send(const TBytes& aBytes) {
    std::size_t sent = 0;
    while (sent < aBytes.size()) {
      const ssize_t n = ::send(FHandle, aBytes.data() + sent, aBytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The body of the next whole frame within aTimeout; empty when none came.
  TBytes ReadFrame(std::chrono::milliseconds aTimeout) {
    const auto end = TClock::now() + aTimeout;
    std::vector<std::uint8_t> buf(65536);
    while (FFrames.empty() && TClock::now() < end) {
      pollfd p{FHandle, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(FHandle, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      FReceiver.Feed(buf.data(), static_cast<std::size_t>(n), FFrames);
    }
    if (FFrames.empty()) return {};
    TBytes body = std::move(FFrames.front());
    FFrames.pop_front();
    return body;
  }

  // Reads and discards until the server closes the line; false when it is still open after aTimeout.
  bool WaitClosed(std::chrono::milliseconds aTimeout) {
    const auto end = TClock::now() + aTimeout;
    std::vector<std::uint8_t> buf(65536);
    while (TClock::now() < end) {
      pollfd p{FHandle, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(FHandle, buf.data(), buf.size(), 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  int FHandle = -1;
  bool FConnected = false;
  TncFrameReceiver FReceiver{cncDefaultMaxMessageSize};
  std::deque<TBytes> FFrames;
};

// A frame as the consoles send it.
TBytes Frame(std::int32_t aCmd, const TBytes& aData, const std::string& aHandlerName = std::string()) {
  static const TServerFrameCodec codec(Utf8ToAnsi(TServerProcess::Key()), SIZE_MAX);
  TncCommand c;
  c.Cmd = aCmd;
  c.Data = aData;
  c.RequiresResult = true;
  c.PeerComponentHandler = aHandlerName;
  c.SourceComponentHandler = "ncClient";
  return codec.Encode(c);
}

TncCommand Decoded(const TBytes& aBody) {
  static const TServerFrameCodec codec(Utf8ToAnsi(TServerProcess::Key()), SIZE_MAX);
  return codec.Decode(aBody);
}

TBytes SignIn(const std::string& aLogin, const std::string& aPassword) {
  return TSerializer::ToBytes(TAccount{aLogin, PasswordDigest(aPassword)});
}

TBytes Header(std::uint32_t aSize) {
  return {0xFF,
          0xFF,
          0xFF,
          0x3F,
          static_cast<std::uint8_t>(aSize),
          static_cast<std::uint8_t>(aSize >> 8),
          static_cast<std::uint8_t>(aSize >> 16),
          static_cast<std::uint8_t>(aSize >> 24)};
}

// Waits for aText in the server's log.
bool WaitLog(TServerProcess& aServer, const std::string& aText, std::chrono::milliseconds aTimeout = 30s) {
  return WaitUntil([&] { return aServer.Log().find(aText) != std::string::npos; }, aTimeout);
}

// A cashier console that books a deposit and must get its answer while something else goes on.
class TDepositor {
 public:
  explicit TDepositor(int aPort) : FConsole(aPort) {
    FToken = FConsole.Login("cashier", "cashier1");
    FPlayer = FConsole.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{FToken}).Items.at(0).PlayerID;
  }
  // Seconds a deposit took to be answered.
  double Deposit() {
    const auto start = TClock::now();
    const auto r = FConsole.Call<TBaseResponse>(cmdDeposit, Transaction(FToken, FPlayer, 1));
    EXPECT_EQ(r.iResponse, cResponseOk);
    return std::chrono::duration<double>(TClock::now() - start).count();
  }

 private:
  TTestConsole FConsole;
  std::string FToken;
  std::int32_t FPlayer = 0;
};

TBytes Incompressible(std::size_t aSize) {
  std::mt19937 random(7);
  TBytes text(aSize);
  for (auto& c : text) c = static_cast<std::uint8_t>('a' + random() % 26);
  return text;
}

// A copy, in this process, of the socket of process aPid whose peer is 127.0.0.1:aPeerPort
// (pidfd_getfd); -1 when there is none or it may not be taken.
int SocketOfProcess(pid_t aPid, int aPeerPort) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, aPid, 0));
  if (pidfd < 0) return -1;
  int found = -1;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(aPid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (error || target.rfind("socket:", 0) != 0) continue;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, std::stoi(entry.path().filename()), 0));
    if (fd < 0) continue;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == aPeerPort) {
      found = fd;
      break;
    }
    ::close(fd);
  }
  ::close(pidfd);
  return found;
}

int IntOption(int aFd, int aLevel, int aName) {
  int value = -1;
  socklen_t size = sizeof value;
  return ::getsockopt(aFd, aLevel, aName, &value, &size) == 0 ? value : -1;
}
}  // namespace

// Both ends of a console's line have the system probe an idle peer: a console behind a dropped
// NAT entry or a cut cable is found out and its line closed, on either side.
TEST(ServerLines, BothEndsOfALineHaveTCPKeepAliveOn) {
  TServerProcess server;
  server.Start({"--demo", "--limit", "keep-alive=37"});
  TTestConsole console(server.Port());
  ASSERT_FALSE(console.Login("cashier", "cashier1").empty());
  const int consoleSide = console.SocketHandle();
  ASSERT_GE(consoleSide, 0);
  EXPECT_EQ(IntOption(consoleSide, SOL_SOCKET, SO_KEEPALIVE), 1) << "the console's end";

  sockaddr_in local{};
  socklen_t size = sizeof local;
  ASSERT_EQ(::getsockname(consoleSide, reinterpret_cast<sockaddr*>(&local), &size), 0);
  const int serverSide = SocketOfProcess(server.Pid(), ntohs(local.sin_port));
  ASSERT_GE(serverSide, 0) << "cannot take the server's end of the line: " << std::strerror(errno);
  EXPECT_EQ(IntOption(serverSide, SOL_SOCKET, SO_KEEPALIVE), 1) << "the server's end";
  EXPECT_EQ(IntOption(serverSide, IPPROTO_TCP, TCP_KEEPIDLE), 37) << "the server's keep-alive limit";
  ::close(serverSide);
}

// Frames the server cannot or must not read: each drops its line with a log line naming
// the peer and why, while a cashier's deposit is answered as usual.
TEST(ServerLimits, AnUnreadableOrOversizedFrameDropsOnlyItsLine) {
  TServerProcess server;
  server.Start({"--demo"});
  TDepositor cashier(server.Port());
  TncCommand bomb;  // 64 MiB of zeros inflate from some 65 KB
  bomb.Cmd = cmdPing;
  bomb.RequiresResult = true;
  bomb.Data.assign(64u << 20, 0);
  const TBytes bombBody =
      EncryptBytes(CompressBytes(bomb.ToBytes(), zcMax), Utf8ToAnsi(TServerProcess::Key()), etTwoFish, true, false);
  TBytes bombFrame = Header(static_cast<std::uint32_t>(bombBody.size()));
  bombFrame.insert(bombFrame.end(), bombBody.begin(), bombBody.end());
  TBytes wrongKey = Frame(cmdPing, {});
  for (std::size_t i = 8; i < wrongKey.size(); ++i) wrongKey[i] ^= 0x5A;

  struct TCase {
    const char* Name;
    TBytes Bytes;
    const char* Logged;
  } cases[] = {
      {"a 64 MiB frame announced", Header(64u << 20), "bad frame header: a frame header announces 67108864 bytes"},
      {"a negative size", Header(0x80000000u), "bad frame header"},
      {"one byte over the request size", Header((1u << 20) + 1), "bad frame header"},
      {"an inflate bomb", bombFrame, "decompression failed"},
      {"a body under another key", wrongKey, "decompression failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t logged = server.Log().size();
    TRawLine line(server.Port());
    ASSERT_TRUE(line.Send(c.Bytes));
    EXPECT_LT(cashier.Deposit(), 5.0);
    EXPECT_TRUE(line.WaitClosed(10s));
    ASSERT_TRUE(WaitLog(server, c.Logged));
    const std::string log = server.Log().substr(logged);
    const auto at = log.find(c.Logged);
    ASSERT_NE(at, std::string::npos);
    const auto lineStart = log.rfind('\n', at);
    EXPECT_NE(log.substr(lineStart + 1, at - lineStart).find(" shop-server: 127.0.0.1:"), std::string::npos)
        << "the line names the peer";
  }
}

// Lines that announce frames and never finish them hold no more than what they sent,
// and each is dropped once the time to complete a frame is over.
TEST(ServerLimits, UnfinishedFramesStayBoundedAndTimeOut) {
  TServerProcess server;
  server.Start({"--demo", "--limit", "frame-time=3"});
  const long rssBefore = ProcessStatusField(server.Pid(), "VmRSS");
  std::vector<std::unique_ptr<TRawLine>> lines;
  TBytes half = Header(1u << 20);
  half.resize(8 + (1u << 18), 0);  // a quarter of the announced body
  for (int i = 0; i < 32; ++i) {
    lines.push_back(std::make_unique<TRawLine>(server.Port()));
    ASSERT_TRUE(lines.back()->Send(half));
  }
  // A line that keeps its frame alive with a byte now and then is no better off.
  TRawLine trickle(server.Port());
  ASSERT_TRUE(trickle.Send(Header(1000)));
  std::atomic<bool> stop{false};
  std::thread trickler([&] {
    while (!stop && trickle.Send({0})) std::this_thread::sleep_for(500ms);  // the peer's pace
  });
  TDepositor cashier(server.Port());
  EXPECT_LT(cashier.Deposit(), 5.0);
  const long rssHeld = ProcessStatusField(server.Pid(), "VmRSS");
  EXPECT_LT(rssHeld - rssBefore, 64 * 1024) << "kB held by 32 unfinished frames";
  for (auto& line : lines) EXPECT_TRUE(line->WaitClosed(30s));
  EXPECT_TRUE(trickle.WaitClosed(30s));
  stop = true;
  trickler.join();
  EXPECT_TRUE(WaitLog(server, "was not complete within 3 s"));
}

// A line that keeps asking and never reads its answers: the awaited answer is always
// queued whole, the line is dropped once its backlog stays over the limit, and a
// cashier is served throughout.
TEST(ServerLimits, ALineThatDoesNotReadIsDroppedOnItsBacklogWhileOthersAreServed) {
  TServerProcess server;
  server.Start({"--demo", "--limit", "backlog=1048576", "--limit", "backlog-time=2"});
  TDepositor cashier(server.Port());
  TRawLine greedy(server.Port(), 4096);
  // Each answer echoes the request's 256 KB handler name.
  const TBytes request =
      Frame(cmdPing, {}, std::string(reinterpret_cast<const char*>(Incompressible(256 << 10).data()), 256 << 10));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop && greedy.Send(request)) {
    }
  });
  for (int i = 0; i < 5; ++i) EXPECT_LT(cashier.Deposit(), 5.0);
  EXPECT_TRUE(WaitLog(server, "stayed over the limit (1048576) for 2 s"));
  stop = true;
  writer.join();
  EXPECT_TRUE(greedy.WaitClosed(10s));
  EXPECT_LT(cashier.Deposit(), 5.0);
}

// 1000 wrong guesses from other lines: the owner still signs in within the longest
// delay and another account is not slowed; a line is dropped after its tenth failure.
TEST(ServerLimits, PasswordGuessesSlowTheirAccountOnlyAndDropTheGuessingLines) {
  TServerProcess server;
  const int maxDelay = 8;
  server.Start({"--demo", "--limit", "sign-in-delay=" + std::to_string(maxDelay)});
  std::vector<std::unique_ptr<TRawLine>> guessers;
  TBytes fiveGuesses;
  for (int i = 0; i < 5; ++i) {
    const TBytes f = Frame(cmdLogin, SignIn("manager", "guess" + std::to_string(i)));
    fiveGuesses.insert(fiveGuesses.end(), f.begin(), f.end());
  }
  for (int i = 0; i < 200; ++i) {
    guessers.push_back(std::make_unique<TRawLine>(server.Port()));
    ASSERT_TRUE(guessers.back()->Send(fiveGuesses));
  }
  // The account is at its longest delay once 9 guesses failed (5 free, then 1, 2, 4, 8 s).
  const auto slowed = TClock::now() + 60s;
  auto failures = [&] {
    const std::string log = server.Log();
    int n = 0;
    for (auto at = log.find("password for \"manager\""); at != std::string::npos;
         at = log.find("password for \"manager\"", at + 1))
      ++n;
    return n;
  };
  while (failures() < 9 && TClock::now() < slowed) std::this_thread::sleep_for(50ms);
  ASSERT_GE(failures(), 9);

  TTestConsole owner(server.Port()), other(server.Port());
  auto start = TClock::now();
  EXPECT_FALSE(other.Login("cashier", "cashier1").empty());
  EXPECT_LT(TClock::now() - start, std::chrono::seconds(maxDelay)) << "another account is not slowed";
  start = TClock::now();
  EXPECT_FALSE(owner.Login("manager", "manager1").empty());
  EXPECT_LT(TClock::now() - start, std::chrono::seconds(maxDelay + 5)) << "the owner waits at most the longest delay";

  // Ten failures on one line (each for another name, so none is slowed) drop it.
  TRawLine tenFailures(server.Port());
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(tenFailures.Send(Frame(cmdLogin, SignIn("nobody" + std::to_string(i), "x"))));
  EXPECT_TRUE(tenFailures.WaitClosed(30s));
  EXPECT_TRUE(WaitLog(server, "line dropped: 10 failed sign-ins"));
}

// Outside text cannot forge or flood the log: a login name with a line break stays on
// its line, escaped, and a long one is cut.
TEST(ServerLimits, ALoginNameIsEscapedAndCutInTheLog) {
  TServerProcess server;
  server.Start({"--demo"});
  TTestConsole console(server.Port());
  EXPECT_TRUE(console.Login("x\n2026-01-01T00:00:00.000Z shop-server: login of \"manager\"", "p").empty());
  EXPECT_TRUE(console.Login(std::string(100000, 'n'), "p").empty());
  ASSERT_TRUE(WaitLog(server, "for \"nnnn"));
  const std::string log = server.Log();
  EXPECT_NE(log.find("for \"x\\x0A2026-01-01T00:00:00.000Z shop-server: login of"), std::string::npos);
  EXPECT_EQ(log.find("\n2026-01-01T00:00:00.000Z"), std::string::npos);
  EXPECT_NE(log.find(std::string(200, 'n') + "...(cut)"), std::string::npos);
  EXPECT_EQ(log.find(std::string(201, 'n')), std::string::npos);
}

// The line-count limit refuses the line over it, and running out of descriptors pauses
// accepting (logged once) instead of spinning; both recover when lines go.
TEST(ServerLimits, LinesOverTheLimitAreRefusedAndRunningOutOfDescriptorsDoesNotSpin) {
  {
    TServerProcess server;
    server.Start({"--demo", "--limit", "lines=5"});
    std::vector<std::unique_ptr<TRawLine>> lines;
    for (int i = 0; i < 5; ++i) lines.push_back(std::make_unique<TRawLine>(server.Port()));
    ASSERT_TRUE(WaitLog(server, "connected 127.0.0.1:", 10s));
    TRawLine over(server.Port());
    EXPECT_TRUE(over.WaitClosed(10s));
    EXPECT_TRUE(WaitLog(server, "line refused: 5 lines open (limit 5)"));
    lines.clear();
    ASSERT_TRUE(WaitLog(server, "disconnected"));
    TTestConsole console(server.Port());
    EXPECT_FALSE(console.Login("cashier", "cashier1").empty());
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' runtime needs descriptors of its own (it checks memory through a pipe), so a
  // server out of descriptors fails inside the runtime, not in our code.
  GTEST_SKIP() << "descriptor exhaustion is checked without sanitizers";
#endif
  {
    TServerProcess server;
    server.SetOpenFileLimit(64);
    server.Start({"--demo", "--limit", "lines=1000"});
    std::vector<std::unique_ptr<TRawLine>> lines;
    for (int i = 0; i < 80; ++i) lines.push_back(std::make_unique<TRawLine>(server.Port()));
    ASSERT_TRUE(WaitLog(server, "accepting paused: Too many open files"));
    const double before = ProcessCpuSeconds(server.Pid());
    std::this_thread::sleep_for(2s);  // a window to measure CPU in, not a wait for an event
    EXPECT_LT(ProcessCpuSeconds(server.Pid()) - before, 0.5) << "CPU seconds spent in 2 s with descriptors exhausted";
    lines.clear();
    TTestConsole console(server.Port());
    EXPECT_FALSE(console.Login("cashier", "cashier1").empty());
    const std::string log = server.Log();
    const auto first = log.find("accepting paused");
    EXPECT_EQ(log.find("accepting paused", first + 1), std::string::npos) << "logged once";
  }
}

// A line that says nothing is dropped after the idle time of its state: before signing in
// and, shorter, once signed in.
TEST(ServerLimits, ASilentLineIsDroppedAfterItsIdleTime) {
  TServerProcess server;
  server.Start({"--demo", "--limit", "idle-before-sign-in=2", "--limit", "idle=1"});
  TRawLine anonymous(server.Port()), signedIn(server.Port());
  ASSERT_TRUE(signedIn.Send(Frame(cmdLogin, SignIn("cashier", "cashier1"))));
  EXPECT_TRUE(signedIn.WaitClosed(30s));
  EXPECT_TRUE(anonymous.WaitClosed(30s));
  EXPECT_TRUE(WaitLog(server, "line dropped: idle for 1 s"));
  EXPECT_TRUE(WaitLog(server, "line dropped: idle for 2 s before signing in"));
}

// A push that goes to many lines is built once: each line gets the very same frame.
TEST(ServerPushes, EveryLineOfAShopGetsTheSameFrameOfAPush) {
  TServerProcess server;
  server.Start();
  TRawLine first(server.Port()), second(server.Port());
  for (TRawLine* line : {&first, &second}) ASSERT_TRUE(line->Send(Frame(cmdLogin, SignIn("cashier", "cashier1"))));
  TDepositor cashier(server.Port());
  cashier.Deposit();
  // The player's balance is pushed only by the deposit.
  auto balancePush = [](TRawLine& aLine) {
    for (TBytes body = aLine.ReadFrame(10s); !body.empty(); body = aLine.ReadFrame(10s))
      if (Decoded(body).Cmd == cmdPushPlayerBalance) return body;
    return TBytes();
  };
  const TBytes a = balancePush(first), b = balancePush(second);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b);
}

// A manager line that falls behind (it reads nothing while the deposits run, into a small
// buffer): queued pushes are replaced by newer ones of the same object, so it gets fewer pushes
// than there were changes, and no object's state ever goes back.
TEST(ServerPushes, ALineThatFallsBehindNeverSeesAnOlderStateAfterANewerOne) {
  TServerProcess server;
  server.Start();
  TRawLine manager(server.Port(), 4096);
  ASSERT_TRUE(manager.Send(Frame(cmdLogin, SignIn("manager", "manager1"))));
  const TncCommand signedIn = Decoded(manager.ReadFrame(10s));
  ASSERT_EQ(signedIn.CommandType, ctResponse);
  const std::string token = TSerializer::FromBytes<TConnectionSecurity>(signedIn.Data).sSecurityToken;
  // The server's end gets a small send buffer too (on loopback the system would otherwise give it
  // megabytes, more than all the pushes below): the line truly falls behind.
  const int serverEnd = SocketOfProcess(server.Pid(), manager.LocalPort());
  ASSERT_GE(serverEnd, 0) << "cannot take the server's end of the line: " << std::strerror(errno);
  const int small = 4096;
  ASSERT_EQ(::setsockopt(serverEnd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ::close(serverEnd);
  TDepositor cashier(server.Port());
  const int deposits = 150;
  for (int i = 0; i < deposits; ++i) cashier.Deposit();
  std::map<std::int32_t, double> shopIn, managerTotal;
  int shopPushes = 0;
  double lastIn = 0;
  ASSERT_TRUE(manager.Send(Frame(cmdGetManagerTree, TSerializer::ToBytes(TConnectionSecurity{token}))));
  TAdminManagerTree tree;
  for (TBytes body = manager.ReadFrame(10s); !body.empty(); body = manager.ReadFrame(10s)) {
    const TncCommand c = Decoded(body);
    if (c.CommandType == ctResponse) {
      tree = TSerializer::FromBytes<TAdminManagerTree>(c.Data);  // answered after every push queued before it
      break;
    }
    if (c.Cmd == cmdPushShopInfo) {
      auto shop = TSerializer::FromBytes<TAdminShopsInfo>(c.Data);
      if (shopIn.count(shop.ShopID))
        EXPECT_GE(shop.BalanceIn, shopIn[shop.ShopID]) << "shop " << shop.ShopID << " went back";
      shopIn[shop.ShopID] = lastIn = shop.BalanceIn;
      ++shopPushes;
    } else if (c.Cmd == cmdPushManagerInfo) {
      auto m = TSerializer::FromBytes<TAdminManagersInfo>(c.Data);
      if (managerTotal.count(m.ManagerID))
        EXPECT_GE(m.Balance, managerTotal[m.ManagerID]) << "manager " << m.ManagerID << " went back";
      managerTotal[m.ManagerID] = m.Balance;
    }
  }
  EXPECT_GT(shopPushes, 0);
  // The line fell behind: pushes waiting for it were replaced by newer ones, so it got fewer than
  // there were changes (a server that sent every push would send one per deposit).
  EXPECT_LT(shopPushes, deposits) << "no push was coalesced";
  // The newest state arrives in the end.
  ASSERT_EQ(shopIn.size(), 1u);
  auto row = std::find_if(tree.Items.begin(), tree.Items.end(),
                          [&](const auto& r) { return r.ShopID == shopIn.begin()->first; });
  ASSERT_NE(row, tree.Items.end());
  EXPECT_DOUBLE_EQ(lastIn, row->ShopBalanceIn);
}
