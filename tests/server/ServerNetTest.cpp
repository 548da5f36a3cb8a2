// The network side's pure parts: which object a push is about, how a line's queue
// coalesces pushes, and sign-in throttling.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "Commands.h"
#include "Records.h"
#include "Serializer.h"
#include "ServerFrameCodec.h"
#include "ServerLine.h"
#include "ServerOptions.h"
#include "SignInThrottle.h"
#include "WorkerPool.h"
#include "ncFrameReceiver.h"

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
  TClock::time_point NotBefore(const TServerRequest&) override { return TClock::now(); }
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
  TServerLineContext context{io, workers, handler, limits, codec, [] { return 1; }, [](std::uint64_t) {}};
  auto line = std::make_shared<TServerLine>(context, std::move(served), 1, "test");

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

TEST(SignInThrottle, FreeFailuresThenADoublingDelayUpToTheLongest) {
  using namespace std::chrono;
  TSignInThrottle throttle(5, seconds(30));
  const auto t0 = TSignInThrottle::TClock::now();
  // Failures so far -> the wait after the last one.
  const std::pair<int, seconds> expected[] = {{1, seconds(0)},   {5, seconds(0)},   {6, seconds(1)},
                                              {7, seconds(2)},   {8, seconds(4)},   {9, seconds(8)},
                                              {10, seconds(16)}, {11, seconds(30)}, {40, seconds(30)}};
  int failures = 0;
  for (const auto& [count, wait] : expected) {
    while (failures < count) {
      throttle.Failed("manager", t0);
      ++failures;
    }
    EXPECT_EQ(throttle.NotBefore("manager", t0), t0 + wait) << count << " failures";
  }
  EXPECT_EQ(throttle.NotBefore("cashier", t0), t0) << "another account is not slowed";
  EXPECT_EQ(throttle.NotBefore("manager", t0 + seconds(31)), t0 + seconds(31)) << "the wait is over";
  throttle.Succeeded("manager");
  EXPECT_EQ(throttle.NotBefore("manager", t0), t0) << "a success clears the account";
}

TEST(SignInThrottle, KeepsABoundedNumberOfAccounts) {
  using namespace std::chrono;
  TSignInThrottle throttle(0, seconds(30), 3);
  const auto t0 = TSignInThrottle::TClock::now();
  for (int i = 0; i < 4; ++i) throttle.Failed("guess" + std::to_string(i), t0 + seconds(i));
  EXPECT_EQ(throttle.NotBefore("guess0", t0), t0) << "the oldest is forgotten";
  EXPECT_EQ(throttle.NotBefore("guess3", t0 + seconds(3)), t0 + seconds(4));
}
