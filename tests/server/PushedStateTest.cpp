// The state pushes carry is kept in memory and updated per movement; these cases
// hold it against what the store says, after many changes, after a restart and
// after changes made through another server instance on the same store.
#include <algorithm>
#include <set>

#include "Commands.h"
#include "ServerTestFixture.h"
#include "TransactionRequest.h"

namespace {
constexpr std::uint64_t cCentral = 1, cLucky = 2, cTop = 3, cNorth = 4;

template <class T>
T Last(const std::vector<T>& aItems, std::int32_t aID) {
  for (auto it = aItems.rbegin(); it != aItems.rend(); ++it)
    if (it->ShopID == aID) return *it;
  ADD_FAILURE() << "nothing pushed about " << aID;
  return T();
}

void ExpectSameShift(const TAdminShopsShift& aPushed, const TAdminShopsShift& aStored, bool aWithTransactions) {
  EXPECT_EQ(aPushed.ShiftID, aStored.ShiftID);
  EXPECT_EQ(aPushed.Current, aStored.Current);
  EXPECT_DOUBLE_EQ(aPushed.StartTime, aStored.StartTime);
  EXPECT_NEAR(aPushed.TotalAmount, aStored.TotalAmount, 1e-6);
  EXPECT_NEAR(aPushed.CashAmount, aStored.CashAmount, 1e-6);
  if (!aWithTransactions) {
    EXPECT_TRUE(aPushed.Transactions.empty()) << "a cashier's copy leaves the shift's transactions out";
    return;
  }
  ASSERT_EQ(aPushed.Transactions.size(), aStored.Transactions.size());
  for (std::size_t i = 0; i < aStored.Transactions.size(); ++i) {
    const auto &p = aPushed.Transactions[i], &s = aStored.Transactions[i];
    EXPECT_DOUBLE_EQ(p.Time, s.Time) << i;
    EXPECT_EQ(p.Manager, s.Manager) << i;
    EXPECT_EQ(p.String1, s.String1) << i;
    EXPECT_EQ(p.String2, s.String2) << i;
    EXPECT_DOUBLE_EQ(p.Deposit, s.Deposit) << i;
    EXPECT_DOUBLE_EQ(p.Withdraw, s.Withdraw) << i;
  }
}
}  // namespace

class PushedState : public TServerFixture {
 protected:
  void SignIn() {
    FCentralToken = Login(cCentral, "cashier", "cashier1");
    FLuckyToken = Login(cLucky, "cashier-lucky", "cashier1");
    FTopToken = Login(cTop, "manager", "manager1");
    Login(cNorth, "manager-north", "manager1");
  }

  // The newest pushes about aShop and the managers above it, against a fresh read of the store.
  void ExpectPushesMatchStore(std::int32_t aShop, std::uint64_t aCashierConn) {
    SCOPED_TRACE("shop " + std::to_string(aShop));
    std::lock_guard<std::mutex> lock(Store->Mutex());
    TAdminShopsInfo stored = Store->ShopInfo(aShop);
    TAdminShopsInfo manager = Last(Sink.Of<TAdminShopsInfo>(cTop, cmdPushShopInfo), aShop);
    EXPECT_EQ(manager.Name, stored.Name);
    EXPECT_DOUBLE_EQ(manager.BalanceIn, stored.BalanceIn);
    EXPECT_DOUBLE_EQ(manager.BalanceOut, stored.BalanceOut);
    EXPECT_DOUBLE_EQ(manager.Balance, stored.BalanceIn - stored.BalanceOut);
    EXPECT_EQ(manager.Enabled, stored.Enabled);
    ExpectSameShift(manager.CurrentShift, stored.CurrentShift, true);

    TAdminShopsInfo cashier = Last(Sink.Of<TAdminShopsInfo>(aCashierConn, cmdPushShopInfo), aShop);
    EXPECT_DOUBLE_EQ(cashier.Balance, stored.Balance);
    ExpectSameShift(cashier.CurrentShift, stored.CurrentShift, false);
    auto balances = Sink.Of<TBalanceInfo>(aCashierConn, cmdPushShopBalance);
    ASSERT_FALSE(balances.empty());
    EXPECT_DOUBLE_EQ(balances.back().Balance, Store->ShopCashierBalance(aShop));

    // Every manager between the shop and the viewer, with its subtree's total.
    for (auto [conn, name] : {std::pair{cTop, "manager"}, std::pair{cNorth, "manager-north"}}) {
      std::int32_t id = ManagerID(name);
      auto chain = Store->ManagerChain(Store->ShopOwner(aShop));
      if (std::find(chain.begin(), chain.end(), id) == chain.end()) continue;
      auto infos = Sink.Of<TAdminManagersInfo>(conn, cmdPushManagerInfo);
      auto mine = std::find_if(infos.rbegin(), infos.rend(), [&](const auto& m) { return m.ManagerID == id; });
      ASSERT_NE(mine, infos.rend()) << name;
      EXPECT_NEAR(mine->Balance, Store->ManagerInfo(id).Balance, 1e-6) << name;
      EXPECT_EQ(mine->ShopsCount, Store->ManagerInfo(id).ShopsCount) << name;
    }
  }

