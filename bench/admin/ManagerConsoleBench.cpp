// The manager console's lists at scale: the players list of a shop with 100 000 players filled
// (model alone, and in the shown window with the first paint), scrolled page by page, and the
// account tree of 200 managers and 2000 shops loaded from the reference server over loopback
// (one cmdGetCurrentShift round trip per shop included).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <memory>

#include "AdminState.h"
#include "CodePage.h"
#include "Commands.h"
#include "ConsoleLink.h"
#include "NoAuthorize.h"
#include "Platform.h"
#include "QtMainThreadInvoker.h"
#include "Records.h"
#include "Serializer.h"
#include "ServerProcess.h"
#include "frmAdministrator.h"
#include "ncSources.h"
#include "server/store/ServerStore.h"
#include "server/store/SqlDatabase.h"

namespace {
constexpr int PlayerCount = 100000;
constexpr int32_t ShopID = 1;

// Rows vary by index, e.g. i = 0 gives PlayerID 1, money 100, a session ID of 1 and game session
// "g0"; i = 1 gives money 100.25, no session, last session 1 and an empty game session.
TAdminPlayersInfos Players() {
  TAdminPlayersInfos players;
  players.Items.reserve(PlayerCount);
  for (int i = 0; i < PlayerCount; ++i) {
    TAdminPlayersInfo p;
    p.PlayerID = i + 1;
    p.ShopID = ShopID;
    p.AccountLogin = "player" + std::to_string(i + 1);
    p.PlayerMoney = 100 + i * 0.25;
    p.PlayerSessionID = i % 3 == 0 ? i + 1 : 0;
    p.LastPlayerSessionID = i % 2 ? i : 0;
    p.GameSessionID = i % 4 == 0 ? "g" + std::to_string(i) : "";
    p.GameName = "Book of Ra";
    p.GameSpins = i % 100;
    // Each row's StartTime is 1/86400 higher than the previous row's; EndTime is always 0.01
    // later.
    p.StartTime = 46000 + i / 86400.0;
    p.EndTime = p.StartTime + 0.01;
    p.Deposits = 50;
    p.Withdraws = 12.5;
    players.Items.push_back(std::move(p));
  }
  return players;
}

std::unique_ptr<TNodeDescription> Shop() {
  auto shop = std::make_unique<TNodeDescription>();
  shop->ID = ShopID;
  shop->Name = "Big shop";
  shop->NodeType = otShop;
  return shop;
}

void BM_FillPlayersList(benchmark::State& aState) {
  TAdminState state;
  state.PlayersStatus[ShopID] = Players();
  // The shop node is added and selected once, outside the timed loop; each iteration then only
  // refills the lists.
  state.ApplySelection(state.Tree.AddNode(nullptr, "Big shop", 1, Shop()));
  for (auto _ : aState) {
    state.FillShopLists();
    benchmark::DoNotOptimize(state.Players.RowCount());
  }
  // Reports the row count left by the last fill.
  aState.counters["rows"] = state.Players.RowCount();
}
BENCHMARK(BM_FillPlayersList)->Unit(benchmark::kMillisecond);

// The text of one row alone: what the fill spends on number and date formatting.
void BM_PlayerRowTexts(benchmark::State& aState) {
  const TAdminPlayersInfos players = Players();
  size_t i = 0;
  for (auto _ : aState) {
    benchmark::DoNotOptimize(PlayerRowTexts(players.Items[i]));
    // Walks the rows in turn and wraps from the last back to 0, so successive calls format
    // different rows.
    i = (i + 1) % players.Items.size();
  }
}
BENCHMARK(BM_PlayerRowTexts);

// The window shown with the Players tab in front.
struct TShownWindow {
  // Declared before Window so that it is constructed first and destroyed after the window that
  // holds its address.
  TNoAuthorize Authorize;
  TfrmAdministrator Window{&Authorize};
  TShownWindow() {
    Window.resize(1100, 640);
    // Every command gets an empty answer, so showing the window needs no server.
    Window.SetCommandExec([](int32_t, const TBytes&) -> TBytes { return {}; });
    Window.show();  // loads an empty tree and no shop data
    // Filled after show(), because showing loads an empty tree.
    Window.State().PlayersStatus[ShopID] = Players();
    TAccountTreeNode* node = Window.State().Tree.AddNode(nullptr, "Big shop", 1, Shop());
    Window.tvManagerAccounts->setCurrentIndex(Window.State().Tree.IndexOf(node));
    Window.pcTabs->setCurrentWidget(Window.tsPlayers);
    ProcessMessages();
  }
};

void BM_FillAndPaintPlayersListInTheWindow(benchmark::State& aState) {
  TShownWindow shown;
  for (auto _ : aState) {
    shown.Window.State().FillShopLists();
    // repaint() paints at once, so the paint falls inside the timed iteration.
    shown.Window.cxPlayers->viewport()->repaint();
  }
  aState.counters["rows"] = shown.Window.State().Players.RowCount();
}
BENCHMARK(BM_FillAndPaintPlayersListInTheWindow)->Unit(benchmark::kMillisecond);

void BM_ScrollPlayersListOnePage(benchmark::State& aState) {
  TShownWindow shown;
  QScrollBar* bar = shown.Window.cxPlayers->verticalScrollBar();
  for (auto _ : aState) {
    int next = bar->value() + bar->pageStep();
    // E.g. value 20, page step 20, maximum 30: the next value 40 is past the maximum, so the bar
    // returns to the top.
    bar->setValue(next > bar->maximum() ? 0 : next);
    shown.Window.cxPlayers->viewport()->repaint();
  }
}
BENCHMARK(BM_ScrollPlayersListOnePage)->Unit(benchmark::kMicrosecond);

// 200 managers (a tree three wide under the signed-in one) and 2000 shops spread over them.
void SeedBigNetwork(const std::string& aDbFile) {
  TServerStore store(aDbFile);
  TSqlTransaction all(store.Db());  // one transaction: seeding stays quick
  const int32_t package = store.AddPackage("Standard", "");
  const int32_t rtp = store.AddRTPLevel("94%", "");
  std::vector<int32_t> managers{store.AddManager(0, "bench", "bench-password")};
  for (int i = 1; i < 200; ++i)
    managers.push_back(store.AddManager(managers[(i - 1) / 3], "bench-" + std::to_string(i), "bench-password"));
  const TDateTime now = NowDateTime();
  for (int i = 0; i < 2000; ++i)
    store.AddShop(managers[i % managers.size()], "Shop " + std::to_string(i + 1), package, rtp, i % 2 == 0, 0, now);
  all.Commit();
}

void BM_LoadManagerTreeFromTheReferenceServer(benchmark::State& aState) {
  TServerProcess server;
  // Seeded before Start, so the server starts on the filled database.
  SeedBigNetwork(server.DbFile());
  server.Start({});

  // Declared before link and window, so both are destroyed before the invoker they use.
  TQtMainThreadInvoker invoker;
  TncClientSource link;
  ConnectLikeTheConsole(link, server.Port(), Utf8ToAnsi(TServerProcess::Key()), invoker);

  TNoAuthorize authorize;
  TfrmAdministrator window(&authorize);
  window.SetncClient(&link);
  TAccount account;
  account.sLogin = "bench";
  account.bPassword = PasswordDigest("bench-password");
  // Logs in once outside the timed loop; every LoadManagerTree reuses the token.
  window.SetSecurityToken(
      TSerializer::FromBytes<TConnectionSecurity>(link.ExecCommand(cmdLogin, TSerializer::ToBytes(account)))
          .sSecurityToken);
  for (auto _ : aState) window.LoadManagerTree();
  aState.counters["nodes"] = window.State().Tree.NodeCount();
  // The window lets go of the link before the link is stopped.
  window.SetncClient(nullptr);
  link.SetActive(false);
}
// Only three iterations, since each load makes one round trip per shop.
BENCHMARK(BM_LoadManagerTreeFromTheReferenceServer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Runs without a display unless the caller has chosen a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
