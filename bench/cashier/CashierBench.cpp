// The cashier's card view with 2000 players in session: a full load and one pushed update.
// Goals: a load under 200 ms, a pushed player update under 1 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "Commands.h"
#include "Platform.h"
#include "PlayerSessionsModel.h"
#include "PlayerSessionsView.h"
#include "Records.h"
#include "Serializer.h"
#include "frmCashier.h"

namespace {
constexpr int CardCount = 2000;

std::vector<TAdminPlayersInfo> Players(int aCount) {
  std::vector<TAdminPlayersInfo> players;
  for (int i = 0; i < aCount; ++i) {
    TAdminPlayersInfo info;
    info.PlayerID = i + 1;
    info.PlayerSessionID = 1000 + i;
    info.AccountLogin = "player" + std::to_string(i + 1);
    info.ShopName = "Shop 1";
    info.GameSessionID = "G" + std::to_string(i);
    info.GameName = "Book of Ra";
    info.GameSpins = i;
    info.PlayerMoney = 100.5 + i;
    players.push_back(info);
  }
  return players;
}

// Player list answer decoded, cards built, laid out and the visible ones painted.
void BM_LoadPlayerCards(benchmark::State& state) {
  const TBytes answer = TSerializer::ToBytes(TAdminPlayersInfos{Players(CardCount)});
  TPlayerCards cards;
  TPlayerSessionsModel model(cards);
  TPlayerSessionsView view;
  view.SetCardsModel(&model);
  view.resize(984, 360);
  view.show();
  for (auto _ : state) {
    model.Clear();
    const TAdminPlayersInfos infos = TSerializer::FromBytes<TAdminPlayersInfos>(answer);
    model.Load(infos.Items);
    view.doItemsLayout();
    view.viewport()->repaint();
  }
  state.counters["cards"] = cards.Count();
}
BENCHMARK(BM_LoadPlayerCards)->Unit(benchmark::kMillisecond);

// One pushed command through the window's dispatcher, with the card repainted when on screen.
void PushBench(benchmark::State& state, std::int32_t aCmd, bool aBalance, bool aRepaint = true) {
  // No link here: the load on show fails and its box is answered by the recorder.
  TMessageBoxRecorder boxes;
  TfrmCashier window(nullptr);
  window.show();
  window.Model()->Clear();
  window.Model()->Load(Players(CardCount));
  QApplication::processEvents();
  // The last card: the lookup scans every card before it.
  TBytes push;
  if (aBalance)
    push = TSerializer::ToBytes(TBalanceInfo{CardCount, 12345.5});
  else
    push = TSerializer::ToBytes(Players(CardCount).back());
  for (auto _ : state) {
    if (aCmd) window.ncClientHandleCommand(nullptr, nullptr, aCmd, push, true, "", "");
    if (aRepaint) QApplication::processEvents();
  }
  QApplication::processEvents();
  window.hide();
}
void BM_PushPlayerInfo(benchmark::State& state) { PushBench(state, cmdPushPlayerInfo, false); }
void BM_PushPlayerBalance(benchmark::State& state) { PushBench(state, cmdPushPlayerBalance, true); }
// The same push without letting the event loop run: the handler's own share.
void BM_PushPlayerInfoHandlerOnly(benchmark::State& state) { PushBench(state, cmdPushPlayerInfo, false, false); }
void BM_EventLoopOnly(benchmark::State& state) { PushBench(state, 0, false); }
BENCHMARK(BM_PushPlayerInfo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventLoopOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PushPlayerInfoHandlerOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PushPlayerBalance)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
