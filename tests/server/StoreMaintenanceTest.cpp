// Maintenance and money requests are booked whole or not at all, and amounts
// are whole hundredths.
#include <cmath>
#include <limits>

#include "Commands.h"
#include "ServerLedger.h"
#include "ServerTestFixture.h"
#include "TransactionRequest.h"
#include "server/store/SqlDatabase.h"

namespace {
using StoreMaintenance = TServerFixture;

constexpr std::uint64_t cCashierConn = 1, cManagerConn = 2;

std::int64_t Count(TServerStore& aStore, const char* aSql) {
  TSqlStatement st(aStore.Db(), aSql);
  st.Step();
  return st.Int64(0);
}
}  // namespace

TEST_P(StoreMaintenance, ADepositAmountMustBeAWholeNumberOfHundredthsFromOneHundredth) {
  std::string token = Login(cCashierConn, "cashier", "cashier1");
  std::int32_t player = PlayersOf(ShopID("Central Hall"))[0].PlayerID;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct {
    double Amount;
    double Booked;  // 0: refused
  } cases[] = {
      {0.01, 0.01}, {12.34, 12.34}, {0.1 + 0.2, 0.3}, {10.0000009, 10}, {0, 0},
      {-5, 0},      {1e-7, 0},      {0.009, 0},       {0.005, 0},       {0.015, 0},
      {10.001, 0},  {10.00001, 0},  {nan, 0},         {inf, 0},         {1e12 + 0.01, 0},
  };
  for (const auto& c : cases) {
    double before = Store->PlayerMoney(player);
    std::int64_t booked = Count(*Store, "SELECT COUNT(*) FROM transactions");
    if (c.Booked > 0) {
      EXPECT_EQ(Call<TBaseResponse>(cCashierConn, cmdDeposit, Transaction(token, player, c.Amount)).iResponse,
                cResponseOk)
          << c.Amount;
      EXPECT_NEAR(Store->PlayerMoney(player) - before, c.Booked, 1e-9) << c.Amount;
      continue;
    }
    try {
      Raw(cCashierConn, cmdDeposit, TSerializer::ToBytes(Transaction(token, player, c.Amount)));
      ADD_FAILURE() << c.Amount << " was booked";
    } catch (const ERefused& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Invalid deposit amount: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(Store->PlayerMoney(player), before) << c.Amount;
    EXPECT_EQ(Count(*Store, "SELECT COUNT(*) FROM transactions"), booked) << c.Amount;
  }
  EXPECT_EQ(LedgerDisagreements(Store->Db()), std::vector<std::string>{});
}

TEST_P(StoreMaintenance, ARefusedRequestLeavesNothingBehindAndItsRetryBooksOnce) {
  std::string top = Login(cManagerConn, "manager", "manager1");
  std::int32_t owner = ManagerID("manager");
  struct {
    const char* What;
    std::int32_t Cmd;
    TBytes Refused;
    TBytes Retry;
    const char* Rows;  // counts what the request makes
  } cases[] = {
      {"a shop whose login is taken", cmdUpdateShop,
       TSerializer::ToBytes(TUpdateShop{Token(top), -1, owner, "cashier", "shoppass", 1, 1, false}),
       TSerializer::ToBytes(TUpdateShop{Token(top), -1, owner, "New Hall", "shoppass", 1, 1, false}),
       "SELECT (SELECT COUNT(*) FROM shops) + (SELECT COUNT(*) FROM shifts) + (SELECT COUNT(*) FROM accounts)"},
      {"a manager whose login is taken", cmdUpdateManager,
       TSerializer::ToBytes(TUpdateManager{Token(top), -1, -1, "cashier", "pass1"}),
       TSerializer::ToBytes(TUpdateManager{Token(top), -1, -1, "manager-east", "pass1"}),
       "SELECT (SELECT COUNT(*) FROM managers) + (SELECT COUNT(*) FROM accounts)"},
      {"a shop of an unknown package", cmdUpdateShop,
       TSerializer::ToBytes(TUpdateShop{Token(top), -1, owner, "Odd Hall", "", 99, 1, false}),
       TSerializer::ToBytes(TUpdateShop{Token(top), -1, owner, "Odd Hall", "", 1, 1, false}),
       "SELECT (SELECT COUNT(*) FROM shops) + (SELECT COUNT(*) FROM shifts)"},
  };
  for (const auto& c : cases) {
    std::int64_t before = Count(*Store, c.Rows);
    EXPECT_THROW(Raw(cManagerConn, c.Cmd, c.Refused), ERefused) << c.What;
    EXPECT_EQ(Count(*Store, c.Rows), before) << c.What;
    Raw(cManagerConn, c.Cmd, c.Retry);
    EXPECT_GT(Count(*Store, c.Rows), before) << c.What;
  }
  EXPECT_FALSE(Login(3, "New Hall", "shoppass").empty()) << "the shop came with its login";
}

TEST_P(StoreMaintenance, APlayerWithCreditsOrInSessionIsNotDeleted) {
  std::string top = Login(cManagerConn, "manager", "manager1");
  std::int32_t withCredits = 0, inSession = 0;
  for (const auto& p : PlayersOf(ShopID("Central Hall"))) {
    if (p.PlayerSessionID > 0 && !inSession)
      inSession = p.PlayerID;
    else if (p.PlayerMoney > 0 && !withCredits)
      withCredits = p.PlayerID;
  }
  if (Store->PlayerInSession(withCredits)) Store->EndPlayerSession(withCredits, NowDateTime());
  ASSERT_TRUE(withCredits && inSession);
  for (auto [player, why] : {std::pair{withCredits, "still has credits"}, std::pair{inSession, "in session"}}) {
    try {
      Raw(cManagerConn, cmdDeletePlayer, TSerializer::ToBytes(TDeletePlayer{Token(top), player}));
      ADD_FAILURE() << why;
    } catch (const ERefused& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
    EXPECT_NE(Store->PlayerShop(player), 0) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreMaintenance, AllStoreKinds(), StoreKindName);
