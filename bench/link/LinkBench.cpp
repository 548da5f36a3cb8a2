// The command link's own cost. Side by side, in one run:
//  - RawTcpPingPong: 200 bytes out, 200 bytes back on a plain loopback socket;
//  - CodecRoundTrip: the transforms of one round trip at both ends (4 messages),
//    with a fresh command ID per round trip as on the link, and for comparison
//    with the same bytes every time;
//  - FullStackRoundTrip: ExecCommand with a 200-byte request and a 200-byte
//    answer through client and server sources, zlib + Twofish at both ends, the
//    server handling in its reader (ReaderContext) or in its pool (Pool);
//  - a 1 MiB answer;
//  - WaitForLateAnswer: the CPU time a caller spends waiting 2 s for an answer.
// Each runs with every thread on CPU 0 (Pinned: a wake-up across CPUs costs
// more than the whole exchange on this kind of VM) and unpinned.
// Short runs: LinkBench --benchmark_min_time=0.1
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Codec.h"
#include "ncSources.h"
#include "tests/support/ncServerSource.h"

namespace {
const std::string cKey = "link key from the settings file";

TBytes Payload(std::size_t aLength, unsigned aSeed) {
  TBytes data(aLength);
  unsigned x = aSeed;
  for (std::size_t i = 0; i < aLength; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<std::uint8_t>(i % 4 == 0 ? (x >> 16) : "PlayerShopBalance"[i % 17]);
  }
  return data;
}

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of every thread of the process per iteration: unlike the wall time it
// does not grow when other processes share the machine.
class TProcessCpu {
 public:
  explicit TProcessCpu(benchmark::State& aState) : FState(aState), FStart(ProcessCpuSeconds()) {}
  ~TProcessCpu() {
    if (FState.iterations() > 0)
      FState.counters["process_cpu_us"] =
          1e6 * (ProcessCpuSeconds() - FStart) / static_cast<double>(FState.iterations());
  }

