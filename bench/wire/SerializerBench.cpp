// Encode and decode throughput of the two largest answers the console receives:
// the player list and a session's spins, 100 000 items each. Goal: decode at
// 300 MB/s or more.
#include <benchmark/benchmark.h>

#include <string>

#include "CodePage.h"
#include "Records.h"
#include "Serializer.h"

namespace {

// Each list holds this many items.
constexpr int cItems = 100000;

TAdminPlayersInfos MakePlayers() {
  TAdminPlayersInfos list;
  list.Items.reserve(cItems);
  for (int i = 0; i < cItems; ++i) {
    // For every third item (i divisible by 3) several fields get zero or an empty string, so the
    // image mixes empty and filled fields.
    list.Add(i, 100000 + i, 7, i % 3 ? i : 0, i, i % 3 ? "GS-" + std::to_string(i) : "", true, "Shop on Main Street",
             "player" + std::to_string(i), 1234.5 + i, 45000.25, 45000.5, 100, 90, 50, 60, 200, 100,
             i % 3 ? "Book of Fortune" : "", 45000.3, 45000.4, 12.5, 17.5, i % 500);
  }
  return list;
}

TGameSpinsData MakeSpins() {
  TGameSpinsData spins;
  spins.Items.reserve(cItems);
  for (int i = 0; i < cItems; ++i) {
    // Every fourth spin (i divisible by 4) gets a nonzero value in this field; the rest get 0.0.
    spins.Items.push_back(TGameSpinData{i, 45000.0 + i / 86400.0, i % 5, 500.0 - i * 0.01, 1.0, 1.0, i % 4 ? 0.0 : 2.5,
                                        0.0, "Lines: 20, bet 0.05"});
  }
  return spins;
}

template <class T>
void Encode(benchmark::State& aState, const T& aRecord) {
  // The code page is set on every call because BM_DecodeCyrillicPlayers switches it to CP1251 and
  // leaves it there.
  SetAnsiCodePage("CP1252");
  std::size_t size = 0;
  for (auto _ : aState) {
    TBytes image = TSerializer::ToBytes(aRecord);
    // Every iteration encodes the same record, so the size from the last iteration holds for all
    // of them.
    size = image.size();
    benchmark::DoNotOptimize(image.data());
  }
  // Bytes processed is iterations times image size, so the report shows encode throughput in bytes
  // per second.
  aState.SetBytesProcessed(static_cast<std::int64_t>(aState.iterations() * size));
  aState.counters["image_MB"] = static_cast<double>(size) / 1e6;
}

template <class T>
void Decode(benchmark::State& aState, const T& aRecord) {
  SetAnsiCodePage("CP1252");
  // The image is built once, outside the timed loop, so only FromBytes is measured.
  const TBytes image = TSerializer::ToBytes(aRecord);
  for (auto _ : aState) {
    T back = TSerializer::FromBytes<T>(image);
    benchmark::DoNotOptimize(back.Items.data());
  }
  aState.SetBytesProcessed(static_cast<std::int64_t>(aState.iterations() * image.size()));
  aState.counters["image_MB"] = static_cast<double>(image.size()) / 1e6;
}

void BM_EncodePlayers(benchmark::State& s) {
  // The function-local static builds the 100 000 items once, although the framework calls this
  // function several times while it settles on an iteration count.
  static const auto r = MakePlayers();
  Encode(s, r);
}
void BM_DecodePlayers(benchmark::State& s) {
  static const auto r = MakePlayers();
  Decode(s, r);
}
void BM_EncodeSpins(benchmark::State& s) {
  static const auto r = MakeSpins();
  Encode(s, r);
}
void BM_DecodeSpins(benchmark::State& s) {
  static const auto r = MakeSpins();
  Decode(s, r);
}

// Cyrillic text under CP1251: every string takes the table path instead of the ASCII copy.
void BM_DecodeCyrillicPlayers(benchmark::State& s) {
  static const auto r = [] {
    SetAnsiCodePage("CP1251");
    auto list = MakePlayers();
    // The comma operator sets both strings in one statement, so every login and shop name holds
    // Cyrillic letters.
    for (auto& p : list.Items) p.AccountLogin = "Игрок " + std::to_string(p.PlayerID), p.ShopName = "Магазин";
    return list;
  }();
  // The image is encoded under CP1251 here, after any earlier benchmark has left the code page at
  // CP1252.
  SetAnsiCodePage("CP1251");
  const TBytes image = TSerializer::ToBytes(r);
  for (auto _ : s) {
    auto back = TSerializer::FromBytes<TAdminPlayersInfos>(image);
    benchmark::DoNotOptimize(back.Items.data());
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * image.size()));
}

}  // namespace

BENCHMARK(BM_EncodePlayers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePlayers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeSpins)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeSpins)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeCyrillicPlayers)->Unit(benchmark::kMillisecond);
