// The store as the real shop-server keeps it: sessions across a restart, and
// nothing confirmed that is not on disk, one server per store.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Commands.h"
#include "Exception.h"
#include "ReadOnlyPath.h"
#include "ScopedOverrides.h"
#include "ServerLedger.h"
#include "ServerProcess.h"
#include "TransactionRequest.h"
#include "server/store/Money.h"
#include "server/store/ServerStore.h"
#include "server/store/SqlDatabase.h"

namespace {
// Reads the whole file into one string; a file that cannot be opened gives an empty string, so the
// later finds fail and print that empty text.
std::string ReadText(const std::string& aFile) {
  std::ifstream in(aFile);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Wraps a token in the security record that both cmdGetPlayersInfo and cmdRestoreSession take as
// their body.
TBytes TokenBytes(const std::string& aToken) { return TSerializer::ToBytes(TConnectionSecurity{aToken}); }
}  // namespace

// A token from before the kill must be restored on a new line before it is accepted again, and a
// token with a digit appended must be refused.
TEST(ServerStoreProcess, ASessionSurvivesAServerKilledWhileItsLineWasOpen) {
  TServerProcess server;
  server.Start();
  std::string token;
  {
    TTestConsole console(server.Port());
    token = console.Login("cashier", "cashier1");
    ASSERT_FALSE(token.empty());
    // Killed inside the scope, so the console's line is still open when the process dies and is
    // only dropped afterwards.
    server.Kill();
  }
  server.Start({});
  TTestConsole console(server.Port());
  EXPECT_THROW(console.Exec(cmdGetPlayersInfo, TokenBytes(token)), Exception) << "restored first, then used";
  console.Exec(cmdRestoreSession, TokenBytes(token));
  // After a restore the line is expected to get a shop-info push before the players are read.
  EXPECT_TRUE(console.WaitPush<TAdminShopsInfo>(cmdPushShopInfo, [](const auto&) { return true; }));
  EXPECT_FALSE(console.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{token}).Items.empty());
  EXPECT_THROW(console.Exec(cmdRestoreSession, TokenBytes(token + "0")), Exception);
}

// A failing log sync makes the server exit with cExitStoreSyncFailed before it answers or pushes,
// and a restart without the shim finds the ledger in agreement.
TEST(ServerStoreProcess, AFailedLogSyncStopsTheServerBeforeItAnswersAndTheBooksStayWhole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer runtime must come first: no LD_PRELOAD shim";
#endif
  TServerProcess server;
  // The path reaches the shim through SHOP_TEST_FAIL_SYNC; syncs fail only once this file exists,
  // so the first deposit still gets synced.
  std::string flag = server.Dir() + "/syncs-fail";
  {
    // Only the server gets the shim: never this test program's later children.
    TEnvOverride preload("LD_PRELOAD", FAILING_SYNC_SHIM), failSync("SHOP_TEST_FAIL_SYNC", flag);
    // Started inside the scope, so both overrides are undone before any later process is spawned.
    server.Start();
  }

  TTestConsole cashier(server.Port());
  std::string token = cashier.Login("cashier", "cashier1");
  auto player = cashier.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{token}).Items.at(0);
  ASSERT_EQ(cashier.Call<TBaseResponse>(cmdDeposit, Transaction(token, player.PlayerID, 10)).iResponse, cResponseOk);
  // Example: a player at 100 ends at 110 after the first deposit; that is the balance the store
  // must keep.
  double confirmed = player.PlayerMoney + 10;
  ASSERT_TRUE(
      cashier.WaitPush<TBalanceInfo>(cmdPushPlayerBalance, [&](const auto& b) { return b.Balance == confirmed; }));

  std::ofstream{flag};  // from here on the disk loses every sync
  // No answer may come for this deposit, so the call throws because the server stops first.
  EXPECT_THROW(cashier.Call<TBaseResponse>(cmdDeposit, Transaction(token, player.PlayerID, 20)), Exception)
      << "answered without a sync";
  EXPECT_EQ(server.Terminate(), cExitStoreSyncFailed);
  EXPECT_NE(server.Log().find("cannot sync the store's log " + server.DbFile() + "-wal"), std::string::npos);
  EXPECT_EQ(server.Log().find("stopping on SIGTERM"), std::string::npos) << "it stopped on its own";
  // A zero wait looks only at pushes already received; none may show more than the confirmed
  // balance.
  EXPECT_FALSE(cashier.WaitPush<TBalanceInfo>(
      cmdPushPlayerBalance, [&](const auto& b) { return b.Balance > confirmed; }, nullptr,
      std::chrono::milliseconds(0)))
      << "pushed without a sync";

  server.Start({});
  EXPECT_EQ(server.Terminate(), 0);
  TSqlDatabase db(server.DbFile());
  EXPECT_EQ(LedgerDisagreements(db), std::vector<std::string>{});
  TSqlStatement st(db, "SELECT money FROM players WHERE id = ?1");
  st.BindAll(player.PlayerID);
  ASSERT_TRUE(st.Step());
  // Greater or equal, because the unconfirmed deposit of 20 may or may not have reached the disk;
  // only the confirmed 10 must be there.
  EXPECT_GE(WireFromCents(st.Cents(0)), confirmed);
}

