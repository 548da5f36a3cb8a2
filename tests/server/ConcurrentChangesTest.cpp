// Two server instances on one store, as behind a load balancer, changing the same things at the
// same moment: two managers deleting one player or one shop, and the tree changing while a
// cashier's deposits run. Every request gets its answer (nobody waits forever), and the books
// come out exact.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Commands.h"
#include "ServerLedger.h"
#include "ServerTestFixture.h"
#include "TransactionRequest.h"
#include "server/store/SqlDatabase.h"

namespace {
using namespace std::chrono_literals;
constexpr std::uint64_t cHere = 1, cThere = 2, cCashier = 3;
constexpr auto cAnswerLimit = 60s;  // far beyond any answer: reaching it means a deadlock

class ConcurrentChanges : public TServerFixture {
 protected:
  void SetUp() override {
    TServerFixture::SetUp();
    Other = OpenInstance("other");
    HereToken = Login(cHere, "manager", "manager1");
    ThereToken = SignIn(*Other, cThere, "manager", "manager1");
    ASSERT_FALSE(HereToken.empty());
    ASSERT_FALSE(ThereToken.empty());
  }
  void TearDown() override {
    Other.reset();
    TServerFixture::TearDown();
  }
  static std::string SignIn(TServerInstance& aInstance, std::uint64_t aConn, const std::string& aLogin,
                            const std::string& aPassword) {
    return TSerializer::FromBytes<TConnectionSecurity>(
               aInstance.Raw(aConn, cmdLogin, TSerializer::ToBytes(TAccount{aLogin, PasswordDigest(aPassword)})))
        .sSecurityToken;
  }
  // The same request through both instances at once (both released together): what each
  // answered, an empty text for success, the error text otherwise.
  std::pair<std::string, std::string> Both(std::int32_t aCmd, const TBytes& aHere, const TBytes& aThere) {
    std::atomic<int> ready{0};
    auto run = [&ready](const std::function<TBytes()>& aCall) {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      try {
        aCall();
        return std::string();
      } catch (const Exception& e) {
        return std::string("refused: ") + e.what();
      }
    };
    auto here = std::async(std::launch::async, [&] { return run([&] { return Raw(cHere, aCmd, aHere); }); });
    auto there = std::async(std::launch::async, [&] { return run([&] { return Other->Raw(cThere, aCmd, aThere); }); });
    const bool answered = here.wait_for(cAnswerLimit) == std::future_status::ready &&
                          there.wait_for(cAnswerLimit) == std::future_status::ready;
    if (!answered) {
      ADD_FAILURE() << "no answer within " << cAnswerLimit.count() << " s: the two requests deadlocked";
      std::abort();  // the futures' destructors would wait forever
    }
    return {here.get(), there.get()};
  }
  bool Exists(const char* aTable, std::int32_t aID) {
    std::lock_guard<std::mutex> lock(Store->Mutex());
    TSqlStatement st(Store->Db(), std::string("SELECT COUNT(*) FROM ") + aTable + " WHERE id = ?1 AND deleted = 0");
    st.BindAll(aID);
    st.Step();
    return st.Int(0) > 0;
  }
  std::int32_t PlayerID(const std::string& aName) {
    std::lock_guard<std::mutex> lock(Store->Mutex());
    TSqlStatement st(Store->Db(), "SELECT id FROM players WHERE name = ?1");
    st.BindAll(aName);
    EXPECT_TRUE(st.Step()) << aName;
    return st.Int(0);
  }
  TAdminManagerTreeInfo TreeRow(std::int32_t aShopID) {
    const auto tree = Call<TAdminManagerTree>(cHere, cmdGetManagerTree, Token(HereToken));
    for (const auto& r : tree.Items)
      if (r.ShopID == aShopID) return r;
    ADD_FAILURE() << "no shop " << aShopID << " in the tree";
    return {};
  }
  std::vector<std::string> Ledger() {
    std::lock_guard<std::mutex> lock(Store->Mutex());
    return LedgerDisagreements(Store->Db());
  }

  std::unique_ptr<TServerInstance> Other;
  std::string HereToken, ThereToken;
};
}  // namespace