  // The newest balance pushed to aCashierConn for each player of aShop is the stored one.
  void ExpectPlayerPushesMatchStore(std::int32_t aShop, std::uint64_t aCashierConn) {
    auto pushed = Sink.Of<TBalanceInfo>(aCashierConn, cmdPushPlayerBalance);
    for (const auto& p : PlayersOf(aShop)) {
      auto last = std::find_if(pushed.rbegin(), pushed.rend(), [&](const auto& b) { return b.ID == p.PlayerID; });
      ASSERT_NE(last, pushed.rend()) << p.PlayerID;
      EXPECT_DOUBLE_EQ(last->Balance, p.PlayerMoney) << p.PlayerID;
    }
  }

  // Deposits to every player of a shop and pays out the ones not in a game, through
  // this instance or aOther.
  void Movements(std::uint64_t aConn, const std::string& aToken, std::int32_t aShop, int aRounds,
                 TServerInstance* aOther = nullptr) {
    auto call = [&](std::int32_t aCmd, const TApplyTransactionData& aRequest) {
      const TBytes data = TSerializer::ToBytes(aRequest);
      return TSerializer::FromBytes<TBaseResponse>(aOther ? aOther->Raw(aConn, aCmd, data) : Raw(aConn, aCmd, data))
          .iResponse;
    };
    for (int round = 0; round < aRounds; ++round) {
      for (const auto& p : PlayersOf(aShop)) {
        EXPECT_EQ(call(cmdDeposit, Transaction(aToken, p.PlayerID, 1.25 * (round + 1))), 0);
        if (round % 2 == 1 && p.GameSessionID.empty())
          EXPECT_EQ(call(cmdWithdraw, Transaction(aToken, p.PlayerID, -1, 0)), 0);
      }
    }
  }

  std::string FCentralToken, FLuckyToken, FTopToken;
};

TEST_P(PushedState, FollowsTheStoreThroughMovementsAShiftCloseARenameAndARestart) {
  const std::int32_t central = ShopID("Central Hall"), lucky = ShopID("Lucky Star");
  SignIn();
  Movements(cCentral, FCentralToken, central, 6);
  Movements(cLucky, FLuckyToken, lucky, 3);
  // A closed shift starts the pushed one afresh; a renamed player shows its new name in the old rows.
  Raw(cTop, cmdCloseShift, TSerializer::ToBytes(TShiftClose{Token(FTopToken), lucky, "counted"}));
  Movements(cLucky, FLuckyToken, lucky, 2);
  auto renamed = PlayersOf(central)[1];
  Raw(cTop, cmdUpdatePlayer, TSerializer::ToBytes(TUpdatePlayer{Token(FTopToken), renamed.PlayerID, central, "Zed"}));
  Movements(cCentral, FCentralToken, central, 1);
  ExpectPushesMatchStore(central, cCentral);
  ExpectPushesMatchStore(lucky, cLucky);
  auto shift = Last(Sink.Of<TAdminShopsInfo>(cTop, cmdPushShopInfo), central).CurrentShift.Transactions;
  EXPECT_TRUE(std::any_of(shift.begin(), shift.end(), [](const auto& t) { return t.String2 == "Zed"; }));

  Restart();
  SignIn();
  Movements(cCentral, FCentralToken, central, 1);
  Movements(cLucky, FLuckyToken, lucky, 1);
  ExpectPushesMatchStore(central, cCentral);
  ExpectPushesMatchStore(lucky, cLucky);
}

