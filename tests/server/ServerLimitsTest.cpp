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
#include "RawLine.h"
#include "ServerProcess.h"
#include "TestWait.h"
#include "TransactionRequest.h"
#include "ncFrameReceiver.h"
#include "ncSources.h"
#include "server/net/ServerFrameCodec.h"
#include "server/store/ServerStore.h"

namespace {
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
  TncCommand bomb;  // 8 MiB of zeros inflate from some 8 KB: a frame small enough before signing in
  bomb.Cmd = cmdPing;
  bomb.RequiresResult = true;
  bomb.Data.assign(8u << 20, 0);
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
      {"one byte over the request size before signing in", Header(16384 + 1),
       "bad frame header: a frame header announces 16385 bytes"},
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

// A line not signed in whose frame cannot be read (a console under another key) gets exactly one
// small error answer under the server's key, which such a console counts as undecipherable, and is
// closed; a signed-in line that sends the same is dropped without a word; a line under the right key
// is served as before.
TEST(ServerLimits, AnUnreadableFrameBeforeSigningInGetsOneAnswerUnderTheServersKey) {
  TServerProcess server;
  server.Start({"--demo"});
  TBytes wrongKey = Frame(cmdPing, {});
  for (std::size_t i = 8; i < wrongKey.size(); ++i) wrongKey[i] ^= 0x5A;

  TRawLine stranger(server.Port());
  ASSERT_TRUE(stranger.Send(wrongKey));
  const TBytes body = stranger.ReadFrame(10s);
  ASSERT_FALSE(body.empty()) << server.Log();
  EXPECT_LT(body.size(), 256u);
  const TncCommand answer = Decoded(body);
  EXPECT_EQ(answer.CommandType, ctResponse);
  EXPECT_TRUE(answer.ResultIsErrorString);
  EXPECT_EQ(answer.UniqueID, -1) << "names no request a console waits for";
  const TServerFrameCodec otherKey("another key", SIZE_MAX);
  EXPECT_THROW(otherKey.Decode(body), std::exception) << "a console under another key cannot read it";
  EXPECT_TRUE(stranger.ReadFrame(10s).empty()) << "one frame, then the line closes";
  EXPECT_TRUE(stranger.WaitClosed(10s));
  EXPECT_TRUE(WaitLog(server, "line dropped: decompression failed"));

  TRawLine cashier(server.Port());
  ASSERT_TRUE(cashier.Send(Frame(cmdLogin, SignIn("cashier", "cashier1"))));
  const TncCommand signedIn = ReadAnswer(cashier);
  ASSERT_EQ(signedIn.CommandType, ctResponse);
  EXPECT_FALSE(signedIn.ResultIsErrorString) << std::string(signedIn.Data.begin(), signedIn.Data.end());
  const std::size_t logged = server.Log().size();
  ASSERT_TRUE(cashier.Send(wrongKey));
  // Pushes may still come; no answer does.
  for (TBytes frame = cashier.ReadFrame(10s); !frame.empty(); frame = cashier.ReadFrame(10s))
    EXPECT_NE(Decoded(frame).CommandType, ctResponse) << "a signed-in line gets no answer to what it cannot read";
  EXPECT_TRUE(cashier.WaitClosed(10s));
  EXPECT_TRUE(WaitUntil([&] { return server.Log().find("decompression failed", logged) != std::string::npos; }));
}

// Lines that announce frames and never finish them hold no more than what they sent,
// and each is dropped once the time to complete a frame is over.
TEST(ServerLimits, UnfinishedFramesStayBoundedAndTimeOut) {
  TServerProcess server;
  server.Start({"--demo", "--limit", "frame-time=3"});
  const long rssBefore = ProcessStatusField(server.Pid(), "VmRSS");
  std::vector<std::unique_ptr<TRawLine>> lines;
  TBytes half = Header(16384);  // the largest request before signing in
  half.resize(8 + 4096, 0);     // a quarter of the announced body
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
  // Signed in, a line may send requests as large as any.
  ASSERT_TRUE(greedy.Send(Frame(cmdLogin, SignIn("cashier", "cashier1"))));
  ASSERT_EQ(ReadAnswer(greedy).CommandType, ctResponse);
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

// Outside text cannot forge the log: a login name with a line break stays on its line, escaped.
TEST(ServerLimits, ALoginNameIsEscapedInTheLog) {
  TServerProcess server;
  server.Start({"--demo"});
  TTestConsole console(server.Port());
  EXPECT_TRUE(console.Login("x\n2026-01-01T00:00:00.000Z shop-server: login of \"manager\"", "p").empty());
  ASSERT_TRUE(WaitLog(server, "for \"x\\x0A"));
  const std::string log = server.Log();
  EXPECT_NE(log.find("for \"x\\x0A2026-01-01T00:00:00.000Z shop-server: login of"), std::string::npos);
  EXPECT_EQ(log.find("\n2026-01-01T00:00:00.000Z"), std::string::npos);
}

// When lines run short the oldest line not signed in goes; with every line signed in the
// line over the limit is refused; running out of descriptors pauses accepting (logged
// once) instead of spinning; all recover when lines go.
TEST(ServerLimits, LinesOverTheLimitAreRefusedAndRunningOutOfDescriptorsDoesNotSpin) {
  {
    TServerProcess server;
    server.Start({"--demo", "--limit", "lines=5"});
    // Four consoles signed in, one line that is not: a new line takes the place of the one not signed in.
    std::vector<std::unique_ptr<TRawLine>> lines;
    for (int i = 0; i < 4; ++i) {
      lines.push_back(std::make_unique<TRawLine>(server.Port()));
      ASSERT_TRUE(lines.back()->Send(Frame(cmdLogin, SignIn("cashier", "cashier1"))));
      ASSERT_EQ(ReadAnswer(*lines.back()).CommandType, ctResponse);
    }
    TRawLine silent(server.Port());
    ASSERT_TRUE(WaitLog(server, "#5", 10s));
    TRawLine newcomer(server.Port());
    EXPECT_TRUE(silent.WaitClosed(10s));
    EXPECT_TRUE(WaitLog(server, "lines open (limit 5), the oldest not signed in goes"));
    ASSERT_TRUE(newcomer.Send(Frame(cmdLogin, SignIn("cashier", "cashier1"))));
    ASSERT_EQ(ReadAnswer(newcomer).CommandType, ctResponse) << "the new sign-in is served";
    // Five signed in: the line over the limit is refused.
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
  // Every change pushed at once (no pacing of the managers' shop pushes): what is saved here is
  // saved by the line's queue alone.
  server.Start({"--demo", "--limit", "watcher-push-ms=0"});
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
  // The newest state arrives in the end (it may follow the answer).
  auto final = [&](std::int32_t aShop) {
    auto row = std::find_if(tree.Items.begin(), tree.Items.end(), [&](const auto& r) { return r.ShopID == aShop; });
    return row == tree.Items.end() ? -1.0 : row->ShopBalanceIn;
  };
  for (TBytes body;
       (shopIn.empty() || lastIn != final(shopIn.begin()->first)) && !(body = manager.ReadFrame(10s)).empty();) {
    const TncCommand c = Decoded(body);
    if (c.Cmd != cmdPushShopInfo) continue;
    auto shop = TSerializer::FromBytes<TAdminShopsInfo>(c.Data);
    EXPECT_GE(shop.BalanceIn, lastIn) << "shop " << shop.ShopID << " went back";
    shopIn[shop.ShopID] = lastIn = shop.BalanceIn;
    ++shopPushes;
  }
  EXPECT_GT(shopPushes, 0);
  // The line fell behind: pushes waiting for it were replaced by newer ones, so it got fewer than
  // there were changes (a server that sent every push would send one per deposit).
  EXPECT_LT(shopPushes, deposits) << "no push was coalesced";
  ASSERT_EQ(shopIn.size(), 1u);
  EXPECT_DOUBLE_EQ(lastIn, final(shopIn.begin()->first));
}
