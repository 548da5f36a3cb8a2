// kill -9 in a burst of deposits: after a restart the books agree, and every
// deposit a console saw answered is booked.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Commands.h"
#include "ServerLedger.h"
#include "ServerOnStore.h"
#include "ServerProcess.h"
#include "TestStores.h"
#include "TestWait.h"
#include "server/store/SqlDatabase.h"

using ServerCrash = TServerOnStoreTest;

// Four console threads, two per cashier login, deposit in a loop until the server dies. The killed
// server is then restarted on the same database and checked.
TEST_P(ServerCrash, AKilledServerKeepsEveryAnsweredDepositAndBalancedBooks) {
  TServerProcess& server = FServer;
  server.Start({"--demo", "--simulate"});
  std::int64_t before;
  {
    // The count taken before the burst lets the final check measure only the rows added since, not
    // the demo rows already there.
    TSqlDatabase db(server.DbFile());
    TSqlStatement st(db, "SELECT COUNT(*) FROM transactions");
    st.Step();
    before = st.Int64(0);
  }

  std::atomic<int> answered{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> consoles;
  for (const char* login : {"cashier", "cashier-lucky"}) {
    for (int c = 0; c < 2; ++c) {
      // The login is captured by value because the loop variable changes under the threads;
      // everything else is shared by reference.
      consoles.emplace_back([&, login] {
        try {
          TTestConsole console(server.Port());
          std::string token = console.Login(login, "cashier1");
          auto players = console.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{token}).Items;
          for (int i = 0; !stop; ++i) {
            TApplyTransactionData t;
            t.csConnection.sSecurityToken = token;
            // Players are taken in turn and amounts cycle from 1 to 7; for example i = 9 with 4
            // players gives player 1 and amount 3.
            t.tdTransaction.ID = players[i % players.size()].PlayerID;
            t.tdTransaction.Amount = 1 + i % 7;
            // Only answers other than 2 count as acknowledged. A call on a dead connection throws
            // and ends the thread through the catch below.
            if (console.Call<TBaseResponse>(cmdDeposit, t).iResponse != 2) ++answered;
          }
        } catch (...) {
          // The server died under the console.
        }
      });
    }
  }
  // The wait's result is kept instead of asserted at once, so the server is killed and the threads
  // joined even when the burst never arrives.
  const bool burst = WaitUntil([&] { return answered >= 150; }, std::chrono::seconds(60));
  server.Kill();
  // Read after the kill, the counter holds every answer a console received before the server died.
  int acknowledged = answered;
  stop = true;
  for (auto& t : consoles) t.join();
  ASSERT_TRUE(burst) << "the consoles' deposits went unanswered:\n" << server.Log();

  server.Start({"--demo"});  // not empty: nothing is seeded again
  EXPECT_EQ(server.Terminate(), 0) << "SIGTERM stops the server cleanly";
  EXPECT_NE(server.Log().find("stopping on SIGTERM"), std::string::npos);
  TSqlDatabase db(server.DbFile());
  EXPECT_EQ(LedgerDisagreements(db), std::vector<std::string>{});
  TSqlStatement st(db, "SELECT COUNT(*) FROM transactions");
  st.Step();
  // At least, not exactly: a deposit can be booked before its answer reaches the console.
  EXPECT_GE(st.Int64(0) - before, acknowledged);
  TSqlStatement managers(db, "SELECT COUNT(*) FROM managers");
  managers.Step();
  // Three managers means the restart on a non-empty database seeded nothing again.
  EXPECT_EQ(managers.Int(0), 3);
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerCrash, AllStoreKinds(), StoreKindName);
