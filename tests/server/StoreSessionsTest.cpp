// Sessions kept in the store: the limits on unattached ones, one session per
// line, several server instances on one store, and tokens that never reach the
// file in the clear.
#include <fstream>
#include <iterator>

#include "Commands.h"
#include "ServerTestFixture.h"
#include "server/store/SqlDatabase.h"

namespace {
constexpr TDateTime cSecond = 1.0 / 86400;
constexpr TDateTime cHour = 1.0 / 24;

class StoreSessions : public TServerFixture {
 protected:
  std::int32_t Account(const std::string& aLogin, const std::string& aPassword) {
    auto acc = Store->CheckLogin(aLogin, PasswordDigest(aPassword));
    EXPECT_TRUE(acc) << aLogin;
    return acc ? acc->AccountID : 0;
  }
  bool Restorable(const std::string& aToken, TDateTime aNow) { return Store->FindSession(aToken, aNow).has_value(); }
};
}  // namespace

TEST_P(StoreSessions, AnAccountKeepsItsNewestUnattachedSessionsAndNeverEvictsOneALineHolds) {
  struct {
    TSessionLimits Limits;
    std::size_t Kept;
  } cases[] = {{TSessionLimits{}, 8}, {TSessionLimits{2, 1}, 2}};
  std::uint64_t line = 0;
  TDateTime t = NowDateTime();
  for (const auto& c : cases) {
    Store->SetSessionLimits(c.Limits);
    std::int32_t manager = Account("manager", "manager1"), cashier = Account("cashier", "cashier1");
    t += 1.0;  // a day on: the sessions of the case before have expired
    std::string held = Store->OpenSession(manager, ++line, t);
    std::uint64_t heldLine = line;
    std::string otherAccount = Store->OpenSession(cashier, ++line, t);
    Store->DetachSessions(line, t);
    // One more unattached session than the account may keep, unattached a second apart.
    std::vector<std::string> gone;
    for (std::size_t i = 0; i <= c.Kept; ++i) {
      gone.push_back(Store->OpenSession(manager, ++line, t));
      Store->DetachSessions(line, t + static_cast<double>(i + 1) * cSecond);
    }
    TDateTime now = t + 60 * cSecond;
    EXPECT_FALSE(Restorable(gone[0], now)) << "the one unattached longest goes first; kept " << c.Kept;
    for (std::size_t i = 1; i < gone.size(); ++i) EXPECT_TRUE(Restorable(gone[i], now)) << i;
    ASSERT_TRUE(Restorable(held, now));
    EXPECT_EQ(Store->FindSession(held, now)->ConnectionID, heldLine);
    EXPECT_TRUE(Restorable(otherAccount, now)) << "another account's sessions are not counted";
  }
}

TEST_P(StoreSessions, ARestartKeepsEveryConsoleItCutOffWhileLinesLetGoStayCapped) {
  Store->SetSessionLimits(TSessionLimits{3, 12});
  const std::int32_t cashier = Account("cashier", "cashier1");
  TDateTime t = NowDateTime();
  std::uint64_t line = 0;
  std::vector<std::string> tills;
  for (int i = 0; i < 40; ++i) tills.push_back(Store->OpenSession(cashier, ++line, t));
  // The restart: every till's line ends with the run, none of them let go.
  Store->DetachAllSessions(t + cSecond);
  for (const auto& till : tills) EXPECT_TRUE(Restorable(till, t + 2 * cSecond));

  // A flood of sign-ins whose lines go grows nothing beyond the cap, and evicts no till.
  std::vector<std::string> flood;
  for (int i = 0; i < 50; ++i) {
    flood.push_back(Store->OpenSession(cashier, ++line, t + 3 * cSecond));
    Store->DetachSessions(line, t + (4 + i) * cSecond);
  }
  EXPECT_EQ(Store->SessionCount(), 40u + 3u);
  for (const auto& till : tills) EXPECT_TRUE(Restorable(till, t + 60 * cSecond));
  for (std::size_t i = 0; i < flood.size(); ++i) EXPECT_EQ(Restorable(flood[i], t + 60 * cSecond), i >= 47) << i;

  // A till restored, then let go by its console, is an ordinary unattached session again.
  ASSERT_TRUE(Store->AttachSession(tills[0], ++line, t + 61 * cSecond));
  Store->DetachSessions(line, t + 62 * cSecond);
  EXPECT_TRUE(Restorable(tills[0], t + 63 * cSecond));
  EXPECT_FALSE(Restorable(flood[47], t + 63 * cSecond)) << "the cap's oldest went for it";
  // The tills a restart kept expire after the session hours like every unattached session.
  EXPECT_FALSE(Restorable(tills[1], t + 13 * cHour));
}

