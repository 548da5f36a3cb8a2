// Open-loop load on a shop-server process: thousands of consoles (one cashier console per
// till, one manager console per shop) connected from event loops, signed in, reading their
// pushes and pinging by the consoles' rule (only after more than 60 s with nothing
// received). Money movements are sent at a fixed rate spread over the shops, whatever the
// answers do; reported: answer and push-delivery percentiles (from the time each movement
// was due), the server's CPU while the movements ran, its resident memory and threads, and
// the CPU of the load generator itself (load_cpu_cores: when it nears the machine's cores,
// the generator, not the server, sets the pace).
//
// The consoles are spread over generator processes, each with its own event loop and its own
// loopback source address (127.0.0.2, 127.0.0.3 …: the tills of a chain behind a few NAT
// addresses), each driving the shops that are its own. The server is started as an operator
// with that many consoles behind so few addresses sets it up: lines-per-address and
// unsigned-per-address cover one address's consoles, and sign-in-free lets each address's
// first sign-ins through (an address has four times the free attempts of an account, and a
// sign-in that succeeds does not give its attempt back).
//
//   server_load_bench --benchmark_filter=OpenLoop
//   (arguments: shops, cashiers per shop, movements per second, seconds, generator processes;
//   SHOP_LOAD_LIMITS="workers=8 …": more --limit settings of the server, after the bench's own)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CodePage.h"
#include "Commands.h"
#include "DebugOutput.h"
#include "ProcessStatus.h"
#include "Records.h"
#include "Serializer.h"
#include "ServerFrameCodec.h"
#include "ServerStore.h"
#include "SqlDatabase.h"
#include "ncFrameReceiver.h"

namespace {
using TClock = std::chrono::steady_clock;
const char* cKey = "bench key";
constexpr int cPlayersPerShop = 5;
constexpr auto cPingIdle = std::chrono::seconds(60);

double Percentile(std::vector<double> aValues, double aFraction) {
  if (aValues.empty()) return 0;
  std::sort(aValues.begin(), aValues.end());
  return aValues[std::min(aValues.size() - 1, static_cast<std::size_t>(aValues.size() * aFraction))];
}

// A chain: a top manager, one manager per shop, its cashiers and players.
struct TChain {
  std::string Dir, File;
  std::vector<std::vector<std::int32_t>> Players;  // per shop

