// What Tor itself costs the command link, side by side in one run: a shop-server process on
// 127.0.0.1, reached directly and as an onion service of a private Tor network on the same
// machine (tests/support/TorNetwork.*: 3 authorities, 3 relays), through a client tor's SOCKS5
// port. Loopback everywhere, so the difference is Tor's own work (six hops of a rendezvous
// circuit, its cells and cryptography), not the internet's delays.
//  - ConnectToFirstAnswer: a new link (connect, SOCKS5 handshake through Tor) until the answer to
//    its first command (the installation's login list); first_connect_ms is the very first one
//    through Tor: descriptor fetch, introduction and rendezvous, which later links reuse;
//  - RoundTrip: one command (cmdGetLogins, a short answer) on an open link; p50/p99 in ms.
// The network takes about half a minute to come up before the first benchmark.
//   ./build/bench/link/link_onion_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "CodePage.h"
#include "Commands.h"
#include "DebugOutput.h"
#include "Records.h"
#include "Serializer.h"
#include "ServerProcess.h"
#include "TorNetwork.h"
#include "ncSources.h"

namespace {
constexpr int cOnionPort = 17233;

// The network, the server and its onion service, made on first use for every benchmark of the run.
struct TOnionSetUp {
  TTorNetwork Network;
  TServerProcess Server;
  TTorNetwork::TNode* Client = nullptr;
  std::string Onion;
  double FirstConnectMs = 0;

  TOnionSetUp() {
    SetDebugOutputSink([](const std::string&) {});
    Network.Start();
    Server.Start({"--demo"});
    TTorNetwork::TNode& service = Network.StartOnionService("onion-service", cOnionPort, Server.Port());
    Onion = service.OnionAddress;
    if (!Network.WaitPublished(service)) throw std::runtime_error("onion service not published:\n" + service.LogTail());
    Client = &Network.StartClient("client");
    std::printf("private Tor network: consensus after %.1f s\n", Network.BootstrapSeconds());
  }
  static TOnionSetUp& Get() {
    static TOnionSetUp setUp;
    return setUp;
  }
};

std::unique_ptr<TncClientSource> Connect(TOnionSetUp& aSetUp, bool aTor) {
  auto link = std::make_unique<TncClientSource>();
  if (aTor) {
    link->SetHost(aSetUp.Onion);
    link->SetPort(cOnionPort);
    link->SetNeedProxy(true);
    link->SetProxyHost("127.0.0.1");
    link->SetProxyPort(aSetUp.Client->SocksPort);
  } else {
    link->SetHost("127.0.0.1");
    link->SetPort(aSetUp.Server.Port());
  }
  link->SetEncryption(etTwoFish);
  link->SetEncryptionKey(Utf8ToAnsi(TServerProcess::Key()));
  link->SetCommandProcessorType(cpReaderContextOnly);
  link->SetCommandExecTimeout(60000);
  link->SetConnectTimeout(60000);
  link->SetActive(true);
  return link;
}

TBytes FirstCommand(TncClientSource& aLink) {
  return aLink.ExecCommand(cmdGetLogins, TSerializer::ToBytes(TConnectionSecurity{"demo"}));
}

void Percentiles(benchmark::State& aState, std::vector<double> aMs) {
  if (aMs.empty()) return;
  std::sort(aMs.begin(), aMs.end());
  aState.counters["p50_ms"] = aMs[aMs.size() / 2];
  aState.counters["p99_ms"] = aMs[std::min(aMs.size() - 1, aMs.size() * 99 / 100)];
}

void BM_ConnectToFirstAnswer(benchmark::State& aState) {
  TOnionSetUp& setUp = TOnionSetUp::Get();
  const bool tor = aState.range(0) != 0;
  std::vector<double> ms;
  for (auto _ : aState) {
    const auto began = std::chrono::steady_clock::now();
    auto link = Connect(setUp, tor);
    benchmark::DoNotOptimize(FirstCommand(*link));
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    aState.SetIterationTime(elapsed / 1000);
    if (tor && setUp.FirstConnectMs == 0) setUp.FirstConnectMs = elapsed;
    ms.push_back(elapsed);
    link->SetActive(false);
  }
  Percentiles(aState, ms);
  if (tor) aState.counters["first_connect_ms"] = setUp.FirstConnectMs;
  aState.SetLabel(tor ? "through Tor" : "direct");
}
BENCHMARK(BM_ConnectToFirstAnswer)
    ->ArgName("tor")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_RoundTrip(benchmark::State& aState) {
  TOnionSetUp& setUp = TOnionSetUp::Get();
  const bool tor = aState.range(0) != 0;
  auto link = Connect(setUp, tor);
  FirstCommand(*link);
  std::vector<double> ms;
  for (auto _ : aState) {
    const auto began = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(FirstCommand(*link));
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    aState.SetIterationTime(elapsed / 1000);
    ms.push_back(elapsed);
  }
  Percentiles(aState, ms);
  aState.SetLabel(tor ? "through Tor" : "direct");
  link->SetActive(false);
}
BENCHMARK(BM_RoundTrip)
    ->ArgName("tor")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
