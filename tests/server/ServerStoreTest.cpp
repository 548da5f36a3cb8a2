/*
 * Exercises the store and handlers in-process through TServerFixture, once for each store kind.
 * Each test gets a fresh demo store and checks it directly through SQL, the store's readers, or
 * calls on numbered connections. Password handling is followed from the digest a client sends to
 * what is kept. The bounded history readers are compared byte for byte with the store's own
 * serialized answers.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>

#include "CodePage.h"
#include "Codec.h"
#include "Commands.h"
#include "ServerLedger.h"
#include "ServerTestFixture.h"
#include "server/app/PlayerSimulator.h"
#include "server/store/Digest.h"
#include "server/store/HistoryQueries.h"
#include "server/store/SqlDatabase.h"

using ServerStore = TServerFixture;

TEST_P(ServerStore, TheDemoBooksAgreeAndStayInAgreementWhileTheSimulatorPlays) {
  // LedgerDisagreements gives one text per mismatch in the books, so an empty vector means they
  // agree.
  EXPECT_EQ(LedgerDisagreements(Store->Db()), std::vector<std::string>{});
  TPlayerSimulator simulator(*Store, *Handlers, 0, 0);
  for (int i = 0; i < 100; ++i) simulator.Step();
  EXPECT_EQ(LedgerDisagreements(Store->Db()), std::vector<std::string>{});
}

TEST_P(ServerStore, TheDemoNetworkIsAliveToday) {
  std::int32_t central = ShopID("Central Hall");
  int online = 0;
  // A player counts as online when its session id is positive; the comparison adds 0 or 1.
  for (const auto& p : PlayersOf(central)) online += p.PlayerSessionID > 0;
  EXPECT_GE(online, 3);
  auto shop = Store->ShopInfo(central);
  EXPECT_TRUE(shop.Enabled);
  EXPECT_GT(shop.Balance, 10000);
  EXPECT_FALSE(Store->ShopInfo(ShopID("Lucky Star")).CurrentShift.Transactions.empty());
  EXPECT_TRUE(Store->ShopInfo(ShopID("Lucky Star")).Unlimit);
  EXPECT_FALSE(Store->ShopInfo(ShopID("Diamond Club")).Enabled);
  std::int32_t players = 0;
  for (const char* n : {"Central Hall", "Lucky Star", "Golden Reel", "Diamond Club", "Silver Coin"})
    players += static_cast<std::int32_t>(PlayersOf(ShopID(n)).size());
  // Five named shops hold the 30 demo players between them.
  EXPECT_EQ(players, 30);
}

TEST_P(ServerStore, AClearTextPasswordIsDigestedFromItsUtf8FormWhateverTheCodePage) {
  std::string previous = GetAnsiCodePage();
  SetAnsiCodePage("CP1251");
  std::string token = Login(2, "manager", "manager1");
  // "пароль1" reaches the server as CP1251 bytes inside the record.
  TUpdateManager add{Token(token), -1, -1, "manager-ivan",
                     "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"
                     "1"};
  Raw(2, cmdUpdateManager, TSerializer::ToBytes(add));
  // A new connection signs in with the same bytes; this succeeds only if the stored digest was
  // made from the UTF-8 form the client digests.
  EXPECT_FALSE(Login(3, "manager-ivan",
                     "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C"
                     "1")
                   .empty());
  SetAnsiCodePage(previous);
}

TEST_P(ServerStore, PasswordsAreKeptSaltedNeverAsTheLoginDigest) {
  TSqlStatement st(Store->Db(), "SELECT salt, digest FROM accounts WHERE login = 'manager'");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Blob(0).size(), 16u);
  // The salt is 16 bytes, and the stored digest differs from the unsalted one a client sends, so a
  // copied column cannot be replayed as a login.
  EXPECT_NE(st.Blob(1), PasswordDigest("manager1"));
}

// The console compares the published checksum and digests the password with
// the link's codec: the server's digests must be the same texts and bytes.
TEST(ServerDigest, MatchesTheConsolesChecksumAndPasswordDigest) {
  // Empty, short and long inputs; the long one is 100000 bytes.
  for (std::string text : {std::string(""), std::string("manager1"), std::string(100000, 'x')}) {
    TBytes data(text.begin(), text.end());
    // The true flag makes GetHash return the Base64 text of the SHA-256 as bytes.
    TBytes base64 = GetHash(data, haSHA256, true);
    EXPECT_EQ(Base64Text(Sha256(data)), std::string(base64.begin(), base64.end()));
    EXPECT_EQ(PasswordDigest(text), GetHash(data, haSHA256));
  }
}

// The store's history reads and the bounded reader's are one: a bound of exactly the rows a read
// yields (a shift's movements counted with the shifts) gives the same answer, one row fewer refuses it.
TEST_P(ServerStore, AHistoryReadWithinItsRowBoundIsTheStoresReadAndOneRowFewerIsRefused) {
  const std::int32_t shop = ShopID("Central Hall");
  const TDateTime from = 0, to = 1e6;
  const TAdminShopsShifts shifts = Store->Shifts(shop, from, to);
  // Each shift counts as one row and each of its movements as another, as the bounded reader
  // counts them.
  std::int64_t shiftRows = std::int64_t(shifts.Items.size());
  for (const auto& s : shifts.Items) shiftRows += std::int64_t(s.Transactions.size());
  const TGameSessionInfosData sessions = Store->GameSessions(shop, from, to);
  std::string played;
  for (const auto& g : sessions.Items)
    if (g.Spins > 1) played = g.ID;
  ASSERT_FALSE(played.empty());
  const TGameSpinsData spins = Store->GameSpins(played);
  struct TCase {
    const char* Name;
    std::int64_t Rows;
    TBytes Unbounded;
    std::function<TBytes(TRowBound*)> Read;
  };
  const TCase cases[] = {
      {"shifts", shiftRows, TSerializer::ToBytes(shifts),
       [&](TRowBound* b) { return TSerializer::ToBytes(ReadShifts(Store->Db(), shop, from, to, b)); }},
      {"game sessions", std::int64_t(sessions.Items.size()), TSerializer::ToBytes(sessions),
       [&](TRowBound* b) { return TSerializer::ToBytes(ReadGameSessions(Store->Db(), shop, from, to, b)); }},
      {"spins", std::int64_t(spins.Items.size()), TSerializer::ToBytes(spins),
       [&](TRowBound* b) { return TSerializer::ToBytes(ReadGameSpins(Store->Db(), played, b)); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_GT(c.Rows, 1);
    // Example: with 12 rows, a bound of 12 must give the same bytes as the store, and a bound of
    // 11 must throw ERefused.
    TRowBound exact(c.Rows, "narrow the period");
    EXPECT_EQ(c.Read(&exact), c.Unbounded);
    TRowBound fewer(c.Rows - 1, "narrow the period");
    EXPECT_THROW(c.Read(&fewer), ERefused);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerStore, AllStoreKinds(), StoreKindName);