  TChain(int aShops, int aCashiers) {
    char dir[] = "/tmp/shop-load-bench-XXXXXX";
    Dir = mkdtemp(dir);
    File = Dir + "/store.db";
    TServerStore store(File);
    std::lock_guard<std::mutex> lock(store.Mutex());
    TSqlTransaction all(store.Db());
    std::int32_t pkg = store.AddPackage("Standard", "");
    std::int32_t rtp = store.AddRTPLevel("94%", "");
    std::int32_t top = store.AddManager(0, "top", "manager1");
    for (int s = 0; s < aShops; ++s) {
      std::int32_t manager = store.AddManager(top, "manager-" + std::to_string(s), "manager1");
      std::int32_t shop = store.AddShop(manager, "Shop " + std::to_string(s), pkg, rtp, false, 1e9, NowDateTime());
      for (int c = 0; c < aCashiers; ++c)
        store.AddCashier(shop, "cashier-" + std::to_string(s) + "-" + std::to_string(c), "cashier1");
      Players.emplace_back();
      for (int p = 0; p < cPlayersPerShop; ++p)
        Players.back().push_back(store.AddPlayer(shop, "player-" + std::to_string(s) + "-" + std::to_string(p), 0));
    }
    all.Commit();
  }
  ~TChain() {
    const std::string cmd = "rm -rf '" + Dir + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
};

class TServer {
 public:
  TServer(const TChain& aChain, const std::vector<std::string>& aLimits) {
    const std::string log = aChain.Dir + "/server.log";
    FPid = fork();
    if (FPid == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      dup2(fd, 1);
      std::vector<std::string> args = {SHOP_SERVER_EXE, "serve",       "--db",  aChain.File,
                                       "--listen",      "127.0.0.1:0", "--key", cKey};
      for (const auto& l : aLimits) args.insert(args.end(), {"--limit", l});
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(SHOP_SERVER_EXE, argv.data());
      _exit(127);
    }
    const std::string marker = "listening on 127.0.0.1:";
    for (int i = 0; i < 1200 && !FPort; ++i) {
      std::ifstream in(log);
      std::stringstream text;
      text << in.rdbuf();
      const auto at = text.str().find(marker);
      if (at != std::string::npos)
        FPort = std::atoi(text.str().c_str() + at + marker.size());
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TServer() {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  pid_t Pid() const { return FPid; }
  int Port() const { return FPort; }

 private:
  pid_t FPid = 0;
  int FPort = 0;
};

struct TLoad;

// One console line on the bench's event loop. Like the server's lines it holds no read
// buffer of its own: it waits until its socket is readable, then reads into the loop's.
class TConsole : public std::enable_shared_from_this<TConsole> {
 public:
  TConsole(TLoad& aLoad, int aShop, bool aManager, std::string aLogin);
  void Connect(const asio::ip::tcp::endpoint& aServer, const asio::ip::address& aFrom);
  void Send(std::int32_t aCmd, const TBytes& aData, bool aWantsAnswer, TClock::time_point aDue);
  void PingIfIdle(TClock::time_point aNow);

  std::string Token;
  int Shop;
  bool Manager;
  std::int64_t SeenMovement = -1;  // the newest movement of its shop whose push arrived

 private:
  void Read();
  void Received(std::size_t aCount);
  void Handle(const TncCommand& aCommand);
  void Write();

  TLoad& FLoad;
  std::string FLogin;
  asio::ip::tcp::socket FSocket;
  TncFrameReceiver FReceiver{1 << 26};
  std::deque<std::shared_ptr<const TBytes>> FOut;
  bool FWriting = false;
  std::int32_t FNextID = 1;
  std::map<std::int32_t, TClock::time_point> FWaiting;  // UniqueID -> when the request was due
  TClock::time_point FLastReceived = TClock::now();
};

struct TLoad {
  asio::io_context Io;
  TServerFrameCodec Codec{Utf8ToAnsi(cKey), std::size_t{1} << 28};
  std::vector<std::uint8_t> ReadBuffer = std::vector<std::uint8_t>(1 << 16);
  int SignedIn = 0, Failed = 0, Answered = 0, Pings = 0;
  bool Measuring = false;
  std::vector<double> AnswerMs, PushMs;
  // Per shop: the newest movement sent and when it was due.
  std::vector<std::int64_t> ShopMovement;
  std::vector<TClock::time_point> ShopMovementDue;
};

TConsole::TConsole(TLoad& aLoad, int aShop, bool aManager, std::string aLogin)
    : Shop(aShop), Manager(aManager), FLoad(aLoad), FLogin(std::move(aLogin)), FSocket(aLoad.Io) {}

void TConsole::Connect(const asio::ip::tcp::endpoint& aServer, const asio::ip::address& aFrom) {
  std::error_code error;
  FSocket.open(asio::ip::tcp::v4(), error);
  // The port is chosen at connect time, per destination: an address's ports are not spent by binding.
  const int noPort = 1;
  if (!error) setsockopt(FSocket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &noPort, sizeof noPort);
  if (!error) FSocket.bind(asio::ip::tcp::endpoint(aFrom, 0), error);
  if (error) {
    ++FLoad.Failed;
    return;
  }
  FSocket.async_connect(aServer, [self = shared_from_this()](std::error_code aError) {
    if (aError) {
      ++self->FLoad.Failed;
      return;
    }
    self->FSocket.non_blocking(true);
    self->FSocket.set_option(asio::ip::tcp::no_delay(true));
    self->Read();
    self->Send(cmdLogin,
               TSerializer::ToBytes(TAccount{self->FLogin, PasswordDigest(self->Manager ? "manager1" : "cashier1")}),
               true, TClock::now());
  });
}

void TConsole::Send(std::int32_t aCmd, const TBytes& aData, bool aWantsAnswer, TClock::time_point aDue) {
  TncCommand c;
  c.UniqueID = FNextID++;
  c.Cmd = aCmd;
  c.Data = aData;
  c.RequiresResult = aWantsAnswer;
  c.SourceComponentHandler = "ncClient";
  if (aWantsAnswer) FWaiting[c.UniqueID] = aDue;
  FOut.push_back(std::make_shared<const TBytes>(FLoad.Codec.Encode(c)));
  Write();
}

void TConsole::Write() {
  if (FWriting || FOut.empty()) return;
  FWriting = true;
  auto frame = FOut.front();
  asio::async_write(FSocket, asio::buffer(*frame),
                    [self = shared_from_this(), frame](std::error_code aError, std::size_t) {
                      self->FWriting = false;
                      self->FOut.pop_front();
                      if (aError) return;
                      self->Write();
                    });
}

void TConsole::Read() {
  FSocket.async_wait(asio::ip::tcp::socket::wait_read, [self = shared_from_this()](std::error_code aError) {
    if (aError) return;
    std::error_code error;
    const std::size_t n = self->FSocket.read_some(asio::buffer(self->FLoad.ReadBuffer), error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
      self->Read();
      return;
    }
    if (error) return;  // the server closed the line
    self->Received(n);
    self->Read();
  });
}

void TConsole::Received(std::size_t aCount) {
  FLastReceived = TClock::now();
  std::deque<TBytes> frames;
  FReceiver.Feed(FLoad.ReadBuffer.data(), aCount, frames);
  for (const auto& body : frames) Handle(FLoad.Codec.Decode(body));
}

void TConsole::Handle(const TncCommand& aCommand) {
  const auto now = TClock::now();
  if (aCommand.CommandType == ctResponse) {
    auto it = FWaiting.find(aCommand.UniqueID);
    if (it == FWaiting.end()) return;
    const auto due = it->second;
    FWaiting.erase(it);
    if (aCommand.Cmd == cmdLogin) {
      Token = TSerializer::FromBytes<TConnectionSecurity>(aCommand.Data).sSecurityToken;
      ++(Token.empty() ? FLoad.Failed : FLoad.SignedIn);
      return;
    }
    if (aCommand.ResultIsErrorString) ++FLoad.Failed;
    ++FLoad.Answered;
    if (FLoad.Measuring) FLoad.AnswerMs.push_back(std::chrono::duration<double, std::milli>(now - due).count());
    return;
  }
  // A push: the first one about the newest movement of its shop counts as its delivery.
  const bool about = Manager ? aCommand.Cmd == cmdPushShopInfo : aCommand.Cmd == cmdPushShopBalance;
  if (!about || !FLoad.Measuring) return;
  const std::int64_t newest = FLoad.ShopMovement[Shop];
  if (newest <= SeenMovement) return;
  SeenMovement = newest;
  FLoad.PushMs.push_back(std::chrono::duration<double, std::milli>(now - FLoad.ShopMovementDue[Shop]).count());
}

void TConsole::PingIfIdle(TClock::time_point aNow) {
  if (Token.empty() || aNow - FLastReceived <= cPingIdle) return;
  FLastReceived = aNow;
  ++FLoad.Pings;
  Send(cmdPing, TSerializer::ToBytes(TConnectionSecurity{Token}), false, aNow);
}

// What one generator process measured, sent to the parent when it is done.
struct TWorkerResult {
  int SignedIn = 0, Failed = 0, Answered = 0, Pings = 0;
  std::int64_t Sent = 0;
  double CpuSeconds = 0;
  std::vector<double> AnswerMs, PushMs;
};

void WriteAll(int aFd, const void* aData, std::size_t aSize) {
  const auto* p = static_cast<const char*>(aData);
  while (aSize > 0) {
    const ssize_t n = write(aFd, p, aSize);
    if (n <= 0) return;
    p += n;
    aSize -= static_cast<std::size_t>(n);
  }
}

bool ReadAll(int aFd, void* aData, std::size_t aSize) {
  auto* p = static_cast<char*>(aData);
  while (aSize > 0) {
    const ssize_t n = read(aFd, p, aSize);
    if (n <= 0) return false;
    p += n;
    aSize -= static_cast<std::size_t>(n);
  }
  return true;
}

void WriteVector(int aFd, const std::vector<double>& aValues) {
  const std::uint64_t n = aValues.size();
  WriteAll(aFd, &n, sizeof n);
  WriteAll(aFd, aValues.data(), n * sizeof(double));
}

bool ReadVector(int aFd, std::vector<double>& aValues) {
  std::uint64_t n = 0;
  if (!ReadAll(aFd, &n, sizeof n)) return false;
  const std::size_t at = aValues.size();
  aValues.resize(at + n);
  return ReadAll(aFd, aValues.data() + at, n * sizeof(double));
}

double OwnCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One generator process: the consoles of shops aWorker, aWorker + aWorkers … from source
// address aFrom. Reports "signed in" on aReport, waits for a byte on aGo, sends its shops'
// movements at aRate for aRunFor, then writes its TWorkerResult to aReport.
void RunWorker(const TChain& aChain, int aPort, int aWorker, int aWorkers, int aShops, int aCashiers, double aRate,
               std::chrono::seconds aRunFor, const asio::ip::address& aFrom, int aReport, int aGo) {
  TLoad load;
  load.ShopMovement.assign(aShops, -1);
  load.ShopMovementDue.assign(aShops, TClock::now());
  const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(aPort));
  std::vector<int> shops;
  for (int s = aWorker; s < aShops; s += aWorkers) shops.push_back(s);
  std::vector<std::shared_ptr<TConsole>> consoles;
  std::vector<std::vector<std::shared_ptr<TConsole>>> tills(aShops);
  for (int s : shops) {
    consoles.push_back(std::make_shared<TConsole>(load, s, true, "manager-" + std::to_string(s)));
    for (int c = 0; c < aCashiers; ++c) {
      consoles.push_back(
          std::make_shared<TConsole>(load, s, false, "cashier-" + std::to_string(s) + "-" + std::to_string(c)));
      tills[s].push_back(consoles.back());
    }
  }
  // Sign in a few hundred at a time, as a chain's consoles come up in the morning.
  const auto signInStart = TClock::now();
  std::size_t next = 0;
  while (load.SignedIn + load.Failed < static_cast<int>(consoles.size())) {
    while (next < consoles.size() && static_cast<int>(next) - load.SignedIn - load.Failed < 200)
      consoles[next++]->Connect(endpoint, aFrom);
    load.Io.run_for(std::chrono::milliseconds(20));
    if (TClock::now() - signInStart > std::chrono::minutes(10)) break;
  }
  load.Io.run_for(std::chrono::seconds(2));  // the sign-in pushes arrive
  const int signedIn[2] = {load.SignedIn, load.Failed};
  WriteAll(aReport, signedIn, sizeof signedIn);
  char go = 0;
  if (!ReadAll(aGo, &go, 1)) return;

  // Open loop: movement k is due at start + k / rate, sent then whatever came back.
  load.Measuring = true;
  const double cpuBefore = OwnCpuSeconds();
  const auto start = TClock::now();
  asio::steady_timer tick(load.Io), sweep(load.Io);
  const double rate = aRate * static_cast<double>(shops.size()) / aShops;
  std::int64_t sent = 0;
  std::function<void()> send = [&] {
    const auto now = TClock::now();
    if (now - start >= aRunFor || shops.empty()) return;
    for (;;) {
      const auto due = start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(sent / rate));
      if (due > now) {
        tick.expires_at(due);
        tick.async_wait([&](std::error_code aError) {
          if (!aError) send();
        });
        return;
      }
      const std::int64_t round = sent / static_cast<std::int64_t>(shops.size());
      const int s = shops[static_cast<std::size_t>(sent % static_cast<std::int64_t>(shops.size()))];
      auto& till = tills[s][round % aCashiers];
      TApplyTransactionData t;
      t.csConnection.sSecurityToken = till->Token;
      t.tdTransaction.ID = aChain.Players[s][round % cPlayersPerShop];
      t.tdTransaction.Amount = 10;
      load.ShopMovement[s] = sent;
      load.ShopMovementDue[s] = due;
      till->Send(cmdDeposit, TSerializer::ToBytes(t), true, due);
      ++sent;
    }
  };
  std::function<void()> ping = [&] {
    const auto now = TClock::now();
    for (auto& c : consoles) c->PingIfIdle(now);
    sweep.expires_after(std::chrono::seconds(1));
    sweep.async_wait([&](std::error_code aError) {
      if (!aError) ping();
    });
  };
  send();
  ping();
  load.Io.run_for(aRunFor);
  const double cpu = OwnCpuSeconds() - cpuBefore;
  tick.cancel();
  sweep.cancel();
  load.Io.run_for(std::chrono::seconds(5));  // late answers still count (open loop)

  const int counts[4] = {load.SignedIn, load.Failed, load.Answered, load.Pings};
  WriteAll(aReport, counts, sizeof counts);
  WriteAll(aReport, &sent, sizeof sent);
  WriteAll(aReport, &cpu, sizeof cpu);
  WriteVector(aReport, load.AnswerMs);
  WriteVector(aReport, load.PushMs);
}

void BM_OpenLoop(benchmark::State& state) {
  SetDebugOutputSink([](const std::string&) {});
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  const int shops = static_cast<int>(state.range(0)), cashiers = static_cast<int>(state.range(1));
  const double rate = static_cast<double>(state.range(2));
  const auto runFor = std::chrono::seconds(state.range(3));
  const int workers = static_cast<int>(std::max<std::int64_t>(1, state.range(4)));
  const int consoles = shops * (cashiers + 1);
  // One address's consoles, and room for a console that comes back while its old line is still open.
  const int perAddress = (consoles + workers - 1) / workers;
  const std::vector<std::string> limits = {"lines-per-address=" + std::to_string(perAddress + 100),
                                           "unsigned-per-address=" + std::to_string(std::min(perAddress, 1000)),
                                           "sign-in-free=" + std::to_string(perAddress / 4 + 5)};
  std::vector<std::string> settings = limits;
  if (const char* more = std::getenv("SHOP_LOAD_LIMITS")) {
    std::istringstream words(more);
    for (std::string w; words >> w;) settings.push_back(w);
  }
  for (auto _ : state) {
    TChain chain(shops, cashiers);
    TServer server(chain, settings);
    std::vector<pid_t> pids;
    std::vector<int> reports, gos;
    for (int w = 0; w < workers; ++w) {
      int report[2], go[2];
      if (pipe(report) != 0 || pipe(go) != 0) {
        state.SkipWithError("pipe failed");
        break;
      }
      const pid_t pid = fork();
      if (pid == 0) {
        close(report[0]);
        close(go[1]);
        const auto from = asio::ip::make_address_v4(0x7f000002u + static_cast<unsigned>(w));
        RunWorker(chain, server.Port(), w, workers, shops, cashiers, rate, runFor, from, report[1], go[0]);
        _exit(0);
      }
      close(report[1]);
      close(go[0]);
      pids.push_back(pid);
      reports.push_back(report[0]);
      gos.push_back(go[1]);
    }
    const auto signInStart = TClock::now();
    TWorkerResult total;
    for (int fd : reports) {
      int signedIn[2] = {0, 0};
      ReadAll(fd, signedIn, sizeof signedIn);
    }
    const double signInSeconds = std::chrono::duration<double>(TClock::now() - signInStart).count();
    const long rssIdle = ProcessStatusField(server.Pid(), "VmRSS");
    const long threadsIdle = ProcessStatusField(server.Pid(), "Threads");
    const double cpuBefore = ProcessCpuSeconds(server.Pid());
    const auto start = TClock::now();
    for (int fd : gos) WriteAll(fd, "g", 1);
    // The busy figures while the movements run: half-way through.
    std::this_thread::sleep_for(runFor / 2);
    const long rssBusy = ProcessStatusField(server.Pid(), "VmRSS");
    const long threadsBusy = ProcessStatusField(server.Pid(), "Threads");
    std::this_thread::sleep_for(runFor - runFor / 2);
    const double cpuSeconds = ProcessCpuSeconds(server.Pid()) - cpuBefore;
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    for (int fd : reports) {
      int counts[4] = {0, 0, 0, 0};
      std::int64_t sent = 0;
      double cpu = 0;
      if (ReadAll(fd, counts, sizeof counts) && ReadAll(fd, &sent, sizeof sent) && ReadAll(fd, &cpu, sizeof cpu) &&
          ReadVector(fd, total.AnswerMs) && ReadVector(fd, total.PushMs)) {
        total.SignedIn += counts[0];
        total.Failed += counts[1];
        total.Answered += counts[2];
        total.Pings += counts[3];
        total.Sent += sent;
        total.CpuSeconds += cpu;
      }
      close(fd);
    }
    for (int fd : gos) close(fd);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);

    state.counters["consoles"] = consoles;
    state.counters["generators"] = workers;
    state.counters["signed_in"] = total.SignedIn;
    state.counters["sign_in_s"] = signInSeconds;
    state.counters["failed"] = total.Failed;
    state.counters["rss_MiB_idle"] = static_cast<double>(rssIdle) / 1024;
    state.counters["rss_MiB_busy"] = static_cast<double>(rssBusy) / 1024;
    state.counters["rss_kB_per_console"] = static_cast<double>(rssIdle) / consoles;
    state.counters["threads"] = static_cast<double>(std::max(threadsIdle, threadsBusy));
    state.counters["movements_per_s"] = static_cast<double>(total.Sent) / seconds;
    state.counters["answered"] = total.Answered;
    state.counters["answer_p50_ms"] = Percentile(total.AnswerMs, 0.5);
    state.counters["answer_p99_ms"] = Percentile(total.AnswerMs, 0.99);
    state.counters["push_p50_ms"] = Percentile(total.PushMs, 0.5);
    state.counters["push_p99_ms"] = Percentile(total.PushMs, 0.99);
    state.counters["server_cpu_cores"] = cpuSeconds / seconds;
    state.counters["server_cpu_ms_per_movement"] = total.Sent ? cpuSeconds * 1000 / static_cast<double>(total.Sent) : 0;
    state.counters["load_cpu_cores"] = total.CpuSeconds / seconds;
    state.counters["pings"] = total.Pings;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load_1m"] = load[0];
  }
  SetDebugOutputSink(nullptr);
}
}  // namespace

// Arguments: shops, cashiers per shop (each shop also has its manager's console), movements per second,
// seconds of movements, generator processes. 995 x (19 + 1) = 19 900 consoles: as many as a server
// whose open files are limited to 20 000 takes (it keeps 64 for itself).
BENCHMARK(BM_OpenLoop)->Args({995, 19, 1000, 30, 4})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
// The same consoles at a quarter of the rate: what they cost when the movements are not the limit.
BENCHMARK(BM_OpenLoop)->Args({995, 19, 250, 30, 4})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
// 500 x (19 + 1) = 10 000 consoles at 200 movements a second, from one process.
BENCHMARK(BM_OpenLoop)->Args({500, 19, 200, 30, 1})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
// One shop: its deposits as server_deposit_cost_bench measures them, with what that leaves out (the
// requests read from and the answers and pushes written to real lines) in the server's CPU.
BENCHMARK(BM_OpenLoop)->Args({1, 19, 50, 20, 1})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
