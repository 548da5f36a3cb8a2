// The operator's view of the real shop-server: /metrics read by Prometheus's own parser while
// consoles book, /health as a load balancer sees it, scrapes that misbehave, and the backup and
// check commands on live stores.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "Commands.h"
#include "DemoNetwork.h"
#include "PostgresCluster.h"
#include "ServerLedger.h"
#include "ServerOnStore.h"
#include "ServerProcess.h"
#include "ServerStore.h"
#include "SqlDatabase.h"
#include "TestWait.h"
#include "TransactionRequest.h"
#include "ncCommand.h"

namespace {
using namespace std::chrono_literals;

// Opens a blocking TCP connection to the loopback address on aPort, and the caller owns and must
// close the returned descriptor. SOCK_CLOEXEC keeps the descriptor out of the shells that popen
// starts for the python3 and PostgreSQL tools. When connect fails, the descriptor is closed before
// the throw, so a failed call leaves nothing open.
int Connect(int aPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // sockaddr_in holds the port and address in network byte order, hence htons and htonl.
  address.sin_port = htons(static_cast<std::uint16_t>(aPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect to port " + std::to_string(aPort));
  }
  return fd;
}

// Reads until the peer closes or aTimeout passes; what came, and whether the peer closed.
std::pair<std::string, bool> ReadToEnd(int aFd, std::chrono::milliseconds aTimeout) {
  // Bytes gather here across every recv until the peer closes or the deadline passes; a reply
  // split over many packets comes back as one string.
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  for (;;) {
    // The remaining time is recomputed on every pass so poll never waits beyond the single
    // deadline fixed above. With a 10 s timeout and a peer closing after 2 s, the call returns
    // after about 2 s with everything read and true.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {got, false};
    pollfd p{aFd, POLLIN, 0};
    // A poll that times out (0) or fails (-1) simply loops; the next pass sees no time left and
    // returns what came with false.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t n = ::recv(aFd, buffer, sizeof buffer, 0);
    // recv returning 0 is an orderly close and a negative value is an error such as a reset; both
    // are reported as closed, which the tests read as the server having dropped the line.
    if (n <= 0) return {got, true};
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

// Status stays 0 when the reply does not begin with an HTTP/1.1 status line, for example when the
// server closed without answering; Body stays empty when no blank line ends the headers.
struct THttpAnswer {
  int Status = 0;
  std::string Body;
};

// One request per connection: the reply is read until the server closes or 10 s pass, with no
// Content-Length handling, so it depends on the server closing after its answer. MSG_NOSIGNAL
// keeps a send on a connection the server already closed from raising SIGPIPE in the test process.
THttpAnswer HttpGet(int aPort, const std::string& aPath) {
  const int fd = Connect(aPort);
  const std::string request = "GET " + aPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  auto [text, closed] = ReadToEnd(fd, 10s);
  ::close(fd);
  THttpAnswer answer;
  // rfind at position 0 is a prefix test; atoi then starts after the nine characters of "HTTP/1.1
  // " and stops at the next space, so "HTTP/1.1 503 Service Unavailable" gives 503.
  if (text.rfind("HTTP/1.1 ", 0) == 0) answer.Status = std::atoi(text.c_str() + 9);
  const auto body = text.find("\r\n\r\n");
  // The body begins after the blank line, and the +4 skips the "\r\n\r\n" itself.
  if (body != std::string::npos) answer.Body = text.substr(body + 4);
  return answer;
}

// The server is started with its metrics listener on port 0, so the kernel picks the port and the
// log line is where the test learns it. atoi reads the digits right after the marker and stops at
// the first non-digit. Without the line, the whole log goes into the exception.
int MetricsPort(TServerProcess& aServer) {
  const std::string log = aServer.Log();
  const std::string marker = "metrics on 127.0.0.1:";
  const auto at = log.find(marker);
  if (at == std::string::npos) throw std::runtime_error("no metrics line in the log:\n" + log);
  return std::atoi(log.c_str() + at + marker.size());
}

// /metrics as Prometheus's own parser (python3-prometheus-client) reads it: "name{labels}" -> value,
// with labels sorted and written as name=value; "#TYPE name" -> its type.
std::map<std::string, std::string> Scrape(TServerProcess& aServer) {
  // A status other than 200 throws rather than handing an error page to the parser.
  const THttpAnswer answer = HttpGet(MetricsPort(aServer), "/metrics");
  if (answer.Status != 200) throw std::runtime_error("/metrics answered " + std::to_string(answer.Status));
  // The body is written to a file in the server's own folder so the script reads exactly what was
  // served; each scrape overwrites it.
  const std::string file = aServer.Dir() + "/metrics.txt";
  std::ofstream(file, std::ios::binary) << answer.Body;
  // 2>&1 merges the parser's complaints into the pipe so they reach the exception text together
  // with the body that caused them.
  const std::string command = std::string("/usr/bin/python3 ") + METRICS_SCRAPE_SCRIPT + " " + file + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  // Reads the script's output to end of file; pclose then waits for the child and gives its exit
  // status, and any nonzero status throws.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != 0) throw std::runtime_error("the exposition parser refused /metrics: " + out + "\n" + answer.Body);
  std::map<std::string, std::string> samples;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Each output line is three tab-separated fields, either name, labels and value, or "#TYPE",
    // name and type. For "shop_server_up\t\t1", tab1 is 14 and tab2 is 15, the labels are empty,
    // and the key becomes "shop_server_up{}" mapped to "1", which is why callers write empty
    // braces for unlabelled samples.
    const auto tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
    // A type line such as "#TYPE\tshop_server_movements\tcounter" becomes the key "#TYPE
    // shop_server_movements" with the value "counter".
    if (line.rfind("#TYPE\t", 0) == 0)
      samples["#TYPE " + line.substr(tab1 + 1, tab2 - tab1 - 1)] = line.substr(tab2 + 1);
    else
      samples[line.substr(0, tab1) + "{" + line.substr(tab1 + 1, tab2 - tab1 - 1) + "}"] = line.substr(tab2 + 1);
  }
  return samples;
}

// A missing sample throws instead of reading as 0, so a metric that disappears cannot pass as a
// zero count.
double Value(const std::map<std::string, std::string>& aSamples, const std::string& aKey) {
  const auto it = aSamples.find(aKey);
  if (it == aSamples.end()) throw std::runtime_error("no sample " + aKey);
  return std::stod(it->second);
}

// Runs the server binary as a command-line tool through TServerProcess::RunTool, with its output
// captured in tool.out in the server's folder. The old file is removed first so a run that writes
// nothing cannot show the previous run's text. Returns the exit code and the whole output.
std::pair<int, std::string> RunTool(const TServerProcess& aServer, const std::vector<std::string>& aArgs) {
  const std::string out = aServer.Dir() + "/tool.out";
  std::remove(out.c_str());
  const int code = TServerProcess::RunTool(aArgs, out);
  std::ifstream in(out, std::ios::binary);
  return {code, std::string(std::istreambuf_iterator<char>(in), {})};
}
// Two cashiers booking deposits and withdrawals on aServer until Stop.
class TDepositLoad {
 public:
  // Starts two console threads, one signed in as "cashier" and one as "cashier-lucky", both with
  // the password "cashier1". Each fetches the player list once and cycles through it until FStop
  // is set. Every answered call counts in FAnswered, whatever its response code.
  explicit TDepositLoad(int aPort) {
    for (int c = 0; c < 2; ++c) {
      // The threads capture this, so they must be joined before the members go; the destructor's
      // Stop sees to that.
      FConsoles.emplace_back([this, aPort, c] {
        TTestConsole console(aPort);
        const std::string token = console.Login(c == 0 ? "cashier" : "cashier-lucky", "cashier1");
        auto players = console.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{token}).Items;
        for (int i = 0; !FStop; ++i) {
          // i modulo the list size walks the players round and round.
          const auto& player = players[static_cast<std::size_t>(i) % players.size()];
          // Every fourth request (i = 3, 7, 11…) is a withdrawal passing -1 and the player's
          // GameSpins to Transaction. The rest are deposits of 1 + i % 3, which gives 1, 2 and 3
          // for i = 0, 1 and 2, then 2 for i = 4.
          if (i % 4 == 3)
            console.Call<TBaseResponse>(cmdWithdraw, Transaction(token, player.PlayerID, -1, player.GameSpins));
          else
            console.Call<TBaseResponse>(cmdDeposit, Transaction(token, player.PlayerID, 1 + i % 3));
          ++FAnswered;
        }
      });
    }
  }
  // A joinable std::thread destroyed unjoined ends the program, so stopping here covers tests that
  // leave early through a failed ASSERT.
  ~TDepositLoad() { Stop(); }
  // Whether 40 more requests were answered within a minute.
  bool Flowing() {
    // Takes a snapshot of the count and waits for 40 more answers. The backup tests call it before
    // and after the copy to show that bookings ran on beside it.
    const int from = FAnswered;
    return WaitUntil([&] { return FAnswered >= from + 40; }, 60s);
  }
  void Stop() {
    // FStop is checked before each request, so a join waits for at most one call in flight per
    // thread. Calling Stop twice does no harm: a joined thread is no longer joinable.
    FStop = true;
    for (auto& t : FConsoles)
      if (t.joinable()) t.join();
  }

 private:
  // Both fields are atomic because the console threads write them while the test thread reads
  // them.
  std::atomic<int> FAnswered{0};
  std::atomic<bool> FStop{false};
  std::vector<std::thread> FConsoles;
};

// A new database of aCluster holding the demo network, seeded here (a server's start has a time limit).
std::string DemoDatabase(TPostgresCluster& aCluster, const std::string& aName = {}) {
  // Creates the database and seeds the demo network through a TServerStore in this process, before
  // any server starts on it. The store object is gone when the URL is returned.
  const std::string url = aCluster.CreateDatabase(aName);
  TServerStore store(url);
  SeedDemoNetwork(store);
  return url;
}

// Runs a PostgreSQL program of aCluster's (pg_dump, createdb…) as its superuser; its exit code and output.
std::pair<int, std::string> RunPostgresTool(const TPostgresCluster& aCluster, const std::string& aCommand) {
  // The PG variables are set on the command line ahead of the program, so pg_dump, createdb and
  // pg_restore reach the cluster through its socket folder, port and user without any other setup.
  const std::string command = "PGHOST=" + aCluster.SocketDir() + " PGPORT=" + std::to_string(aCluster.Port()) +
                              " PGUSER=" + aCluster.User() + " " + TPostgresCluster::BinDir() + "/" + aCommand +
                              " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  // pclose returns a wait status; WIFEXITED/WEXITSTATUS turn a raw 256 into exit code 1, and a
  // tool killed by a signal gives -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}
}  // namespace

TEST(ServerMetrics, PrometheusReadsTheCountersMovingWithDepositsAndADroppedLineUnderItsCause) {
  TServerProcess server;
  server.Start({"--demo", "--metrics", "127.0.0.1:0"});
  // Up once the store's first answer came (a moment after the listener).
  std::map<std::string, std::string> before;
  // The assignment inside the lambda keeps the last scrape in before, so the baselines below come
  // from the first scrape that shows the server up.
  ASSERT_TRUE(WaitUntil([&] { return Value(before = Scrape(server), "shop_server_up{}") == 1; }));
  EXPECT_EQ(before.at("#TYPE shop_server_request_duration_seconds"), "histogram");
  EXPECT_EQ(before.at("#TYPE shop_server_movements"), "counter");
  EXPECT_GT(Value(before, "process_resident_memory_bytes{}"), 0);
  // No console has signed in yet.
  EXPECT_EQ(Value(before, "shop_server_lines_open{state=signed_in}"), 0);
  // lower_bound finds the first key at or after the prefix; the rfind test below confirms that key
  // really is a build_info sample and not some later name.
  const auto version = before.lower_bound("shop_server_build_info{version=");
  ASSERT_NE(version, before.end());
  EXPECT_EQ(version->first.rfind("shop_server_build_info{version=shop-server ", 0), 0u) << version->first;

  TTestConsole console(server.Port());
  const std::string token = console.Login("cashier", "cashier1");
  ASSERT_FALSE(token.empty());
  auto players = console.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{token}).Items;
  // Three deposits of 5 on the first player must each book with response 0.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(console.Call<TBaseResponse>(cmdDeposit, Transaction(token, players[0].PlayerID, 5)).iResponse, 0);
  // An amount of 1e9 goes past the shop's credit: response 2, counted as a refused deposit.
  EXPECT_EQ(console.Call<TBaseResponse>(cmdDeposit, Transaction(token, players[0].PlayerID, 1e9)).iResponse, 2)
      << "beyond the shop's credit";

  // A peer announcing a frame far over request-size is dropped, and counted under that limit.
  const int hostile = Connect(server.Port());
  // The header announces a frame of 2^30 bytes. The server closes the line after reading only this
  // header, so ReadToEnd reports a close well within 10 s.
  const auto header = ncFrameHeader(std::size_t{1} << 30);
  ::send(hostile, header.data(), header.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(ReadToEnd(hostile, 10s).second) << "the server keeps the hostile line";
  ::close(hostile);

  std::map<std::string, std::string> after;
  // The drop is counted a little after the close, so the scrape is repeated until the counter
  // shows it.
  ASSERT_TRUE(WaitUntil([&] {
    after = Scrape(server);
    return Value(after, "shop_server_lines_dropped_total{cause=request-size}") == 1;
  })) << server.Log();
  // Differences from before isolate this test's traffic from whatever the demo seeding counted:
  // three booked, one refused.
  EXPECT_EQ(Value(after, "shop_server_movements_total{kind=deposit,result=booked}") -
                Value(before, "shop_server_movements_total{kind=deposit,result=booked}"),
            3);
  EXPECT_EQ(Value(after, "shop_server_movements_total{kind=deposit,result=refused}") -
                Value(before, "shop_server_movements_total{kind=deposit,result=refused}"),
            1);
  // These are absolute because this server started fresh: one sign-in, and the console still on.
  EXPECT_EQ(Value(after, "shop_server_sign_ins_total{result=accepted}"), 1);
  EXPECT_EQ(Value(after, "shop_server_lines_open{state=signed_in}"), 1);
  EXPECT_EQ(Value(after, "shop_server_lines_dropped_total{cause=idle}"), 0);
  // Every request is in the latency histogram, every booking among the store's transactions.
  EXPECT_GE(Value(after, "shop_server_request_duration_seconds_count{}") -
                Value(before, "shop_server_request_duration_seconds_count{}"),
            6);
  // Histogram buckets are cumulative, so the +Inf bucket must equal the count.
  EXPECT_EQ(Value(after, "shop_server_request_duration_seconds_bucket{le=+Inf}"),
            Value(after, "shop_server_request_duration_seconds_count{}"));
  // Each of the three booked deposits ran as a store transaction.
  EXPECT_GE(Value(after, "shop_server_store_transaction_duration_seconds_count{}") -
                Value(before, "shop_server_store_transaction_duration_seconds_count{}"),
            3);
  EXPECT_GT(Value(after, "shop_server_pushes_queued_total{}"), Value(before, "shop_server_pushes_queued_total{}"))
      << "the deposits pushed the player's card to the cashier";
  EXPECT_GT(Value(after, "shop_server_push_delivery_seconds_count{}"), 0);
  EXPECT_EQ(Value(after, "shop_server_backlog_bytes{}"), 0) << "everything queued was written";
  // GE 0 only asserts that the gauge exists, because Value throws for a missing sample.
  EXPECT_GE(Value(after, "shop_server_sessions{state=held}"), 0);
  EXPECT_EQ(HttpGet(MetricsPort(server), "/health").Body, "ok\n");
  EXPECT_EQ(HttpGet(MetricsPort(server), "/nothing").Status, 404);

  console.Disconnect();
  // The signed-in gauge falls back to 0 after the console has gone, so the test polls until it
  // does.
  ASSERT_TRUE(WaitUntil([&] { return Value(Scrape(server), "shop_server_lines_open{state=signed_in}") == 0; }));
}

TEST(ServerMetrics, OversizedSlowAndSurplusScrapesAreDroppedWhileConsolesAreServed) {
  TServerProcess server;
  server.Start({"--demo", "--metrics", "127.0.0.1:0"});
  const int port = MetricsPort(server);

  // A request that never ends its headers is cut at 4096 bytes.
  const int oversized = Connect(port);
  // The request never sends the blank line that ends headers, and its 8000 padding bytes pass the
  // 4096-byte cut.
  const std::string endless = "GET /metrics HTTP/1.1\r\nX-Long: " + std::string(8000, 'x');
  ::send(oversized, endless.data(), endless.size(), MSG_NOSIGNAL);
  auto [oversizedGot, oversizedClosed] = ReadToEnd(oversized, 10s);
  EXPECT_TRUE(oversizedClosed);
  // Closed with nothing written back: no error page is sent.
  EXPECT_EQ(oversizedGot, "") << "nothing is answered to it";
  ::close(oversized);

  // Eight scrapers that send nothing hold every place; a ninth is closed at once; consoles and the
  // operator's next scrape do not wait for them.
  std::vector<int> silent;
  // Eight connections that never send a byte fill every place, matching the limit of 8 in the log
  // line checked below.
  for (int i = 0; i < 8; ++i) silent.push_back(Connect(port));
  // Taken in the order they came: the ninth after the eight.
  const int ninth = Connect(port);
  // A close within 3 s, well under the 5 s drop of a silent scraper, shows that the ninth
  // connection was refused and not timed out.
  EXPECT_TRUE(ReadToEnd(ninth, 3s).second) << "the ninth scraper is closed at once";
  ::close(ninth);
  EXPECT_NE(server.Log().find("metrics request refused: 8 scrapes open (limit 8)"), std::string::npos) << server.Log();
  {
    // The console port is served even though every metrics place is taken.
    TTestConsole console(server.Port());
    EXPECT_FALSE(console.Login("cashier", "cashier1").empty()) << "a console is served meanwhile";
  }
  for (int fd : silent) {
    // The reads run one after another: the first waits out the 5 s drop, and by then the others
    // are already closed.
    EXPECT_TRUE(ReadToEnd(fd, 15s).second) << "a silent scraper is dropped after 5 s";
    ::close(fd);
  }
  const std::string log = server.Log();
  EXPECT_NE(log.find("metrics request dropped: request over 4096 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("metrics request dropped: not done within 5000 ms"), std::string::npos) << log;
  // With the silent scrapers gone, places are free again and both /health and /metrics answer.
  EXPECT_EQ(HttpGet(port, "/health").Status, 200);
  EXPECT_EQ(Value(Scrape(server), "shop_server_up{}"), 1);
}

TEST(ServerHealth, AnswersOkWhileServingAnd503WithTheReasonWhilePostgresIsDownAndTimesTheOtherInstancesChanges) {
  TPostgresCluster cluster;
  cluster.Start();
  // The database is seeded before the server starts, so the server's start is not spent on
  // seeding.
  const std::string url = DemoDatabase(cluster);
  TServerProcess server;
  server.SetStore(url);
  server.Start({"--instance", "b", "--metrics", "127.0.0.1:0"});
  const int port = MetricsPort(server);
  THttpAnswer up;
  // The first answer of the store may come a moment after the listener.
  EXPECT_TRUE(WaitUntil([&] { return (up = HttpGet(port, "/health")).Status == 200; })) << up.Body;
  EXPECT_EQ(up.Body, "ok\n");

  // A deposit through another instance reaches this one's cashier: its lag from the other's commit is timed.
  TServerProcess other;
  other.SetStore(url);
  other.Start({"--instance", "a"});
  // The deposit below is made only after this server logs that it hears the other instances, so
  // the push it must deliver is not missed.
  const auto hearing = [&] {
    return server.Log().find("hearing the changes of the other instances") != std::string::npos;
  };
  ASSERT_TRUE(WaitUntil(hearing, 30s)) << server.Log();
  {
    TTestConsole here(server.Port());
    ASSERT_FALSE(here.Login("cashier", "cashier1").empty());
    TTestConsole there(other.Port());
    const std::string token = there.Login("cashier", "cashier1");
    const auto player = there.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{token}).Items.at(0);
    ASSERT_EQ(there.Call<TBaseResponse>(cmdDeposit, Transaction(token, player.PlayerID, 5)).iResponse, 0);
    // A balance push for that player on this server's console shows that the change committed on
    // the other instance crossed over through the store.
    ASSERT_TRUE(here.WaitPush<TBalanceInfo>(cmdPushPlayerBalance, [&](const TBalanceInfo& b) {
      return b.ID == player.PlayerID;
    })) << server.Log();
  }
  std::map<std::string, std::string> heard;
  // The test polls because the push is queued before the lag is noted, so the histogram can trail
  // the push just received.
  ASSERT_TRUE(WaitUntil([&] {
    return Value(heard = Scrape(server), "shop_server_store_notify_lag_seconds_count{}") >= 1;
  })) << "the push is queued before the lag is noted";
  EXPECT_EQ(heard.at("#TYPE shop_server_store_notify_lag_seconds"), "histogram");
  // The sum staying under 10 times the count means a mean lag below 10 s: one notice at 0.003 s
  // gives 0.003 < 10.
  EXPECT_LT(Value(heard, "shop_server_store_notify_lag_seconds_sum{}"),
            10 * Value(heard, "shop_server_store_notify_lag_seconds_count{}"))
      << "milliseconds on one machine, not a clock's misreading";
  // The notices connection has not had to reconnect yet; the count after the restart is compared
  // against this.
  EXPECT_EQ(Value(heard, "shop_server_store_reconnects_total{connection=notices}"), 0);

  cluster.Stop();
  THttpAnswer down;
  // With the cluster stopped, /health turns to 503 within 20 s, and its body is a single line
  // beginning with "store unreachable: ".
  ASSERT_TRUE(WaitUntil([&] { return (down = HttpGet(port, "/health")).Status == 503; }, 20s)) << down.Body;
  EXPECT_EQ(down.Body.rfind("store unreachable: ", 0), 0u) << down.Body;
  EXPECT_EQ(std::count(down.Body.begin(), down.Body.end(), '\n'), 1) << "one line: " << down.Body;
  // Scrape throws on anything but 200, so this also shows that /metrics keeps answering while up
  // is 0.
  EXPECT_EQ(Value(Scrape(server), "shop_server_up{}"), 0) << "the scrape itself still answers";

  cluster.Start();
  EXPECT_TRUE(WaitUntil([&] { return HttpGet(port, "/health").Status == 200; }, 20s)) << server.Log();
  // Both of its connections to the store are made again, and counted apart.
  EXPECT_TRUE(WaitUntil(
      [&] {
        // Each try opens a fresh console; a throw from connecting or signing in counts as not yet.
        try {
          TTestConsole console(server.Port());
          return !console.Login("cashier", "cashier1").empty();
        } catch (const std::exception&) {
          return false;  // the store's first answers after its restart may be refusals
        }
      },
      60s))
      << server.Log();
  std::map<std::string, std::string> again;
  EXPECT_TRUE(WaitUntil(
      [&] {
        // Both connections, notices and queries, must have counted a reconnect since the cluster
        // came back.
        again = Scrape(server);
        return Value(again, "shop_server_store_reconnects_total{connection=notices}") >= 1 &&
               Value(again, "shop_server_store_reconnects_total{connection=queries}") >= 1;
      },
      60s))
      << server.Log();
  // The server still ends with exit code 0 after the outage.
  EXPECT_EQ(server.Terminate(), 0);
}

using StoreCheckTool = TServerOnStoreTest;

TEST_P(StoreCheckTool, FindsEachTamperedFigureBesideTheRunningServer) {
  // FServer comes from the fixture, so this runs once for each store kind; DbFile() is the file
  // path or the database URL that the tool's --db takes.
  TServerProcess& server = FServer;
  server.Start({"--demo"});
  // The check runs beside the live server, and a sound store gives exit code 0.
  auto [soundCode, sound] = RunTool(server, {"check", "--db", server.DbFile()});
  EXPECT_EQ(soundCode, 0) << sound;
  EXPECT_NE(sound.find("checked  players: "), std::string::npos) << sound;
  EXPECT_NE(sound.find("the store is sound"), std::string::npos) << sound;

  struct TCase {
    const char* Tamper;
    const char* Undo;
    const char* Finds;
  };
  // Each case changes one figure behind the server's back, expects the check to report it, then
  // applies the inverse update so the next case starts from a sound store. Finds is the text the
  // report must contain for that figure.
  const TCase cases[] = {
      {"UPDATE players SET money = money + 1 WHERE id = (SELECT MIN(id) FROM players)",
       "UPDATE players SET money = money - 1 WHERE id = (SELECT MIN(id) FROM players)", ": money "},
      {"UPDATE shops SET balance_in = balance_in + 100 WHERE id = (SELECT MIN(id) FROM shops)",
       "UPDATE shops SET balance_in = balance_in - 100 WHERE id = (SELECT MIN(id) FROM shops)", ": in "},
      {"UPDATE shops SET credit = credit - 1 WHERE id = (SELECT MIN(id) FROM shops WHERE unlimited = 0)",
       "UPDATE shops SET credit = credit + 1 WHERE id = (SELECT MIN(id) FROM shops WHERE unlimited = 0)", ": credit "},
      // A booked deposit changed behind the books: the player and the shop both disagree.
      {"UPDATE transactions SET deposit = deposit + 1 WHERE id = (SELECT MAX(id) FROM transactions WHERE deposit > 0)",
       "UPDATE transactions SET deposit = deposit - 1 WHERE id = (SELECT MAX(id) FROM transactions WHERE deposit > 0)",
       "its deposits"},
  };
  // The edits are made through a direct connection to the same store the server is running on.
  TSqlDatabase db(server.DbFile());
  for (const auto& c : cases) {
    db.ExecScript(c.Tamper);
    auto [code, text] = RunTool(server, {"check", "--db", server.DbFile()});
    // Exit code 1 means the store is not sound, apart from 2, which the backup cases below get for
    // a wrong use of the command.
    EXPECT_EQ(code, 1) << c.Tamper << "\n" << text;
    EXPECT_NE(text.find("WRONG    "), std::string::npos) << text;
    EXPECT_NE(text.find(c.Finds), std::string::npos) << c.Tamper << "\n" << text;
    EXPECT_NE(text.find("is NOT sound"), std::string::npos) << text;
    db.ExecScript(c.Undo);
  }
  // After every undo the store is sound again, which confirms that each inverse update matched its
  // tamper.
  EXPECT_EQ(RunTool(server, {"check", "--db", server.DbFile()}).first, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreCheckTool, AllStoreKinds(), StoreKindName);

TEST(StoreBackup, ACopyTakenDuringDepositsRestoresToBalancedBooksAndConsolesSignIn) {
  TServerProcess server;
  server.Start({"--demo"});
  TDepositLoad load(server.Port());
  // The load must be booking before the backup starts, or the second Flowing would prove nothing.
  ASSERT_TRUE(load.Flowing());
  const std::string copy = server.Dir() + "/backup.db";
  auto [code, text] = RunTool(server, {"backup", "--db", server.DbFile(), "--out", copy});
  // The second Flowing shows at least 40 more answers after the copy, so the backup did not halt
  // the consoles.
  const bool flowing = load.Flowing();
  load.Stop();
  ASSERT_EQ(code, 0) << text;
  EXPECT_TRUE(flowing) << "the deposits went on beside the backup";
  EXPECT_NE(text.find("checked  integrity: PRAGMA integrity_check says ok"), std::string::npos) << text;
  EXPECT_NE(text.find("the copy is sound"), std::string::npos) << text;
  // Masking with perms::all drops everything but the permission bits, and the copy must be exactly
  // owner read and write.
  EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(copy + "-wal")) << "the copy stands alone";

  // The restore as the operator does it: the copy becomes the store of a server that starts on it.
  TServerProcess restored;
  // The copy replaces the restored server's store before it starts; Start without --demo then
  // serves the copied data as it stands.
  std::filesystem::copy_file(copy, restored.DbFile());
  restored.Start({});
  {
    TTestConsole console(restored.Port());
    const std::string token = console.Login("cashier", "cashier1");
    ASSERT_FALSE(token.empty()) << restored.Log();
    auto players = console.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{token}).Items;
    EXPECT_EQ(console.Call<TBaseResponse>(cmdDeposit, Transaction(token, players[0].PlayerID, 7)).iResponse, 0);
  }
  EXPECT_EQ(restored.Terminate(), 0);
  EXPECT_EQ(server.Terminate(), 0);
  TSqlDatabase db(restored.DbFile());
  // The ledger check finds nothing out of balance in the restored copy.
  EXPECT_EQ(LedgerDisagreements(db), std::vector<std::string>{});
  TSqlDatabase original(server.DbFile());
  TSqlStatement copied(db, "SELECT COUNT(*) FROM transactions");
  TSqlStatement all(original, "SELECT COUNT(*) FROM transactions");
  ASSERT_TRUE(copied.Step() && all.Step());
  // For integers, copied < all + 1 means copied ≤ all. The copy also holds the one deposit booked
  // on the restored server, and the original kept booking while the second Flowing waited for 40
  // more answers.
  EXPECT_LT(copied.Int64(0), all.Int64(0) + 1) << "the copy is a moment of the store, not more";
  EXPECT_EQ(RunTool(restored, {"check", "--db", restored.DbFile()}).first, 0);
}

TEST(StoreBackup, APostgresDumpTakenDuringDepositsRestoresIntoANewDatabaseThatChecksAndServes) {
  // The commands of the deployment guide, on databases named as there.
  TPostgresCluster cluster;
  cluster.Start();
  TServerProcess server;
  // The database is named "shop", as pg_dump below names it.
  server.SetStore(DemoDatabase(cluster, "shop"));
  server.Start({});
  TDepositLoad load(server.Port());
  ASSERT_TRUE(load.Flowing());
  const std::string dump = server.Dir() + "/shop.dump";
  // pg_dump -Fc writes the custom archive format that pg_restore reads, taken while the load runs.
  auto [dumped, dumpSays] = RunPostgresTool(cluster, "pg_dump -Fc -f " + dump + " shop");
  const bool flowing = load.Flowing();
  load.Stop();
  ASSERT_EQ(dumped, 0) << dumpSays;
  EXPECT_TRUE(flowing) << "the deposits went on beside the dump";

  const std::string owner = cluster.User();
  // The new database is owned by the cluster's user. --no-owner with --role makes the restored
  // objects belong to that role and not to whatever the dump recorded.
  auto [created, createSays] = RunPostgresTool(cluster, "createdb -O " + owner + " shop_restore");
  ASSERT_EQ(created, 0) << createSays;
  auto [restoredCode, restoreSays] =
      RunPostgresTool(cluster, "pg_restore -d shop_restore --no-owner --role=" + owner + " " + dump);
  ASSERT_EQ(restoredCode, 0) << restoreSays;
  // The check tool takes a database URL just as it takes a file.
  auto [checked, checkSays] = RunTool(server, {"check", "--db", cluster.Url("shop_restore")});
  EXPECT_EQ(checked, 0) << checkSays;
  EXPECT_NE(checkSays.find("checked  players: "), std::string::npos) << checkSays;
  EXPECT_EQ(server.Terminate(), 0);

  TServerProcess restored;
  restored.SetStore(cluster.Url("shop_restore"));
  restored.Start({});
  {
    TTestConsole console(restored.Port());
    const std::string token = console.Login("cashier", "cashier1");
    ASSERT_FALSE(token.empty()) << restored.Log();
    auto players = console.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{token}).Items;
    EXPECT_EQ(console.Call<TBaseResponse>(cmdDeposit, Transaction(token, players[0].PlayerID, 7)).iResponse, 0)
        << "the restored database books on (its ids go on from the dump's)";
  }
  EXPECT_EQ(restored.Terminate(), 0);
  EXPECT_EQ(RunTool(restored, {"check", "--db", cluster.Url("shop_restore")}).first, 0);
}

// Each backup into a folder prints its path, and --keep 2 leaves only the two newest.
TEST(StoreBackup, KeepsTheNewestCopiesAndNeverOverwritesOrInventsAFile) {
  TServerProcess server;
  server.Start({"--demo"});
  const std::string folder = server.Dir() + "/backups";
  std::vector<std::string> made;
  for (int i = 0; i < 3; ++i) {
    auto [code, text] = RunTool(server, {"backup", "--db", server.DbFile(), "--into", folder, "--keep", "2"});
    ASSERT_EQ(code, 0) << text;
    // The path is cut from the first output line, between " to " and the newline: "… to
    // /d/backups/x.db\n…" gives "/d/backups/x.db".
    made.push_back(text.substr(text.find(" to ") + 4, text.find('\n') - text.find(" to ") - 4));
  }
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(folder)) kept.push_back(e.path().string());
  std::sort(kept.begin(), kept.end());
  // The listing is sorted and compared with the names in the order they were made, so this expects
  // the names to sort by creation, with the oldest one removed.
  EXPECT_EQ(kept, std::vector<std::string>(made.begin() + 1, made.end())) << "the oldest went";