TEST_P(StoreSessions, AnUnattachedSessionExpiresAfterItsHoursAndAHeldOneNever) {
  std::int32_t manager = Account("manager", "manager1");
  TDateTime t = NowDateTime();
  std::string held = Store->OpenSession(manager, 1, t);
  std::string left = Store->OpenSession(manager, 2, t);
  Store->DetachSessions(2, t);
  struct {
    double Hours;
    bool Restorable;
  } cases[] = {{0, true}, {11.9, true}, {12.1, false}, {100, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(Restorable(left, t + c.Hours * cHour), c.Restorable) << c.Hours;
    EXPECT_TRUE(Restorable(held, t + c.Hours * cHour)) << c.Hours;
  }
  EXPECT_FALSE(Store->AttachSession(left, 3, t + 13 * cHour)) << "an expired session is not restored";
  // A new run forgets expired sessions and lets go of the held ones, which expire in turn.
  Store->DetachAllSessions(t + 13 * cHour);
  EXPECT_EQ(Store->SessionCount(), 1u);
  EXPECT_TRUE(Restorable(held, t + 24 * cHour));
  EXPECT_FALSE(Restorable(held, t + 26 * cHour));
}

TEST_P(StoreSessions, ALineHoldsOneSessionASignInOrRestoreOnItReplacesTheOneItHeld) {
  std::string first = Login(1, "cashier", "cashier1");
  std::string second = Login(1, "manager", "manager1");
  EXPECT_THROW(Raw(1, cmdGetPlayersInfo, TSerializer::ToBytes(Token(first))), ERefused);
  EXPECT_THROW(Raw(2, cmdRestoreSession, TSerializer::ToBytes(Token(first))), ERefused) << "replaced, not kept";
  std::string elsewhere = Login(2, "cashier", "cashier1");
  Handlers->ConnectionClosed(2);
  Raw(1, cmdRestoreSession, TSerializer::ToBytes(Token(elsewhere)));
  EXPECT_FALSE(Call<TAdminPlayersInfos>(1, cmdGetPlayersInfo, Token(elsewhere)).Items.empty());
  EXPECT_THROW(Raw(3, cmdRestoreSession, TSerializer::ToBytes(Token(second))), ERefused);
  std::lock_guard<std::mutex> lock(Store->Mutex());
  EXPECT_EQ(Store->SessionCount(), 1u);
}

TEST_P(StoreSessions, ATokenNeverReachesTheStoreFilesInTheClear) {
  if (OnPostgres()) GTEST_SKIP() << "about the SQLite file and its log";
  std::string token = Login(1, "cashier", "cashier1");
  ASSERT_FALSE(token.empty());
  for (const char* suffix : {"", "-wal"}) {
    std::ifstream in(FFileName + suffix, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(bytes.find(token), std::string::npos) << suffix;
    EXPECT_EQ(bytes.find(token.substr(0, 16)), std::string::npos) << suffix;
  }
}

TEST_P(StoreSessions, AConsoleRestoresItsSessionOnAnotherInstanceWhoseLineNumbersAreItsOwn) {
  auto b = OpenInstance("b");
  const std::string token = Login(1, "cashier", "cashier1");
  const TBytes request = TSerializer::ToBytes(Token(token));
  EXPECT_THROW(b->Raw(1, cmdGetPlayersInfo, request), ERefused) << "line 1 of b is not line 1 of this instance";
  // The console's line to this instance is cut and it comes back through b, on b's line 1.
  b->Raw(1, cmdRestoreSession, request);
  EXPECT_FALSE(TSerializer::FromBytes<TAdminPlayersInfos>(b->Raw(1, cmdGetPlayersInfo, request)).Items.empty());
  EXPECT_THROW(Raw(1, cmdGetPlayersInfo, request), ERefused) << "the line it left holds it no longer";
  // This instance's line 1 going away touches nothing of b's.
  Handlers->ConnectionClosed(1);
  EXPECT_NO_THROW(b->Raw(1, cmdGetPlayersInfo, request));
  std::lock_guard<std::mutex> lock(Store->Mutex());
  auto held = Store->FindSession(token, NowDateTime());
  ASSERT_TRUE(held);
  EXPECT_TRUE(held->HeldBy("b", 1));
}

TEST_P(StoreSessions, AStartEndsTheLinesOfItsOwnEarlierRunAndOfRunsBeforeInstancesHadNamesOnly) {
  auto b = OpenInstance("b");
  const std::string here = Login(1, "cashier", "cashier1");
  const std::string onB =
      TSerializer::FromBytes<TConnectionSecurity>(
          b->Raw(2, cmdLogin, TSerializer::ToBytes(TAccount{"manager", PasswordDigest("manager1")})))
          .sSecurityToken;
  ASSERT_FALSE(onB.empty());
  std::string nameless;
  {
    std::lock_guard<std::mutex> lock(b->Store->Mutex());
    nameless =
        b->Store->OpenSession(b->Store->CheckLogin("cashier", PasswordDigest("cashier1"))->AccountID, 3, NowDateTime());
    b->Store->Db().Exec("UPDATE sessions SET instance = '' WHERE connection_id = 3");
  }
  Restart();
  std::lock_guard<std::mutex> lock(Store->Mutex());
  const TDateTime now = NowDateTime();
  EXPECT_TRUE(Store->FindSession(onB, now)->HeldBy("b", 2)) << "held on b, which runs on";
  for (const auto& token : {here, nameless}) {
    auto s = Store->FindSession(token, now);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ConnectionID, 0u) << "unattached, restorable";
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreSessions, AllStoreKinds(), StoreKindName);