 private:
  benchmark::State& FState;
  double FStart;
};

// Pins the calling thread (and so every thread it creates) to CPU 0 while alive.
class TPin {
 public:
  explicit TPin(bool aPin) : FPinned(aPin) {
    if (!aPin) return;
    sched_getaffinity(0, sizeof FOld, &FOld);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~TPin() {
    if (FPinned) sched_setaffinity(0, sizeof FOld, &FOld);
  }

 private:
  bool FPinned;
  cpu_set_t FOld{};
};

void RawTcpPingPong(benchmark::State& aState) {
  TPin pin(aState.range(0) != 0);
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, 1);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int server = ::accept(listener, nullptr, nullptr);
  int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::thread echo([server] {
    std::uint8_t buf[200];
    for (;;) {
      std::size_t got = 0;
      while (got < sizeof buf) {
        ssize_t n = ::recv(server, buf + got, sizeof buf - got, 0);
        if (n <= 0) return;
        got += static_cast<std::size_t>(n);
      }
      ::send(server, buf, sizeof buf, MSG_NOSIGNAL);
    }
  });
  const TBytes request = Payload(200, 1);
  std::uint8_t answer[200];
  TProcessCpu cpu(aState);
  for (auto _ : aState) {
    ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
    std::size_t got = 0;
    while (got < sizeof answer) got += static_cast<std::size_t>(::recv(client, answer + got, sizeof answer - got, 0));
  }
  ::shutdown(client, SHUT_RDWR);
  echo.join();
  ::close(client);
  ::close(server);
  ::close(listener);
}

// Writes aId over the command ID of a serialized command (after the 4-byte
// marker and the type byte), as the link does for every command it sends.
void StampUniqueID(TBytes& aBytes, std::uint32_t aId) {
  for (int i = 0; i < 4; ++i) aBytes[5 + i] = static_cast<std::uint8_t>(aId >> (8 * i));
}

// range(1) = 1: every round trip carries a fresh command ID, as on the link.
// With the same bytes every time (0) the CPU's branch predictors learn
// deflate's Huffman-tree building for those exact bytes, and the codec looks
// cheaper than it is for the messages a link really sends (on the test VM
// 19 µs instead of 23 µs a round trip; compression of one message 5.6 µs
// instead of 7.2 µs).
void CodecRoundTrip(benchmark::State& aState) {
  TncCommand request, answer;
  request.Cmd = 1;
  request.Data = Payload(200, 1);
  request.RequiresResult = true;
  request.SourceComponentHandler = "ncClient";
  answer = request;
  answer.CommandType = ctResponse;
  answer.Data = Payload(aState.range(0), 2);
  TBytes requestBytes = request.ToBytes(), answerBytes = answer.ToBytes();
  const bool freshIds = aState.range(1) != 0;
  std::uint32_t id = 12345;
  StampUniqueID(requestBytes, id);
  request.UniqueID = static_cast<std::int32_t>(id);
  if (requestBytes != request.ToBytes()) {
    aState.SkipWithError("the command ID is not where StampUniqueID writes it");
    return;
  }
  TProcessCpu cpu(aState);
  for (auto _ : aState) {
    if (freshIds) {
      StampUniqueID(requestBytes, ++id);
      StampUniqueID(answerBytes, id);
    }
    // client sends, server receives, server answers, client receives
    for (const TBytes* plain : {&requestBytes, &answerBytes}) {
      TBytes body = EncryptBytes(CompressBytes(*plain, zcFastest), cKey, etTwoFish, true, false);
      TBytes back = DecompressBytes(DecryptBytes(body, cKey, etTwoFish, true, false));
      TncCommand decoded;
      decoded.FromBytes(back);
      benchmark::DoNotOptimize(decoded.Data.data());
    }
  }
}

struct TLinkPair {
  TncServerSource Server;
  TncClientSource Client;
  TLinkPair(TCommandProcessorType aServerMode, const TBytes& aAnswer) {
    Server.SetBindAddress("127.0.0.1");
    Server.SetPort(0);
    Server.SetEncryption(etTwoFish);
    Server.SetEncryptionKey(cKey);
    Server.SetCommandProcessorType(aServerMode);
    Server.SetCommandProcessorThreads(2);
    Server.OnHandleCommand = [aAnswer](void*, TncSourceLine*, std::int32_t aCmd, const TBytes&, bool,
                                       const std::string&, const std::string&) {
      if (aCmd == 2) std::this_thread::sleep_for(std::chrono::seconds(2));
      return aAnswer;
    };
    Server.SetActive(true);
    Client.SetPort(Server.BoundPort());
    Client.SetEncryption(etTwoFish);
    Client.SetEncryptionKey(cKey);
    Client.SetCommandProcessorType(cpReaderContextOnly);
    Client.SetCommandExecTimeout(600000);
    Client.SetActive(true);
  }
};

void FullStackRoundTrip(benchmark::State& aState) {
  TPin pin(aState.range(0) != 0);
  const TBytes request = Payload(200, 1);
  TLinkPair pair(static_cast<TCommandProcessorType>(aState.range(1)), Payload(aState.range(2), 2));
  pair.Client.ExecCommand(1, request);  // warm-up: connect, pool
  {
    TProcessCpu cpu(aState);
    for (auto _ : aState) benchmark::DoNotOptimize(pair.Client.ExecCommand(1, request).data());
  }
  aState.SetBytesProcessed(aState.iterations() * (request.size() + aState.range(2)));
}

double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void WaitForLateAnswer(benchmark::State& aState) {
  TLinkPair pair(cpThreadPool, Payload(200, 2));
  pair.Client.ExecCommand(1, {});
  double cpu = 0, wall = 0;
  for (auto _ : aState) {
    const double cpu0 = ThreadCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    pair.Client.ExecCommand(2, {});
    cpu += ThreadCpuSeconds() - cpu0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  }
  aState.counters["caller_cpu_percent_of_a_core"] = 100.0 * cpu / wall;
}
}  // namespace

// range(0): 1 = all threads on CPU 0
BENCHMARK(RawTcpPingPong)->ArgName("pinned")->Arg(1)->Arg(0)->UseRealTime();
// ranges: answer size (the request is 200 bytes), fresh command IDs
BENCHMARK(CodecRoundTrip)
    ->ArgNames({"answer", "freshIds"})
    ->Args({200, 1})
    ->Args({200, 0})
    ->Args({1 << 20, 1})
    ->UseRealTime();
// ranges: pinned, server mode (0 reader context, 1 pool), answer size
BENCHMARK(FullStackRoundTrip)
    ->ArgNames({"pinned", "serverPool", "answer"})
    ->Args({1, 0, 200})
    ->Args({1, 1, 200})
    ->Args({0, 0, 200})
    ->Args({0, 1, 200})
    ->Args({1, 0, 1 << 20})
    ->Args({0, 0, 1 << 20})
    ->UseRealTime();
BENCHMARK(WaitForLateAnswer)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