  const std::string existing = server.Dir() + "/existing.db";
  std::ofstream(existing) << "keep me";
  struct TCase {
    std::vector<std::string> Args;
    int Code;
    const char* Says;
  };
  // Exit code 1 marks a refusal about the files or the store, and 2 a wrong use of the command; a
  // postgresql URL with --out gives 2 and a message naming pg_dump.
  const TCase cases[] = {
      {{"backup", "--db", server.DbFile(), "--out", existing}, 1, "exists: a backup never overwrites a file"},
      {{"backup", "--db", server.Dir() + "/missing.db", "--out", server.Dir() + "/new.db"}, 1, "No store"},
      {{"backup", "--db", "postgresql://shop@/db", "--out", server.Dir() + "/new.db"}, 2, "pg_dump"},
      {{"backup", "--db", server.DbFile()}, 2, "either --out FILE or --into DIR"},
      {{"check", "--db", server.Dir() + "/missing.db"}, 1, "No store"},
  };
  for (const auto& c : cases) {
    auto [code, text] = RunTool(server, c.Args);
    EXPECT_EQ(code, c.Code) << text;
    EXPECT_NE(text.find(c.Says), std::string::npos) << text;
  }
  // The existing file still holds its text, and neither the refused output nor the missing store
  // was created.
  std::ifstream in(existing);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  EXPECT_FALSE(std::filesystem::exists(server.Dir() + "/new.db"));
  EXPECT_FALSE(std::filesystem::exists(server.Dir() + "/missing.db"));
}