TEST_P(ConcurrentChanges, TwoManagersDeletingTheSamePlayerOrShopAtOnceBothGetAnAnswerAndOneDeletes) {
  // Only a player out of session and a shop without players may go: new ones.
  const std::int32_t shop = ShopID("Central Hall");
  Raw(cHere, cmdUpdatePlayer, TSerializer::ToBytes(TUpdatePlayer{Token(HereToken), -1, shop, "Leaving Player"}));
  const std::int32_t player = PlayerID("Leaving Player");
  const TAdminManagerTreeInfo central = TreeRow(shop);
  Raw(cHere, cmdUpdateShop,
      TSerializer::ToBytes(
          TUpdateShop{Token(HereToken), -1, -1, "Empty Corner", "", central.ShopPackage, central.ShopRTPLevel, false}));
  const std::int32_t empty = ShopID("Empty Corner");
  const struct {
    const char* What;
    const char* Table;
    std::int32_t ID;
    std::int32_t Cmd;
    std::function<TBytes(const std::string&)> Request;
  } cases[] = {
      {"player", "players", player, cmdDeletePlayer,
       [&](const std::string& aToken) {
         return TSerializer::ToBytes(TDeletePlayer{{aToken}, player});
       }},
      {"shop", "shops", empty, cmdDeleteShop,
       [&](const std::string& aToken) {
         return TSerializer::ToBytes(TDeleteShop{{aToken}, empty});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_TRUE(Exists(c.Table, c.ID));
    const auto [here, there] = Both(c.Cmd, c.Request(HereToken), c.Request(ThereToken));
    // Exactly one deletes; the other is told that it is gone.
    EXPECT_NE(here.empty(), there.empty()) << "here: " << here << "; there: " << there;
    EXPECT_FALSE(Exists(c.Table, c.ID));
    EXPECT_EQ(Ledger(), std::vector<std::string>{});
  }
}

TEST_P(ConcurrentChanges, ATreeChangeWhileDepositsRunLosesNoneAndKeepsTheBooks) {
  const std::int32_t shop = ShopID("Central Hall");
  const std::string cashier = SignIn(*Other, cCashier, "cashier", "cashier1");
  ASSERT_FALSE(cashier.empty());
  const TAdminPlayersInfo player = PlayersOf(shop).at(0);
  const TAdminManagerTreeInfo row = TreeRow(shop);
  const TAdminManagerTree tree = Call<TAdminManagerTree>(cHere, cmdGetManagerTree, Token(HereToken));
  std::vector<std::int32_t> owners;  // every manager in the tree: the shop moves among them
  for (const auto& r : tree.Items)
    if (r.ManagerID > 0 && std::find(owners.begin(), owners.end(), r.ManagerID) == owners.end())
      owners.push_back(r.ManagerID);
  ASSERT_GE(owners.size(), 2u);

  const int deposits = 60;
  std::atomic<bool> depositing{true};
  // The cashier books through the other instance while the manager moves the shop here.
  auto booked = std::async(std::launch::async, [&] {
    int ok = 0;
    for (int i = 0; i < deposits; ++i) {
      const auto r = TSerializer::FromBytes<TBaseResponse>(
          Other->Raw(cCashier, cmdDeposit, TSerializer::ToBytes(Transaction(cashier, player.PlayerID, 1.25))));
      ok += r.iResponse == 0;
    }
    depositing = false;
    return ok;
  });
  int moves = 0;
  while (depositing.load() || moves < 2) {
    const TUpdateShop change{
        Token(HereToken), shop,           owners[moves % owners.size()], row.ShopName, "", row.ShopPackage,
        row.ShopRTPLevel, row.ShopUnlimit};
    Raw(cHere, cmdUpdateShop, TSerializer::ToBytes(change));
    ++moves;
  }
  ASSERT_EQ(booked.wait_for(cAnswerLimit), std::future_status::ready) << "a deposit got no answer";
  EXPECT_EQ(booked.get(), deposits);

  const auto after = PlayersOf(shop);
  const auto same =
      std::find_if(after.begin(), after.end(), [&](const auto& p) { return p.PlayerID == player.PlayerID; });
  ASSERT_NE(same, after.end());
  EXPECT_NEAR(same->PlayerMoney, player.PlayerMoney + deposits * 1.25, 0.001);
  EXPECT_EQ(Ledger(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Stores, ConcurrentChanges, AllStoreKinds(), StoreKindName);
