// The network side's pure parts: which object a push is about, and sign-in throttling.
#include <gtest/gtest.h>

#include "Commands.h"
#include "Records.h"
#include "Serializer.h"
#include "ServerLine.h"
#include "SignInThrottle.h"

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