TEST(KeyChange, ConsolesOnTheRetiringAndTheNextKeyAreBothServedUntilTheRetiringKeyIsDropped) {
  TServerProcess server;
  const std::string keyFile = server.Dir() + "/link.key";
  // Two keys, one per line. The test expects the second to become the key written to settings and
  // the first to be the retiring one.
  std::ofstream(keyFile) << "old key\nnew key\n";
  server.Start({"--demo", "--key-file", keyFile, "--metrics", "127.0.0.1:0"});

  // The second argument sets the key the console's link uses.
  TTestConsole onOld(server.Port(), "old key");
  TTestConsole onNew(server.Port(), "new key");
  const std::string oldToken = onOld.Login("cashier", "cashier1");
  const std::string newToken = onNew.Login("cashier", "cashier1");
  ASSERT_FALSE(oldToken.empty()) << server.Log();
  ASSERT_FALSE(newToken.empty()) << server.Log();
  auto players = onOld.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{oldToken}).Items;
  // Each console reads the other's deposit as a push in its own key.
  ASSERT_EQ(onOld.Call<TBaseResponse>(cmdDeposit, Transaction(oldToken, players[0].PlayerID, 3)).iResponse, 0);
  EXPECT_TRUE(onNew.WaitPush<TBalanceInfo>(cmdPushPlayerBalance,
                                           [&](const TBalanceInfo& b) { return b.ID == players[0].PlayerID; }));
  ASSERT_EQ(onNew.Call<TBaseResponse>(cmdDeposit, Transaction(newToken, players[1].PlayerID, 4)).iResponse, 0);
  EXPECT_TRUE(onOld.WaitPush<TBalanceInfo>(cmdPushPlayerBalance,
                                           [&](const TBalanceInfo& b) { return b.ID == players[1].PlayerID; }));
  EXPECT_EQ(Value(Scrape(server), "shop_server_lines_on_old_key{}"), 1) << "the operator sees who still has to move";
  const std::string log = server.Log();
  // Equal first and last positions mean the message appears at most once; together with the next
  // check, exactly once for the one line on the old key.
  EXPECT_EQ(log.find("on the retiring key"), log.rfind("on the retiring key")) << "once per line:\n" << log;
  EXPECT_NE(log.find("on the retiring key"), std::string::npos) << log;
  {
    // Settings files made from now on carry the next key.
    TSqlDatabase db(server.DbFile());
    // The link_key setting holds the next key.
    TSqlStatement key(db, "SELECT value FROM settings WHERE name = 'link_key'");
    ASSERT_TRUE(key.Step());
    EXPECT_EQ(key.Text(0), "new key");
  }
  onOld.Disconnect();
  // The gauge drops to 0 once the only line on the old key has gone.
  EXPECT_TRUE(WaitUntil([&] { return Value(Scrape(server), "shop_server_lines_on_old_key{}") == 0; }));

  // The retiring key dropped: a console still on it is not read any more.
  EXPECT_EQ(server.Terminate(), 0);
  // The key file is rewritten to hold only the new key, and the restart reads it.
  std::ofstream(keyFile, std::ios::trunc) << "new key\n";
  server.Start({"--key-file", keyFile});
  TTestConsole late(server.Port(), "old key");
  std::string lateToken;
  // An old-key console may get an empty token or a throw; either leaves lateToken empty.
  try {
    lateToken = late.Login("cashier", "cashier1");
  } catch (const std::exception&) {
  }
  EXPECT_EQ(lateToken, "");
  // The server logs why it dropped the line.
  EXPECT_TRUE(WaitUntil([&] { return server.Log().find("line dropped: decompression failed") != std::string::npos; }))
      << server.Log();
  TTestConsole moved(server.Port(), "new key");
  EXPECT_FALSE(moved.Login("cashier", "cashier1").empty());
}