TEST_P(PushedState, ManagersTotalsFollowMovementsInShopsFirstSeenAfterThem) {
  // The managers' totals are read once; a shop seen for the first time later must not be counted twice.
  const std::int32_t lucky = ShopID("Lucky Star"), golden = ShopID("Golden Reel");
  SignIn();
  Movements(cLucky, FLuckyToken, lucky, 1);
  std::string golden_token = Login(5, "cashier-golden", "cashier1");
  Movements(5, golden_token, golden, 2);
  Movements(cLucky, FLuckyToken, lucky, 1);
  ExpectPushesMatchStore(golden, 5);
  ExpectPushesMatchStore(lucky, cLucky);
}

TEST_P(PushedState, ChangesMadeThroughAnotherInstanceReachThisInstancesConsolesAsItsOwnWould) {
  const std::int32_t central = ShopID("Central Hall"), lucky = ShopID("Lucky Star");
  Store->SetShared(true);
  auto other = OpenInstance("b");
  other->Store->SetShared(true);
  std::set<TStoreChange> notices;  // what the other instance publishes, delivered when the test says
  other->Store->SetChangeObserver([&](const TStoreChange& aChange) { notices.insert(aChange); });
  auto deliver = [&] {
    Handlers->Pushes().ApplyChanges(notices);
    notices.clear();
  };
  SignIn();
  Movements(cCentral, FCentralToken, central, 1);  // this instance holds both shops and the managers' totals
  Movements(cLucky, FLuckyToken, lucky, 1);
  auto otherLogin = [&](std::uint64_t aConn, const std::string& aLogin) {
    return TSerializer::FromBytes<TConnectionSecurity>(
               other->Raw(aConn, cmdLogin, TSerializer::ToBytes(TAccount{aLogin, PasswordDigest("cashier1")})))
        .sSecurityToken;
  };
  const std::string otherCentral = otherLogin(11, "cashier"), otherLucky = otherLogin(12, "cashier-lucky");
  const std::string otherTop =
      TSerializer::FromBytes<TConnectionSecurity>(
          other->Raw(13, cmdLogin, TSerializer::ToBytes(TAccount{"manager", PasswordDigest("manager1")})))
          .sSecurityToken;

  Movements(11, otherCentral, central, 3, other.get());
  deliver();
  ExpectPushesMatchStore(central, cCentral);
  ExpectPlayerPushesMatchStore(central, cCentral);

  // The managers' totals are read again here (a manager changed) while a notice about
  // money moved there is still on its way: it must not be counted twice.
  Movements(12, otherLucky, lucky, 2, other.get());
  Raw(cTop, cmdUpdateManager,
      TSerializer::ToBytes(TUpdateManager{Token(FTopToken), ManagerID("manager-north"), -1, "manager-north", ""}));
  deliver();
  ExpectPushesMatchStore(lucky, cLucky);

  // A shift closed and a player renamed there.
  other->Raw(13, cmdCloseShift, TSerializer::ToBytes(TShiftClose{Token(otherTop), lucky, "counted there"}));
  auto renamed = PlayersOf(central)[0];
  other->Raw(13, cmdUpdatePlayer,
             TSerializer::ToBytes(TUpdatePlayer{Token(otherTop), renamed.PlayerID, central, "Renamed There"}));
  Movements(11, otherCentral, central, 1, other.get());
  Movements(12, otherLucky, lucky, 1, other.get());
  deliver();
  ExpectPushesMatchStore(central, cCentral);
  ExpectPushesMatchStore(lucky, cLucky);
  auto shift = Last(Sink.Of<TAdminShopsInfo>(cTop, cmdPushShopInfo), central).CurrentShift.Transactions;
  EXPECT_TRUE(std::any_of(shift.begin(), shift.end(), [](const auto& t) { return t.String2 == "Renamed There"; }));

  // Notices lost (the line to them went): one refresh brings every watched shop and player back in step.
  Movements(11, otherCentral, central, 2, other.get());
  Movements(12, otherLucky, lucky, 1, other.get());
  notices.clear();
  Handlers->Pushes().RefreshWatched();
  ExpectPushesMatchStore(central, cCentral);
  ExpectPushesMatchStore(lucky, cLucky);
  ExpectPlayerPushesMatchStore(central, cCentral);
}

INSTANTIATE_TEST_SUITE_P(Stores, PushedState, AllStoreKinds(), StoreKindName);
