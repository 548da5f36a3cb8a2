// The games history's spin list with 100 000 spins: the answer decoded, the list filled and
// first painted (goal: under 500 ms together), measured through the tab's own load path and
// piece by piece so the three costs can be compared side by side.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QTableView>

#include "Commands.h"
#include "GameSessionsModel.h"
#include "GamesHistoryTab.h"
#include "Records.h"
#include "Serializer.h"
#include "SpinsModel.h"

namespace {
constexpr int SpinCount = 100000;

TBytes SpinsAnswer() {
  TGameSpinsData spins;
  spins.Items.reserve(SpinCount);
  for (int i = 0; i < SpinCount; ++i) {
    TGameSpinData spin;
    spin.ID = i + 1;
    spin.Time = 45000 + i / 86400.0;
    spin.ActionType = i % 5;
    spin.Balance = 1000 - i * 0.25;
    spin.Bet = 1.5;
    spin.Lost = i % 2 ? 1.5 : 0;
    spin.Won = i % 3 ? 0 : 4.75;
    spin.FeatureWon = 12.5;
    spin.BetText = "20 lines x 0.05";
    spins.Items.push_back(std::move(spin));
  }
  return TSerializer::ToBytes(spins);
}

const TBytes& Answer() {
  static const TBytes answer = SpinsAnswer();
  return answer;
}

// Focusing a session row: request answered at once, decoded, filled, then the list painted.
void BM_SpinListLoadThroughTheTab(benchmark::State& state) {
  TGamesHistoryTab tab;
  tab.resize(1000, 700);
  tab.show();
  TGameSessionInfosData sessions;
  sessions.Items.resize(2);
  sessions.Items[0].ID = "a";
  sessions.Items[1].ID = "b";
  tab.SetCommandExec([&sessions](int32_t aCmd, const TBytes&) {
    return aCmd == cmdGetGameSessions ? TSerializer::ToBytes(sessions) : Answer();
  });
  tab.SetShopID(1);
  tab.AL_GameSessionsExecute();
  int row = 0;
  for (auto _ : state) {
    tab.cxGameSessions->selectionModel()->setCurrentIndex(tab.GameSessions()->index(row, 1),
                                                          QItemSelectionModel::ClearAndSelect);
    QPixmap painted = tab.cxGameSpins->grab();
    benchmark::DoNotOptimize(painted);
    row ^= 1;
  }
  state.counters["spins"] = tab.GameSpins()->rowCount();
}
BENCHMARK(BM_SpinListLoadThroughTheTab)->Unit(benchmark::kMillisecond);

void BM_SpinsDecode(benchmark::State& state) {
  for (auto _ : state) {
    TGameSpinsData spins = TSerializer::FromBytes<TGameSpinsData>(Answer());
    benchmark::DoNotOptimize(spins);
  }
}
BENCHMARK(BM_SpinsDecode)->Unit(benchmark::kMillisecond);

void BM_SpinsFill(benchmark::State& state) {
  const TGameSpinsData decoded = TSerializer::FromBytes<TGameSpinsData>(Answer());
  TSpinsModel model;
  for (auto _ : state) {
    std::vector<TGameSpinData> items = decoded.Items;  // the copy stands for the decode's result
    model.Fill(std::move(items));
  }
}
BENCHMARK(BM_SpinsFill)->Unit(benchmark::kMillisecond);

void BM_SpinsFirstPaint(benchmark::State& state) {
  TSpinsModel model;
  model.Fill(TSerializer::FromBytes<TGameSpinsData>(Answer()).Items);
  for (auto _ : state) {
    QTableView view;
    view.setModel(&model);
    view.resize(1000, 400);
    QPixmap painted = view.grab();
    benchmark::DoNotOptimize(painted);
  }
}
BENCHMARK(BM_SpinsFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
