// What many lines of one attacker can take from the real shop-server on loopback: each
// source address has its share of lines, workers and memory, a password check budget,
// and long history reads never stop another shop's movements.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "ProcessStatus.h"
#include "RawLine.h"
#include "ScopedOverrides.h"
#include "server/store/SqlDatabase.h"

namespace {
// Lets the test open as many sockets as the hard limit allows; false when that is fewer than aNeeded.
bool RaiseOpenFiles(rlim_t aNeeded) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur >= aNeeded;
}

// The PROXY v2 header a front sends for a TCP client at aClient (IPv4).
TBytes FrontHeader(const char* aClient) {
  TBytes h = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A, 0x21, 0x11, 0x00, 12};
  in_addr client{};
  ::inet_pton(AF_INET, aClient, &client);
  const auto* c = reinterpret_cast<const std::uint8_t*>(&client);
  h.insert(h.end(), c, c + 4);
  h.insert(h.end(), {127, 0, 0, 1, 0x30, 0x39, 0x43, 0x31});
  return h;
}

std::size_t Count(const std::string& aText, const std::string& aWhat) {
  std::size_t n = 0;
  for (auto at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + 1)) ++n;
  return n;
}
}  // namespace

// 2 000 lines from one address, directly and through a trusted front that names them
// all as one client: a console from another address (or another client of the front)
// still signs in, and the lines over the address's share are refused with a log line
// per address, not per line.
TEST(ServerShares, ThousandsOfLinesFromOneAddressCannotKeepAnotherFromSigningIn) {
  if (!RaiseOpenFiles(4400)) GTEST_SKIP() << "needs an open-file limit of 4400 (ulimit -n)";
  TServerProcess server;
  server.Start({"--demo", "--trusted-proxy", "127.0.0.3"});
  std::vector<std::unique_ptr<TRawLine>> flood;
  for (int i = 0; i < 2000; ++i) flood.push_back(std::make_unique<TRawLine>(server.Port(), 0, "127.0.0.1"));
  ASSERT_TRUE(WaitLog(server, "line refused: 200 lines not signed in from 127.0.0.1"));
  TRawConsole other(server.Port(), "127.0.0.2");
  EXPECT_FALSE(other.Login("cashier", "cashier1").empty());

  // Through the front: the flood names client 10.0.0.1, the console 10.0.0.2.
  for (int i = 0; i < 2000; ++i) {
    flood.push_back(std::make_unique<TRawLine>(server.Port(), 0, "127.0.0.3"));
    flood.back()->Send(FrontHeader("10.0.0.1"));
  }
  ASSERT_TRUE(WaitLog(server, "line refused: 200 lines not signed in from 10.0.0.1"));
  TRawConsole behindFront(server.Port(), "127.0.0.3", FrontHeader("10.0.0.2"));
  EXPECT_FALSE(behindFront.Login("cashier", "cashier1").empty());
  EXPECT_TRUE(WaitLog(server, "login of \"cashier\" from 10.0.0.2 via 127.0.0.3:"));
  // A line from the front without a header counts against no address and is served.
  TRawConsole noHeader(server.Port(), "127.0.0.3");
  EXPECT_FALSE(noHeader.Login("cashier", "cashier1").empty());
  EXPECT_LT(Count(server.Log(), "line refused"), 10u) << "refusals are logged once per address and interval";
}