TEST(ServerStoreProcess, ASecondServerOnTheSameStoreIsRefusedBeforeItBindsNamingTheFile) {
  TServerProcess server;
  server.Start();
  std::string errors = server.Dir() + "/second.log";
  // Listening on port 0 lets the system choose a free port, so a refusal cannot come from a port
  // already taken, only from the store in use.
  EXPECT_EQ(TServerProcess::RunTool(
                {"serve", "--db", server.DbFile(), "--listen", "127.0.0.1:0", "--key", TServerProcess::Key()}, errors),
            1);
  std::string said = ReadText(errors);
  EXPECT_NE(said.find("Another shop-server is using the store " + server.DbFile()), std::string::npos) << said;
  EXPECT_EQ(said.find("listening on"), std::string::npos) << said;
  TTestConsole console(server.Port());
  EXPECT_FALSE(console.Login("manager", "manager1").empty()) << "the first server serves on";
}

TEST(ServerStoreProcess, AStoreTheServerCannotWriteIsRefusedBeforeItBindsNamingTheFile) {
  TServerProcess scratch;  // only its folder
  struct {
    const char* What;
    bool FileReadOnly;
    bool FolderReadOnly;
    bool FolderMissing;
  } cases[] = {
      {"read-only file", true, false, false},
      {"read-only folder", false, true, false},
      {"no folder", false, false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own numbered folder and error log (store1, errors1.log and so on), so no
    // case sees another's files.
    std::string folder = scratch.Dir() + "/store" + std::to_string(++n), file = folder + "/store.db";
    if (!c.FolderMissing) {
      ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
      // The first two cases get a complete store, so their refusal comes from the permissions and
      // not from a missing file.
      TServerStore made(file);  // a whole store, closed again
    }
    // An empty path leaves that part writable; Done() reports whether the read-only mode was
    // applied.
    const TReadOnlyPath fileGuard(c.FileReadOnly ? file : "", 0500, 0700);
    const TReadOnlyPath folderGuard(c.FolderReadOnly ? folder : "", 0500, 0700);
    if (!fileGuard.Done() || !folderGuard.Done()) GTEST_SKIP() << "this file system cannot make a file read-only";
    std::string errors = scratch.Dir() + "/errors" + std::to_string(n) + ".log";
    EXPECT_EQ(TServerProcess::RunTool(
                  {"serve", "--db", file, "--listen", "127.0.0.1:0", "--key", TServerProcess::Key()}, errors),
              1)
        << c.What;
    std::string said = ReadText(errors);
    EXPECT_NE(said.find(file), std::string::npos) << c.What << ": " << said;
    EXPECT_EQ(said.find("listening on"), std::string::npos) << c.What << ": " << said;
  }
}
