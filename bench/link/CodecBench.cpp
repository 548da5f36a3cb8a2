// The link's per-message cost: compress + encrypt to send, decrypt + inflate to
// receive, as the link calls them (zcFastest, Twofish under a hashed key), next
// to the raw library cost of the same bytes measured in the same run (zlib
// level 1 alone plus Twofish ECB alone). Prints the ratios at the end.
// Short runs: CodecBench --benchmark_min_time=0.1
#include <benchmark/benchmark.h>
#include <crypto++/sha.h>
#include <crypto++/twofish.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>

#include "Codec.h"
#include "EncKeyCache.h"

namespace {

const std::string cKey = "link key from the settings file";

// Record-like bytes: small integers, repeated texts and some noise.
TBytes Payload(std::size_t aLength) {
  TBytes data(aLength);
  unsigned x = 12345u;
  const char* words = "PlayerShopBalanceSession";
  for (std::size_t i = 0; i < aLength; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<std::uint8_t>(i % 11 == 0 ? (x >> 16) : i % 5 == 0 ? 0 : words[(i / 3) % 24]);
  }
  return data;
}

void Send(benchmark::State& aState) {
  const TBytes payload = Payload(aState.range(0));
  for (auto _ : aState) {
    TBytes body = EncryptBytes(CompressBytes(payload, zcFastest), cKey, etTwoFish, true, false);
    benchmark::DoNotOptimize(body.data());
  }
  aState.SetBytesProcessed(aState.iterations() * payload.size());
}

void Receive(benchmark::State& aState) {
  const TBytes payload = Payload(aState.range(0));
  const TBytes body = EncryptBytes(CompressBytes(payload, zcFastest), cKey, etTwoFish, true, false);
  if (DecompressBytes(DecryptBytes(body, cKey, etTwoFish, true, false)) != payload) aState.SkipWithError("round trip");
  for (auto _ : aState) {
    TBytes data = DecompressBytes(DecryptBytes(body, cKey, etTwoFish, true, false));
    benchmark::DoNotOptimize(data.data());
  }
  aState.SetBytesProcessed(aState.iterations() * payload.size());
}

// The same bytes produced the way a plain implementation would: a fresh key
// set-up (SHA-256 and key schedule) and a fresh zlib stream for every message.
// Shows what the cached key schedules and reused zlib streams save.
void SendFreshSetUp(benchmark::State& aState) {
  const TBytes payload = Payload(aState.range(0));
  for (auto _ : aState) {
    TBytes stream(compressBound(payload.size()));
    uLongf length = stream.size();
    compress2(stream.data(), &length, payload.data(), payload.size(), 1);
    stream.resize(length);
    auto cipher = KeyedCipher(etTwoFish, cKey, true);
    cipher->EncryptData(stream.data(), stream.data(), stream.size());
    cipher->Wipe();
    benchmark::DoNotOptimize(stream.data());
  }
  aState.SetBytesProcessed(aState.iterations() * payload.size());
}

void ReceiveFreshSetUp(benchmark::State& aState) {
  const TBytes payload = Payload(aState.range(0));
  const TBytes body = EncryptBytes(CompressBytes(payload, zcFastest), cKey, etTwoFish, true, false);
  for (auto _ : aState) {
    TBytes stream = body;
    auto cipher = KeyedCipher(etTwoFish, cKey, true);
    cipher->DecryptData(stream.data(), stream.data(), stream.size());
    cipher->Wipe();
    TBytes out(payload.size());
    uLongf size = out.size();
    uncompress(out.data(), &size, stream.data(), stream.size());
    benchmark::DoNotOptimize(out.data());
  }
  aState.SetBytesProcessed(aState.iterations() * payload.size());
}

struct TRawTwofish {
  CryptoPP::Twofish::Encryption E;
  CryptoPP::Twofish::Decryption D;
  TRawTwofish() {
    std::uint8_t key[32];
    CryptoPP::SHA256().CalculateDigest(key, reinterpret_cast<const CryptoPP::byte*>(cKey.data()), cKey.size());
    E.SetKey(key, 32);
    D.SetKey(key, 32);
  }
};

// zlib level 1 in one call, then Twofish ECB over the whole blocks of the result
// under a key scheduled once: what the libraries cost with nothing around them.
void RawSend(benchmark::State& aState) {
  const TBytes payload = Payload(aState.range(0));
  TRawTwofish twofish;
  TBytes out(compressBound(payload.size()));
  for (auto _ : aState) {
    uLongf length = out.size();
    compress2(out.data(), &length, payload.data(), payload.size(), 1);
    twofish.E.AdvancedProcessBlocks(out.data(), nullptr, out.data(), length & ~std::size_t(15), 0);
    benchmark::DoNotOptimize(out.data());
  }
  aState.SetBytesProcessed(aState.iterations() * payload.size());
}

void RawReceive(benchmark::State& aState) {
  const TBytes payload = Payload(aState.range(0));
  TRawTwofish twofish;
  TBytes stream(compressBound(payload.size()));
  uLongf length = stream.size();
  compress2(stream.data(), &length, payload.data(), payload.size(), 1);
  stream.resize(length);
  TBytes work(stream.size()), out(payload.size());
  for (auto _ : aState) {
    twofish.D.AdvancedProcessBlocks(stream.data(), nullptr, work.data(), work.size() & ~std::size_t(15), 0);
    uLongf size = out.size();
    uncompress(out.data(), &size, stream.data(), stream.size());  // the plain stream: ECB output is not inflatable
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(work.data());
  }
  aState.SetBytesProcessed(aState.iterations() * payload.size());
}

const std::vector<std::int64_t> cSizes = {200, 4096, 1 << 20};

BENCHMARK(Send)->ArgsProduct({cSizes})->Unit(benchmark::kMicrosecond);
BENCHMARK(RawSend)->ArgsProduct({cSizes})->Unit(benchmark::kMicrosecond);
BENCHMARK(Receive)->ArgsProduct({cSizes})->Unit(benchmark::kMicrosecond);
BENCHMARK(RawReceive)->ArgsProduct({cSizes})->Unit(benchmark::kMicrosecond);
BENCHMARK(SendFreshSetUp)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReceiveFreshSetUp)->Arg(200)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration so the ratios can be printed afterwards.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& aRuns) override {
    for (const Run& run : aRuns)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        Times[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(aRuns);
  }
  std::map<std::string, double> Times;  // CPU microseconds: the machine may be shared
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nCPU time per message, microseconds\n%10s %12s %12s %7s %12s %12s %7s\n", "payload", "send", "raw send",
              "ratio", "receive", "raw recv", "ratio");
  for (std::int64_t size : cSizes) {
    const std::string s = std::to_string(size);
    auto t = [&](const char* aName) {
      auto it = reporter.Times.find(std::string(aName) + "/" + s);
      return it == reporter.Times.end() ? 0.0 : it->second;
    };
    const double send = t("Send"), rawSend = t("RawSend"), receive = t("Receive"), rawReceive = t("RawReceive");
    std::printf("%10s %12.2f %12.2f %7.2f %12.2f %12.2f %7.2f\n", s.c_str(), send, rawSend,
                rawSend > 0 ? send / rawSend : 0.0, receive, rawReceive, rawReceive > 0 ? receive / rawReceive : 0.0);
  }
  std::printf("200 B with a fresh key set-up and zlib stream per message: send %.2f, receive %.2f\n",
              reporter.Times["SendFreshSetUp/200"], reporter.Times["ReceiveFreshSetUp/200"]);
  benchmark::Shutdown();
  return 0;
}