using SessionsTool = TServerOnStoreTest;

TEST_P(SessionsTool, ListsWhoIsOnAndEndingAnAccountClosesItsLinesAndRefusesItsRestore) {
  TServerProcess& server = FServer;
  // The instance name fills the instance column of signed-in rows below.
  server.Start({"--demo", "--instance", "hall-1"});
  TTestConsole cashier(server.Port());
  TTestConsole manager(server.Port());
  const std::string cashierToken = cashier.Login("cashier", "cashier1");
  const std::string managerToken = manager.Login("manager", "manager1");
  ASSERT_FALSE(cashierToken.empty());
  ASSERT_FALSE(managerToken.empty());
  {
    // This console signs in and disconnects, leaving a restorable session whose instance and line
    // show as "-".
    TTestConsole gone(server.Port());
    ASSERT_FALSE(gone.Login("cashier-lucky", "cashier1").empty());
    gone.Disconnect();
  }
  std::string listed;
  // The listing is polled until the disconnect has turned that session into a restorable row.
  ASSERT_TRUE(WaitUntil([&] {
    listed = RunTool(server, {"sessions", "--db", server.DbFile()}).second;
    return listed.find("cashier-lucky\tcashier\trestorable\t-\t-\t127.0.0.1:") != std::string::npos;
  })) << listed;
  EXPECT_EQ(listed.rfind("account\tkind\tstate\tinstance\tline\tfrom\tsince\tlast seen\n", 0), 0u) << listed;
  EXPECT_NE(listed.find("cashier\tcashier\tsigned in\thall-1\t#"), std::string::npos) << listed;
  EXPECT_NE(listed.find("manager\tmanager\tsigned in\thall-1\t#"), std::string::npos) << listed;
  EXPECT_NE(listed.find("3 sessions"), std::string::npos) << listed;
  // Each session names the address its own line came from.
  std::istringstream rows(listed);
  std::string row;
  // The first getline consumes the header row; the loop then reads the three sessions.
  std::getline(rows, row);
  for (int i = 0; i < 3 && std::getline(rows, row); ++i) {
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
      const auto tab = row.find('\t', at);
      // For the last field, tab is npos, and substr with npos takes the rest of the row: "a\tb"
      // gives "a" then "b".
      fields.push_back(row.substr(at, tab == std::string::npos ? tab : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    ASSERT_EQ(fields.size(), 8u) << row;
    // Field 5 is the from column, which must hold the loopback address and port.
    EXPECT_EQ(fields[5].rfind("127.0.0.1:", 0), 0u) << row;
  }

  // Ending cashier ends its one signed-in session and no restorable one; the running server then
  // drops that line.
  auto [code, ended] = RunTool(server, {"sessions", "--db", server.DbFile(), "--end", "cashier"});
  EXPECT_EQ(code, 0) << ended;
  EXPECT_NE(ended.find("ended the sessions of cashier: 1 signed in, 0 restorable"), std::string::npos) << ended;
  EXPECT_TRUE(WaitUntil([&] { return server.Log().find("line dropped: session ended") != std::string::npos; }))
      << server.Log();
  // The console's restore after its line went is refused: it shows its sign-in window.
  TTestConsole reconnected(server.Port());
  // A restore with the ended session's token is refused; Exec throws on the refusal.
  EXPECT_ANY_THROW(reconnected.Exec(cmdRestoreSession, TSerializer::ToBytes(TConnectionSecurity{cashierToken})));
  EXPECT_FALSE(reconnected.Login("cashier", "cashier1").empty()) << "its user signs in again";
  // Nobody else was touched.
  EXPECT_NO_THROW(manager.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{managerToken}));
  // Only one line was dropped for an ended session, so the manager's line was left alone.
  EXPECT_EQ(server.Log().find("line dropped: session ended"), server.Log().rfind("line dropped: session ended"));

  const std::string journal = RunTool(server, {"journal", "--db", server.DbFile(), "--account", "cashier"}).second;
  // The operator's end is recorded in cashier's journal as a sign-out by the tool, with the same
  // counts.
  EXPECT_NE(journal.find("\tsign-out\tshop-server sessions --end\t"), std::string::npos) << journal;
  EXPECT_NE(journal.find("sessions ended by the operator: 1 signed in, 0 restorable"), std::string::npos) << journal;
  // An account with no sessions gives exit code 1, and an empty name gives 2, like other wrong
  // uses.
  EXPECT_EQ(RunTool(server, {"sessions", "--db", server.DbFile(), "--end", "nobody"}).first, 1);
  EXPECT_EQ(RunTool(server, {"sessions", "--db", server.DbFile(), "--end", ""}).first, 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, SessionsTool, AllStoreKinds(), StoreKindName);
