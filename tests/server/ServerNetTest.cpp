// The network side's pure parts: which object a push is about, how a line's queue
// coalesces pushes, sign-in throttling, the PROXY header, turns and the memory budget.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "Commands.h"
#include "Records.h"
#include "Serializer.h"
#include "ncFrameReceiver.h"
#include "server/common/ServerOptions.h"
#include "server/handlers/SignInThrottle.h"
#include "server/net/MemoryBudget.h"
#include "server/net/ProxyHeader.h"
#include "server/net/RoundRobinQueue.h"
#include "server/net/ServerFrameCodec.h"
#include "server/net/ServerLine.h"
#include "server/net/WorkerPool.h"
#include "server/store/SqlDatabase.h"

// A newer push replaces a queued one only when both are about the same object: the key
// must be the object's number as the records carry it.
TEST(ServerLinePushObject, EveryPushedRecordIsKeyedByItsObject) {
  TAdminPlayersInfo player;
  player.AccountID = 7;
  player.PlayerID = 42;
  TBalanceInfo balance;
  balance.ID = 5;
  TAdminShopsInfo shop;
  shop.ShopID = 3;
  shop.Name = "Central Hall";
  TAdminManagersInfo manager;
  manager.ManagerID = 9;
  struct TCase {
    std::int32_t Cmd;
    TBytes Data;
    std::int64_t Object;
  } cases[] = {
      {cmdPushPlayerInfo, TSerializer::ToBytes(player), 42},
      {cmdPushPlayerBalance, TSerializer::ToBytes(balance), 5},
      {cmdPushShopInfo, TSerializer::ToBytes(shop), 3},
      {cmdPushShopBalance, TSerializer::ToBytes(balance), 5},
      {cmdPushManagerInfo, TSerializer::ToBytes(manager), 9},
      {cmdPushPlayerInfo, TBytes{1, 2, 3}, -1},  // too short to name its object
      {cmdPing, TSerializer::ToBytes(balance), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(TServerLine::PushObject(c.Cmd, c.Data), c.Object) << c.Cmd;
}

namespace {
class TNoRequests : public IServerLineHandler {
 public:
  void LineOpened(std::uint64_t, const std::string&) override {}
  void LineClosed(std::uint64_t) override {}
  TClock::time_point NotBefore(TServerRequest&) override { return TClock::now(); }
  TBytes Handle(TServerRequest&) override { return {}; }
};
}  // namespace

// Pushes queued while the first is being written: a newer push of the same command about
// the same object replaces the queued one and goes to the back; another command about the
// same object (a balance beside an info) never replaces it.
TEST(ServerLineQueue, ANewerPushReplacesTheQueuedOneOfItsObjectAndGoesToTheBack) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  asio::ip::tcp::socket console(io);
  console.connect(acceptor.local_endpoint());
  asio::ip::tcp::socket served = acceptor.accept();
  TWorkerPool workers(1);
  TNoRequests handler;
  TServerLimits limits;
  TServerFrameCodec codec("key", 1 << 20);
  TMemoryBudget budget(limits.MemoryBudget);
  TServerLineContext context{io,
                             workers,
                             workers,
                             handler,
                             limits,
                             codec,
                             [] { return 1; },
                             [](std::uint64_t) {},
                             budget,
                             [](std::uint64_t, const std::string&, const std::string&) { return true; },
                             [](std::uint64_t) {}};
  auto line = std::make_shared<TServerLine>(context, std::move(served), 1, "test", "127.0.0.1", false);

  auto shop = [&](std::int32_t aID, double aIn) {
    TAdminShopsInfo s;
    s.ShopID = aID;
    s.BalanceIn = aIn;
    TncCommand c;
    c.Cmd = cmdPushShopInfo;
    c.Data = TSerializer::ToBytes(s);
    return std::make_shared<const TBytes>(codec.Encode(c));
  };
  auto balance = [&](std::int32_t aID, double aValue) {
    TncCommand c;
    c.Cmd = cmdPushShopBalance;
    c.Data = TSerializer::ToBytes(TBalanceInfo{aID, aValue});
    return std::make_shared<const TBytes>(codec.Encode(c));
  };
  line->Push(cmdPushShopInfo, 1, shop(1, 10));
  io.run_one();                                 // its write starts: being written while the others are queued
  line->Push(cmdPushShopInfo, 1, shop(1, 20));  // replaced below
  line->Push(cmdPushShopInfo, 2, shop(2, 5));
  line->Push(cmdPushShopBalance, 1, balance(1, 7));
  line->Push(cmdPushShopInfo, 1, shop(1, 30));
  line->Push(cmdPushShopInfo, -1, shop(3, 1));  // about no object: never replaced
  line->Push(cmdPushShopInfo, -1, shop(3, 2));
  // More than one write takes at once: they follow whole and in order.
  for (int i = 3; i < 40; ++i) line->Push(cmdPushShopInfo, -1, shop(3, i));

  std::vector<std::pair<std::int32_t, double>> got;  // (command, value) in arrival order
  TncFrameReceiver receiver(1 << 20);
  std::deque<TBytes> frames;
  console.non_blocking(true);
  std::vector<std::uint8_t> buf(65536);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (frames.size() < 43 && std::chrono::steady_clock::now() < end) {
    io.run_for(std::chrono::milliseconds(10));
    std::error_code error;
    const std::size_t n = console.read_some(asio::buffer(buf), error);
    if (!error) receiver.Feed(buf.data(), n, frames);
  }
  for (const auto& body : frames) {
    const TncCommand c = codec.Decode(body);
    if (c.Cmd == cmdPushShopInfo) got.emplace_back(c.Cmd, TSerializer::FromBytes<TAdminShopsInfo>(c.Data).BalanceIn);
    if (c.Cmd == cmdPushShopBalance) got.emplace_back(c.Cmd, TSerializer::FromBytes<TBalanceInfo>(c.Data).Balance);
  }
  std::vector<std::pair<std::int32_t, double>> expected = {{cmdPushShopInfo, 10},   {cmdPushShopInfo, 5},
                                                           {cmdPushShopBalance, 7}, {cmdPushShopInfo, 30},
                                                           {cmdPushShopInfo, 1},    {cmdPushShopInfo, 2}};
  for (int i = 3; i < 40; ++i) expected.emplace_back(cmdPushShopInfo, i);
  EXPECT_EQ(got, expected);
  line->Close();
  io.run_for(std::chrono::milliseconds(10));
  workers.Stop();
}

// K lines guessing one account at once get the turns one line would: the free attempts,
// then one check per delay step, and nothing past the longest delay is held.
TEST(SignInThrottle, ParallelAttemptsTakeTurnsOneDelayStepApart) {
  using namespace std::chrono;
  TSignInThrottle throttle(5, seconds(30));
  const auto t0 = TSignInThrottle::TClock::now();
  const seconds expected[] = {seconds(0), seconds(0), seconds(0), seconds(0), seconds(0),
                              seconds(0), seconds(1), seconds(3), seconds(7), seconds(15)};
  int i = 0;
  for (const auto& turn : expected) {
    // Every attempt from another address: the account's turns hold whatever the addresses.
    EXPECT_EQ(throttle.Reserve("manager", "10.0.0." + std::to_string(i), t0), t0 + turn) << "attempt " << i + 1;
    ++i;
  }
  EXPECT_EQ(throttle.Reserve("manager", "10.0.1.1", t0), TSignInThrottle::TClock::time_point::max())
      << "a turn more than the longest delay ahead is refused unchecked";
  EXPECT_EQ(throttle.Reserve("cashier", "10.0.1.1", t0), t0) << "another account is not slowed";
  EXPECT_EQ(throttle.Reserve("manager", "10.0.1.1", t0 + seconds(16)), t0 + seconds(31)) << "the next turn";
  throttle.Succeeded("manager", "10.0.1.1", t0 + seconds(31));
  EXPECT_EQ(throttle.Reserve("manager", "10.0.2.2", t0 + seconds(32)), t0 + seconds(32)) << "a success clears it";
  EXPECT_EQ(throttle.Reserve("manager", "10.0.2.2", t0 + hours(1)), t0 + hours(1));
}

// One address trying many names is slowed too (after more free attempts than an account);
// the owner signing in from an address known to the account waits for neither.
TEST(SignInThrottle, AnAddressIsSlowedAcrossNamesAndTheOwnersKnownAddressIsNot) {
  using namespace std::chrono;
  TSignInThrottle throttle(5, seconds(30));
  const auto t0 = TSignInThrottle::TClock::now();
  throttle.Succeeded("manager", "192.168.1.10", t0 - hours(1));  // the owner's till
  const int free = 5 * TSignInThrottle::cAddressFreeFactor;
  for (int i = 0; i < free + 1; ++i) EXPECT_EQ(throttle.Reserve("name" + std::to_string(i), "10.9.9.9", t0), t0);
  EXPECT_EQ(throttle.Reserve("other", "10.9.9.9", t0), t0 + seconds(1)) << "the address's next turn";
  for (int i = 0; i < 20; ++i) throttle.Reserve("manager", "10.8.0." + std::to_string(i), t0);
  EXPECT_EQ(throttle.Reserve("manager", "10.8.1.1", t0), TSignInThrottle::TClock::time_point::max());
  EXPECT_EQ(throttle.Reserve("manager", "192.168.1.10", t0), t0) << "the owner is not behind the attacker";
}

// Sixty tills behind one address sign in one after another, each for the first time: a success
// is not a failure, so none waits; the address's failures still count afterwards.
TEST(SignInThrottle, ManyFirstSignInsFromOneAddressDoNotWait) {
  using namespace std::chrono;
  TSignInThrottle throttle(5, seconds(30));
  const auto t0 = TSignInThrottle::TClock::now();
  for (int i = 0; i < 60; ++i) {
    const std::string login = "till" + std::to_string(i);
    ASSERT_EQ(throttle.Reserve(login, "203.0.113.5", t0), t0) << login;
    throttle.Succeeded(login, "203.0.113.5", t0);
  }
  const int free = 5 * TSignInThrottle::cAddressFreeFactor;
  for (int i = 0; i < free + 1; ++i) {  // as from a fresh address: the free attempts, and one more at once
    const std::string name = "guess" + std::to_string(i);
    EXPECT_EQ(throttle.Reserve(name, "203.0.113.5", t0), t0);
    throttle.Failed(name, "203.0.113.5", t0);
  }
  EXPECT_GT(throttle.Reserve("guess", "203.0.113.5", t0), t0) << "the failures are the address's own";
}

// Failures are kept as digests in a bounded table: fresh names never grow it past its
// bound, a name over the longest is refused before anything is kept, and what saw no
// attempt for the expiry is forgotten.
TEST(SignInThrottle, KeepsABoundedTableOfDigestsThatExpire) {
  using namespace std::chrono;
  TSignInThrottle throttle(0, seconds(30), 100, minutes(15));
  const auto t0 = TSignInThrottle::TClock::now();
  for (int i = 0; i < 1000; ++i) {
    const std::string name = std::string(100, 'x') + std::to_string(i);
    throttle.Reserve(name, "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250), t0);
    throttle.Failed(name, "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250), t0);
  }
  EXPECT_LE(throttle.Entries(), 100u);
  const std::size_t before = throttle.Entries();
  EXPECT_EQ(throttle.Reserve(std::string(TSignInThrottle::cMaxLoginName + 1, 'n'), "", t0),
            TSignInThrottle::TClock::time_point::max());
  EXPECT_EQ(throttle.Entries(), before) << "nothing kept of a name over the longest";
  for (int i = 0; i < 3; ++i) throttle.Reserve("manager", "", t0);
  EXPECT_GT(throttle.Reserve("manager", "", t0), t0);
  EXPECT_EQ(throttle.Reserve("manager", "", t0 + minutes(20)), t0 + minutes(20)) << "expired";
}

// The PROXY v2 header a trusted front sends: the client's address, or none (LOCAL, no
// header at all), and what is refused.
TEST(ProxyHeader, ReadsTheClientAddressOrTellsWhyNot) {
  const TBytes signature = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
  auto header = [&](std::uint8_t aVersionCommand, std::uint8_t aFamily, TBytes aBlock) {
    TBytes h = signature;
    h.push_back(aVersionCommand);
    h.push_back(aFamily);
    h.push_back(static_cast<std::uint8_t>(aBlock.size() >> 8));
    h.push_back(static_cast<std::uint8_t>(aBlock.size()));
    h.insert(h.end(), aBlock.begin(), aBlock.end());
    return h;
  };
  TBytes v4 = {203, 0, 113, 7, 10, 0, 0, 1, 0x30, 0x39, 0x43, 0x31};
  TBytes v6(36, 0);
  v6[0] = 0xfc;
  v6[15] = 0x2a;
  TBytes withTlv = v4;
  withTlv.insert(withTlv.end(), {0x04, 0x00, 0x01, 0x00});  // a NOOP extension
  const TBytes frame = {0xFF, 0xFF, 0xFF, 0x3F, 1, 0, 0, 0};
  const TBytes full = header(0x21, 0x11, v4);
  struct TCase {
    const char* Name;
    TBytes Bytes;
    TProxyHeader::TState State;
    std::size_t Size;
    std::string Address;
  } cases[] = {
      {"IPv4 client", header(0x21, 0x11, v4), TProxyHeader::phDone, 28, "203.0.113.7"},
      {"IPv6 client (a tor circuit)", header(0x21, 0x21, v6), TProxyHeader::phDone, 52, "fc00::2a"},
      {"extensions are skipped", header(0x21, 0x11, withTlv), TProxyHeader::phDone, 32, "203.0.113.7"},
      {"LOCAL: the front's own check", header(0x20, 0x00, {}), TProxyHeader::phDone, 16, ""},
      {"half a header", TBytes(signature.begin(), signature.begin() + 7), TProxyHeader::phNeedMore, 0, ""},
      {"address block still coming", TBytes(full.begin(), full.begin() + 20), TProxyHeader::phNeedMore, 0, ""},
      {"a console's frame: no header", frame, TProxyHeader::phNone, 0, ""},
      {"version 1", header(0x11, 0x11, v4), TProxyHeader::phBad, 0, ""},
      {"an unknown command", header(0x22, 0x11, v4), TProxyHeader::phBad, 0, ""},
      {"a short IPv4 block", header(0x21, 0x11, TBytes(8, 0)), TProxyHeader::phBad, 0, ""},
      {"over the longest header", header(0x21, 0x11, TBytes(2000, 0)), TProxyHeader::phBad, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TProxyHeader h = ReadProxyHeader(c.Bytes.data(), c.Bytes.size());
    EXPECT_EQ(h.State, c.State);
    if (c.State != TProxyHeader::phDone) continue;
    EXPECT_EQ(h.Size, c.Size);
    EXPECT_EQ(h.Address, c.Address);
  }
}

// One group with many items waiting gets one turn a round, as a group with one does.
TEST(RoundRobinQueue, AGroupWithManyItemsGetsOneTurnARound) {
  TRoundRobinQueue<int> queue;
  for (int i = 0; i < 1000; ++i) queue.Push("flood", i);
  queue.Push("console", -1);
  queue.Push("flood", 1000);
  std::vector<int> first;
  int item = 0;
  for (int i = 0; i < 3 && queue.Pop(item); ++i) first.push_back(item);
  EXPECT_EQ(first, (std::vector<int>{0, -1, 1})) << "the console's turn comes second, the flood's stay in order";
  EXPECT_EQ(queue.Size(), 999u);
}

// The budget lets one request larger than the whole budget run alone, makes others wait
// while it is spent, and wakes the waiting groups in turn as shares come back.
TEST(MemoryBudget, WaitingLinesGetTheSharesThatComeBackInTurn) {
  TMemoryBudget budget(100);
  EXPECT_TRUE(budget.Take(250)) << "alone, even over the budget";
  EXPECT_FALSE(budget.Take(1));
  std::vector<std::string> woken;
  budget.Wait("flood", [&] { woken.push_back(budget.Take(60) ? "flood" : "flood refused"); });
  budget.Wait("flood", [&] { woken.push_back(budget.Take(60) ? "flood" : "flood refused"); });
  budget.Wait("console", [&] { woken.push_back(budget.Take(10) ? "console" : "console refused"); });
  budget.Give(250);
  EXPECT_EQ(woken, (std::vector<std::string>{"flood", "console", "flood refused"}));
  EXPECT_EQ(budget.Used(), 70);
}

namespace {
class TFailingStore : public TNoRequests {
 public:
  TBytes Handle(TServerRequest&) override {
    throw ESqlError("Store db.example:5432/shop: cannot reconnect: connection refused");
  }
};
}  // namespace

// A request the store fails under: the console reads a neutral sentence, never the store's
// address or its error (those stay in the server's log).
TEST(ServerLine, StoreTroubleReachesTheConsoleAsANeutralMessage) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  asio::ip::tcp::socket console(io);
  console.connect(acceptor.local_endpoint());
  asio::ip::tcp::socket served = acceptor.accept();
  TWorkerPool workers(1);
  TFailingStore handler;
  TServerLimits limits;
  TServerFrameCodec codec("key", 1 << 20);
  TMemoryBudget budget(limits.MemoryBudget);
  TServerLineContext context{io,
                             workers,
                             workers,
                             handler,
                             limits,
                             codec,
                             [] { return 1; },
                             [](std::uint64_t) {},
                             budget,
                             [](std::uint64_t, const std::string&, const std::string&) { return true; },
                             [](std::uint64_t) {}};
  auto line = std::make_shared<TServerLine>(context, std::move(served), 1, "test", "127.0.0.1", false);
  auto busy = asio::make_work_guard(io);  // the loop waits for what the worker posts back
  line->Start();
  TncCommand request;
  request.Cmd = cmdGetShifts;
  request.RequiresResult = true;
  asio::write(console, asio::buffer(codec.Encode(request)));
  TncFrameReceiver receiver(1 << 20);
  std::deque<TBytes> frames;
  console.non_blocking(true);
  std::vector<std::uint8_t> buf(65536);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (frames.empty() && std::chrono::steady_clock::now() < end) {
    io.run_for(std::chrono::milliseconds(10));
    std::error_code error;
    const std::size_t n = console.read_some(asio::buffer(buf), error);
    if (!error) receiver.Feed(buf.data(), n, frames);
  }
  ASSERT_EQ(frames.size(), 1u);
  const TncCommand answer = codec.Decode(frames.front());
  EXPECT_TRUE(answer.ResultIsErrorString);
  EXPECT_EQ(std::string(answer.Data.begin(), answer.Data.end()),
            "The server cannot reach its data right now; try again in a moment.");
  line->Close();
  io.run_for(std::chrono::milliseconds(10));
  workers.Stop();
}
