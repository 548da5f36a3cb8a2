// A manager watching a busy shop: its shop pushes are paced (fewer than the changes), never show
// an older state after a newer one, and the last change always reaches it; the cashiers of the
// shop still get every change at once.
#include <mutex>

#include "Commands.h"
#include "ServerTestFixture.h"
#include "TestWait.h"
#include "TransactionRequest.h"

namespace {
constexpr std::uint64_t cCashier = 1, cManager = 3;

// Pushes arrive from the requests and from the pacing thread at once.
class TLockedSink : public IPushSink {
 public:
  void Push(const std::vector<std::uint64_t>& aConnectionIDs, std::int32_t aCmd, const TBytes& aData) override {
    std::lock_guard<std::mutex> lock(FLock);
    for (auto id : aConnectionIDs)
      if (aCmd == cmdPushShopInfo) FPushes.push_back({id, aCmd, aData});
  }
  std::vector<TBytes> ShopPushes(std::uint64_t aConnection) {
    std::lock_guard<std::mutex> lock(FLock);
    std::vector<TBytes> out;
    for (const auto& p : FPushes)
      if (p.Connection == aConnection) out.push_back(p.Data);
    return out;
  }

 private:
  std::mutex FLock;
  std::vector<TRecordedPush> FPushes;
};
}  // namespace

class WatcherPushes : public TServerFixture {
 protected:
  void SetUp() override {
    TServerFixture::SetUp();
    Handlers.reset();
    FConfig.WatcherPushInterval = std::chrono::milliseconds(200);
    Handlers = std::make_unique<TServerHandlers>(*Store, FConfig, &FPaced);
  }
  void TearDown() override {
    Handlers.reset();  // the pacing thread stops before the sink goes
    TServerFixture::TearDown();
  }
  TLockedSink FPaced;
};

TEST_P(WatcherPushes, ABurstReachesTheManagerInFewerPushesThatNeverGoBackAndEndAtTheFinalState) {
  const std::int32_t shop = ShopID("Central Hall");
  const std::string cashier = Login(cCashier, "cashier", "cashier1");
  ASSERT_FALSE(Login(cManager, "manager", "manager1").empty());
  const auto players = PlayersOf(shop);
  ASSERT_FALSE(players.empty());
  constexpr int cDeposits = 40;
  for (int i = 0; i < cDeposits; ++i)
    ASSERT_EQ(TSerializer::FromBytes<TBaseResponse>(
                  Raw(cCashier, cmdDeposit,
                      TSerializer::ToBytes(Transaction(cashier, players[i % players.size()].PlayerID, 1.5))))
                  .iResponse,
              0);
  TAdminShopsInfo stored;
  {
    std::lock_guard<std::mutex> lock(Store->Mutex());
    stored = Store->ShopInfo(shop);
  }
  ASSERT_GE(stored.CurrentShift.Transactions.size(), static_cast<std::size_t>(cDeposits));
  auto isFinal = [&](const TBytes& aPush) {
    const auto s = TSerializer::FromBytes<TAdminShopsInfo>(aPush);
    return s.BalanceIn == stored.BalanceIn &&
           s.CurrentShift.Transactions.size() == stored.CurrentShift.Transactions.size();
  };
  ASSERT_TRUE(WaitUntil([&] {
    auto pushes = FPaced.ShopPushes(cManager);
    return !pushes.empty() && isFinal(pushes.back());
  })) << "the manager never saw the final state";

  const auto pushes = FPaced.ShopPushes(cManager);
  EXPECT_LT(pushes.size(), static_cast<std::size_t>(cDeposits)) << "every change was pushed to the manager";
  TAdminShopsInfo previous;
  for (std::size_t i = 0; i < pushes.size(); ++i) {
    SCOPED_TRACE("push " + std::to_string(i));
    const auto s = TSerializer::FromBytes<TAdminShopsInfo>(pushes[i]);
    // The image put together from kept pieces is the one encoding the whole record gives.
    EXPECT_EQ(TSerializer::ToBytes(s), pushes[i]);
    EXPECT_EQ(s.ShopID, shop);
    EXPECT_GE(s.BalanceIn, previous.BalanceIn);
    EXPECT_GE(s.CurrentShift.TotalAmount, previous.CurrentShift.TotalAmount);
    EXPECT_GE(s.CurrentShift.Transactions.size(), previous.CurrentShift.Transactions.size());
    EXPECT_DOUBLE_EQ(s.Balance, s.BalanceIn - s.BalanceOut);
    previous = s;
  }
  const auto last = TSerializer::FromBytes<TAdminShopsInfo>(pushes.back());
  for (std::size_t i = 0; i < stored.CurrentShift.Transactions.size(); ++i) {
    EXPECT_EQ(last.CurrentShift.Transactions[i].String2, stored.CurrentShift.Transactions[i].String2) << i;
    EXPECT_DOUBLE_EQ(last.CurrentShift.Transactions[i].Deposit, stored.CurrentShift.Transactions[i].Deposit) << i;
  }
  // The cashier's copy is not paced: one at sign-in, one per deposit.
  EXPECT_EQ(FPaced.ShopPushes(cCashier).size(), static_cast<std::size_t>(cDeposits + 1));
}

INSTANTIATE_TEST_SUITE_P(Stores, WatcherPushes, AllStoreKinds(), StoreKindName);