// Before signing in, stray bytes are no activity: a line sending a garbage byte every second
// is dropped when its first request is due, one with a request behind it at the idle limit;
// a console left at the login window past both still signs in at its first try.
TEST(ServerShares, GarbageBeforeSigningInIsNoActivity) {
  TServerProcess server;
  server.Start({"--demo", "--limit", "first-request=2", "--limit", "idle-before-sign-in=3"});
  TTestConsole console(server.Port());  // at the login window: connected, asking nothing
  TRawLine garbage(server.Port()), askedOnce(server.Port());
  ASSERT_TRUE(askedOnce.Send(Frame(cmdGetUpdateFiles, {})));
  std::atomic<bool> stop{false};
  std::thread trickler([&] {
    while (!stop) {
      garbage.Send({0x00});
      askedOnce.Send({0x00});
      std::this_thread::sleep_for(1s);  // the peer's pace
    }
  });
  EXPECT_TRUE(garbage.WaitClosed(30s));
  EXPECT_TRUE(askedOnce.WaitClosed(30s));
  stop = true;
  trickler.join();
  EXPECT_TRUE(WaitLog(server, "line dropped: no request within 2 s of connecting"));
  EXPECT_TRUE(WaitLog(server, "line dropped: idle for 3 s before signing in"));
  EXPECT_FALSE(console.Login("cashier", "cashier1").empty()) << "the console reconnects and signs in";
}

// Under the sanitizers the server's allocator keeps what was freed in a quarantine of its own, so
// its RSS tells nothing of what our code keeps: the memory checks run in the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool cRssTellsOurMemory = false;
#else
constexpr bool cRssTellsOurMemory = true;
#endif

// 1 000 failed sign-ins with large fresh names: nothing of them is kept (RSS stays flat) and
// the log holds a line per address and interval, not one per name.
TEST(ServerShares, FailedSignInsWithLargeFreshNamesLeaveMemoryFlat) {
  TServerProcess server;
  server.Start({"--demo", "--limit", "sign-in-failures=100000"});
  TRawConsole guesser(server.Port(), "127.0.0.1");
  std::mt19937 random(11);
  auto attempts = [&](int aCount) {
    for (int i = 0; i < aCount; ++i) {
      std::string name(15000, 'n');
      for (auto& c : name) c = static_cast<char>('a' + random() % 26);
      ASSERT_EQ(guesser.Call(cmdLogin, SignIn(name, "x")).CommandType, ctResponse);
    }
  };
  attempts(100);
  const long before = ProcessStatusField(server.Pid(), "VmRSS");
  attempts(1000);
  const long after = ProcessStatusField(server.Pid(), "VmRSS");
  if (cRssTellsOurMemory)
    EXPECT_LT(after - before, 4 * 1024) << "kB kept by 1000 failed sign-ins (" << before << " kB before)";
  const std::string log = server.Log();
  EXPECT_LE(Count(log, "sign-in refused unchecked"), 1u);
  EXPECT_EQ(log.find(std::string(300, 'a')), std::string::npos);
}

