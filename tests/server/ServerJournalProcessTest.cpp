// The journal of the real server process: whole after kill -9, and printed by
// `shop-server journal` beside the running server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "Commands.h"
#include "ServerOnStore.h"
#include "ServerProcess.h"
#include "TestWait.h"
#include "TransactionRequest.h"
#include "server/store/SqlDatabase.h"

namespace {
// Steps once and reads column 0, so it is meant for single-row queries such as COUNT(*).
std::int64_t Count(TSqlDatabase& aDb, const char* aSql) {
  TSqlStatement st(aDb, aSql);
  st.Step();
  return st.Int64(0);
}

// Runs `shop-server journal` with aArgs; its exit code and everything it wrote.
std::pair<int, std::string> RunJournal(const TServerProcess& aServer, std::vector<std::string> aArgs) {
  // Removes the old output first so a run that writes nothing cannot be judged on an earlier run's
  // text.
  const std::string out = aServer.Dir() + "/journal.out";
  std::remove(out.c_str());
  // Every call reads the database file of the running server.
  aArgs.insert(aArgs.begin(), {"journal", "--db", aServer.DbFile()});
  int code = TServerProcess::RunTool(aArgs, out);
  std::ifstream in(out, std::ios::binary);
  // Read in binary so the CSV's \r\n line ends reach the checks unchanged.
  return {code, std::string(std::istreambuf_iterator<char>(in), {})};
}
}  // namespace

using ServerJournal = TServerOnStoreTest;

// Three consoles deposit and withdraw until 150 requests are answered. The server is then killed
// with its requests in flight, restarted on the same database and stopped normally, and the
// database is checked directly.
TEST_P(ServerJournal, AfterKill9EveryTransactionHasExactlyOneJournalLineAndEveryMoneyLineItsTransaction) {
  TServerProcess& server = FServer;
  server.Start({"--demo"});
  std::atomic<int> answered{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> consoles;
  for (int c = 0; c < 3; ++c) {
    consoles.emplace_back([&] {
      try {
        TTestConsole console(server.Port());
        std::string token = console.Login("cashier", "cashier1");
        auto players = console.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{token}).Items;
        // Every fifth request (i = 4, 9, …) withdraws with amount -1 and the player's GameSpins.
        // The others deposit 1 to 7, e.g. i = 0 deposits 1 and i = 3 deposits 4.
        for (int i = 0; !stop; ++i) {
          const auto& player = players[i % players.size()];
          auto request = i % 5 == 4 ? Transaction(token, player.PlayerID, -1, player.GameSpins)
                                    : Transaction(token, player.PlayerID, 1 + i % 7);
          console.Call<TBaseResponse>(i % 5 == 4 ? cmdWithdraw : cmdDeposit, request);
          ++answered;
        }
      } catch (...) {
        // The server died under the console.
      }
    });
  }
  const bool burst = WaitUntil([&] { return answered >= 150; }, std::chrono::seconds(60));
  // The kill comes before stop, so consoles are mid-call when the process dies. Their calls throw,
  // and the catch ends those threads.
  server.Kill();
  stop = true;
  for (auto& t : consoles) t.join();
  // Checked only after the join, so no console thread is left running if it fails.
  ASSERT_TRUE(burst) << "the consoles' requests went unanswered:\n" << server.Log();

  // Starting again opens the database left by the kill. Terminate must then end the process with
  // exit code 0 before the file is opened here.
  server.Start({"--demo"});
  EXPECT_EQ(server.Terminate(), 0);
  TSqlDatabase db(server.DbFile());
  EXPECT_GT(Count(db, "SELECT COUNT(*) FROM journal WHERE action = 'withdraw' AND peer <> ''"), 0);
  // No transaction may have lost or doubled its deposit or withdraw journal line across the crash.
  EXPECT_EQ(Count(db,
                  "SELECT COUNT(*) FROM transactions t WHERE (SELECT COUNT(*) FROM journal j "
                  "WHERE j.transaction_id = t.id AND j.action IN ('deposit', 'withdraw')) <> 1"),
            0);
  // Each money line must match a transaction by id, shop and amount, where amount is deposit plus
  // withdraw.
  EXPECT_EQ(Count(db,
                  "SELECT COUNT(*) FROM journal j WHERE j.action IN ('deposit', 'withdraw') AND NOT EXISTS "
                  "(SELECT 1 FROM transactions t WHERE t.id = j.transaction_id AND t.deposit + t.withdraw = j.amount "
                  "AND t.shop_id = j.shop_id)"),
            0);
}

TEST_P(ServerJournal, TheJournalCommandPrintsWhatItIsAskedForBesideTheRunningServer) {
  TServerProcess& server = FServer;
  server.Start({"--demo"});
  std::string player;
  {
    TTestConsole console(server.Port());
    // A wrong password gets an empty token and should leave a refused line in the journal.
    EXPECT_EQ(console.Login("cashier", "wrong"), "");
    std::string token = console.Login("cashier", "cashier1");
    auto players = console.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{token}).Items;
    ASSERT_NE(console.Call<TBaseResponse>(cmdDeposit, Transaction(token, players[0].PlayerID, 12.5)).iResponse, 2);
    player = players[0].AccountLogin;
  }

  auto [code, csv] = RunJournal(server, {"--account", "cashier", "--since", "2000-01-01", "--csv"});
  ASSERT_EQ(code, 0) << csv;
  // rfind at position 0 returning 0 means the CSV starts with this header, ended by \r\n.
  EXPECT_EQ(csv.rfind("time,action,by,from,shop,account,amount,before,after,transaction,count,detail\r\n", 0), 0u)
      << csv;
  // A refused sign-in leaves shop, account, amount, balances and transaction empty, with count 1.
  EXPECT_NE(csv.find(",refused,cashier,127.0.0.1,,,,,,,1,cmdLogin: wrong login or password\r\n"), std::string::npos)
      << csv;
  EXPECT_NE(csv.find(",sign-in,cashier,127.0.0.1:"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",deposit,cashier,127.0.0.1:"), std::string::npos) << csv;
  EXPECT_NE(csv.find("," + player + ",12.50,"), std::string::npos) << csv;

  struct TCase {
    std::vector<std::string> Args;
    int Code;
    const char* Shows;
  };
  // Without --csv the header is tab-separated and ends in \n. Bad option values and unknown
  // options exit with code 2 and name the problem.
  const std::vector<TCase> cases = {
      {{"--since", "2999-01-01"},
       0,
       "time\taction\tby\tfrom\tshop\taccount\tamount\tbefore\tafter\ttransaction\tcount\t"
       "detail\n"},
      {{"--since", "yesterday"}, 2, "--since: \"yesterday\" is not a time"},
      {{"--shop", "x"}, 2, "--shop"},
      {{"--color"}, 2, "unknown option \"--color\" for journal"},
  };
  for (const auto& c : cases) {
    auto [caseCode, text] = RunJournal(server, c.Args);
    EXPECT_EQ(caseCode, c.Code) << c.Args[0] << ": " << text;
    EXPECT_NE(text.find(c.Shows), std::string::npos) << text;
  }
  // A start time in the future matches nothing, so only the header line is printed.
  auto [futureCode, future] = RunJournal(server, {"--since", "2999-01-01"});
  EXPECT_EQ(std::count(future.begin(), future.end(), '\n'), 1) << "the header only";
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerJournal, AllStoreKinds(), StoreKindName);