// K lines (each from its own address) guessing one account get no more password checks
// than one line would: the free attempts, then one per delay step. The owner, signing in
// from the address it used before, is not kept waiting.
TEST(ServerShares, ParallelLinesGuessingOneAccountGetNoMoreChecksThanOne) {
  TServerProcess server;
  server.Start({"--demo", "--limit", "sign-in-delay=2", "--limit", "sign-in-failures=100000"});
  {
    TRawConsole owner(server.Port(), "127.0.0.2");
    ASSERT_FALSE(owner.Login("manager", "manager1").empty());
  }
  const int lines = 40;
  std::atomic<int> checked{0}, refused{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> guessers;
  const auto start = TClock::now();
  for (int i = 0; i < lines; ++i)
    guessers.emplace_back([&, i] {
      const std::string from = "127.0.1." + std::to_string(i + 1);
      TRawConsole line(server.Port(), from.c_str());
      for (int n = 0; !stop; ++n) {
        const TncCommand c = line.Call(cmdLogin, SignIn("manager", "guess" + std::to_string(n)), 10s);
        if (c.CommandType != ctResponse) break;
        ++(c.ResultIsErrorString ? refused : checked);
      }
    });
  ASSERT_TRUE(WaitUntil([&] { return refused > 0; }, 30s));
  TRawConsole owner(server.Port(), "127.0.0.2");
  const auto ownerStart = TClock::now();
  EXPECT_FALSE(owner.Login("manager", "manager1").empty());
  EXPECT_LT(TClock::now() - ownerStart, 2s) << "the owner waits for no turn of the guessers";
  std::this_thread::sleep_for(6s);  // the window the checks are counted in, not a wait for an event
  stop = true;
  for (auto& g : guessers) g.join();
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  // One line: 5 free checks, then one at 1 s, then one every 2 s (the owner's success freed 5 more).
  const double oneLine = 5 + 5 + 1 + seconds / 2 + 1;
  EXPECT_LE(checked, oneLine) << lines << " lines in " << seconds << " s; " << refused << " refused unchecked";
  EXPECT_GT(refused, 0);
}

// 200 signed-in lines sending small frames that each inflate to 4 MiB: a console from
// another address is still served, and the server's memory stays within the budget.
TEST(ServerShares, AnInflatingFloodStaysInTheBudgetAndOthersAreServed) {
  if (!RaiseOpenFiles(600)) GTEST_SKIP() << "needs an open-file limit of 600";
  TServerProcess server;
  const long budgetKb = 32 * 1024;
  {
    // One malloc arena for the server: with one per thread (glibc's default), each worker keeps
    // the 4 MiB buffers it freed for itself, and how much is kept so depends on which worker
    // happened to decode which frame (under load, up to twice the budget). The peak then shows what
    // the server held, which the budget is about.
    TEnvOverride oneArena("MALLOC_ARENA_MAX", "1");
    server.Start({"--demo", "--limit", "memory=" + std::to_string(budgetKb * 1024)});
  }
  TRawConsole cashier(server.Port(), "127.0.0.2");
  const std::string token = cashier.Login("cashier", "cashier1");
  ASSERT_FALSE(token.empty());
  const TncCommand players = cashier.Call(cmdGetPlayersInfo, TSerializer::ToBytes(TConnectionSecurity{token}));
  const std::int32_t player = TSerializer::FromBytes<TAdminPlayersInfos>(players.Data).Items.at(0).PlayerID;
  const long base = ProcessStatusField(server.Pid(), "VmRSS");

  TncCommand bomb;
  bomb.Cmd = cmdPing;
  bomb.RequiresResult = true;
  bomb.Data.assign(4u << 20, 0);
  bomb.Data.resize((4u << 20) - 200);  // inside the inflated limit with the command around it
  const TBytes body =
      EncryptBytes(CompressBytes(bomb.ToBytes(), zcMax), Utf8ToAnsi(TServerProcess::Key()), etTwoFish, true, false);
  TBytes frame = Header(static_cast<std::uint32_t>(body.size()));
  frame.insert(frame.end(), body.begin(), body.end());
  TBytes burst;
  for (int i = 0; i < 8; ++i) burst.insert(burst.end(), frame.begin(), frame.end());

  std::atomic<bool> stop{false};
  std::vector<std::thread> flooders;
  for (int t = 0; t < 4; ++t)
    flooders.emplace_back([&] {
      std::vector<std::unique_ptr<TRawConsole>> lines;
      for (int i = 0; i < 50; ++i) {
        lines.push_back(std::make_unique<TRawConsole>(server.Port(), "127.0.0.1"));
        if (lines.back()->Login("cashier", "cashier1").empty()) return;
      }
      while (!stop)
        for (auto& line : lines) {
          line->Line().Send(burst);
          for (int i = 0; i < 8 && !line->Line().ReadFrame(1ms).empty(); ++i) {
          }
        }
    });
  ASSERT_TRUE(WaitUntil([&] { return ProcessStatusField(server.Pid(), "VmRSS") > base + budgetKb / 4; }, 60s));
  double slowest = 0;
  for (int i = 0; i < 30; ++i) {
    const auto start = TClock::now();
    const TncCommand r = cashier.Call(cmdDeposit, TSerializer::ToBytes(Transaction(token, player, 1)));
    ASSERT_EQ(r.CommandType, ctResponse);
    EXPECT_EQ(TSerializer::FromBytes<TBaseResponse>(r.Data).iResponse, cResponseOk);
    slowest = std::max(slowest, std::chrono::duration<double>(TClock::now() - start).count());
  }
  stop = true;
  for (auto& f : flooders) f.join();
  EXPECT_LT(slowest, 5.0);
  const long peak = ProcessStatusField(server.Pid(), "VmHWM");
  RecordProperty("peak_rss_kb", std::to_string(peak));
  RecordProperty("slowest_deposit_s", std::to_string(slowest));
  // The budget, and as much again for the frames on their way and the heap's own keeping.
  if (cRssTellsOurMemory) EXPECT_LT(peak - base, 2 * budgetKb) << "kB over " << base << " kB before the flood";
}

// A manager reading an all-time history of 200 000 rows, over and over on four lines: the
// read is bounded (the manager is told to narrow the period) and runs beside the writer,
// so another shop's deposits go on.
TEST(ServerShares, AHistoryReadOf200000RowsLetsAnotherShopsDepositsGoOn) {
  TServerProcess server;
  server.Start({"--demo"});
  server.Terminate();
  std::int32_t goldenReel = 0;
  {
    TSqlDatabase db(server.DbFile());
    {
      TSqlStatement st(db, "SELECT id FROM shops WHERE name = 'Golden Reel'");
      ASSERT_TRUE(st.Step());
      goldenReel = st.Int(0);
    }
    // Movements of nothing (the balances stay as they are), 200 000 of them in the current shift.
    TSqlStatement fill(db,
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                       "INSERT INTO transactions(shift_id, shop_id, player_id, time, manager, string1, deposit) "
                       "SELECT s.id, s.shop_id, (SELECT id FROM players WHERE shop_id = s.shop_id LIMIT 1), "
                       "s.start_time, 'cashier-golden', 'Deposit', 0 FROM shifts s, n "
                       "WHERE s.shop_id = ?1 AND s.current = 1");
    fill.BindAll(goldenReel);
    fill.Exec();
  }
  server.Start({});
  TRawConsole cashier(server.Port(), "127.0.0.2");
  const std::string token = cashier.Login("cashier", "cashier1");
  ASSERT_FALSE(token.empty());
  const std::int32_t player =
      TSerializer::FromBytes<TAdminPlayersInfos>(
          cashier.Call(cmdGetPlayersInfo, TSerializer::ToBytes(TConnectionSecurity{token})).Data)
          .Items.at(0)
          .PlayerID;
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::string refusal;
  std::mutex refusalLock;
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      TRawConsole manager(server.Port(), "127.0.0.1");
      const std::string managerToken = manager.Login("manager", "manager1");
      TGetGameSessions request;
      request.fConnection.sSecurityToken = managerToken;
      request.ShopID = goldenReel;
      request.StartTime = 0;
      request.EndTime = 1e6;
      TBytes data = TSerializer::ToBytes(request);
      while (!stop) {
        const TncCommand c = manager.Call(cmdGetShifts, data);
        if (c.CommandType != ctResponse) break;
        if (c.ResultIsErrorString) {
          std::lock_guard<std::mutex> lock(refusalLock);
          refusal.assign(c.Data.begin(), c.Data.end());
        }
        ++reads;
      }
    });
  ASSERT_TRUE(WaitUntil([&] { return reads > 4; }, 60s));
  double slowest = 0;
  for (int i = 0; i < 100; ++i) {
    const auto start = TClock::now();
    const TncCommand r = cashier.Call(cmdDeposit, TSerializer::ToBytes(Transaction(token, player, 1)));
    ASSERT_EQ(r.CommandType, ctResponse);
    slowest = std::max(slowest, std::chrono::duration<double>(TClock::now() - start).count());
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_LT(slowest, 5.0);
  RecordProperty("slowest_deposit_s", std::to_string(slowest));
  EXPECT_NE(refusal.find("More than 50000 rows in this period; narrow the period."), std::string::npos) << refusal;
}
