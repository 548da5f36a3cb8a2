/*
 * Runs a background thread that, once per interval, makes one random change to the simulated
 * players under the store's mutex: a session starts or ends, a game starts or ends, or a player
 * spins. Pushes queued by a step are sent after the lock is released. A spin marks the player
 * spinning, pauses without the lock, then books its records and clears the mark.
 */
#include "server/app/PlayerSimulator.h"

#include <chrono>
#include <string>
#include <vector>

#include "server/common/ServerLog.h"
#include "server/handlers/ServerHandlers.h"
#include "server/store/ServerStore.h"
#include "wire/Records.h"

namespace {
const char* cGames[] = {"Book of Ra", "Lucky Lady", "Sizzling Hot", "Dolphin's Pearl", "Columbus"};
}

TPlayerSimulator::TPlayerSimulator(TServerStore& aStore, TServerHandlers& aHandlers, std::uint32_t aIntervalMs,
                                   std::uint32_t aSpinMs)
    : FStore(aStore), FHandlers(aHandlers), FIntervalMs(aIntervalMs), FSpinMs(aSpinMs) {}

TPlayerSimulator::~TPlayerSimulator() { Stop(); }

void TPlayerSimulator::Start() {
  // A second Start while the thread runs does nothing. After Stop has joined the thread, Start can
  // run it again.
  if (FThread.joinable()) return;
  FStopping = false;
  FThread = std::thread([this] { Execute(); });
}

void TPlayerSimulator::Stop() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

bool TPlayerSimulator::Wait(std::uint32_t aMs) {
  std::unique_lock<std::mutex> lock(FLock);
  // Returns early once Stop is called, and false from then on. That ends Execute's loop and cuts a
  // spin's pause short.
  FWake.wait_for(lock, std::chrono::milliseconds(aMs), [this] { return FStopping; });
  return !FStopping;
}

void TPlayerSimulator::Execute() {
  while (Wait(FIntervalMs)) {
    try {
      Step();
    } catch (const std::exception& e) {
      ServerLog(std::string("simulator step failed: ") + e.what());
    }
  }
}

void TPlayerSimulator::Step() {
  auto pick = [&](const std::vector<std::int32_t>& v) {
    return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(FRnd)];
  };
  // One roll of 0–99 picks the action, tried in order. With idle players, a session starts when
  // roll < 15 or fewer than 4 are online. Else one ends when roll < 22 and more than 6 are online.
  // Else a waiting player starts a game when roll < 40 or no one is playing, and otherwise a
  // playing player spins. For example, roll 30 with 5 online and 2 waiting starts a game.
  int roll = std::uniform_int_distribution<int>(0, 99)(FRnd);
  std::int32_t spinner = 0;
  {
    std::lock_guard<std::mutex> lock(FStore.Mutex());
    TDateTime now = NowDateTime();
    std::vector<std::int32_t> online = FStore.PlayerIDs(true), all = FStore.PlayerIDs(false), idle, playing, waiting;
    for (auto p : all)
      if (!FStore.PlayerInSession(p) && FStore.ShopEnabled(FStore.PlayerShop(p))) idle.push_back(p);
    for (auto p : online) (FStore.PlayerInfo(p).GameSessionID.empty() ? waiting : playing).push_back(p);

    if ((roll < 15 || online.size() < 4) && !idle.empty()) {
      std::int32_t p = pick(idle);
      FStore.StartPlayerSession(p, now);
      FHandlers.Pushes().PlayerChanged(p);
    } else if (roll < 22 && online.size() > 6) {
      std::int32_t p = pick(online);
      FStore.EndPlayerSession(p, now);
      FHandlers.Pushes().PlayerChanged(p);
    } else if ((roll < 40 || playing.empty()) && !waiting.empty()) {
      std::int32_t p = pick(waiting);
      if (FStore.PlayerMoney(p) >= 1) {
        FStore.StartGame(p, cGames[std::uniform_int_distribution<int>(0, 4)(FRnd)], now);
        FHandlers.Pushes().PlayerChanged(p);
      }
    } else if (!playing.empty()) {
      spinner = pick(playing);
      if (FStore.PlayerMoney(spinner) < 1) {
        FStore.EndGame(spinner, now);
        FHandlers.Pushes().PlayerChanged(spinner);
        spinner = 0;
      } else {
        FStore.SetSpinning(spinner, true);
      }
    }
  }
  // Like a request's, the pushes leave once the change is on disk.
  FHandlers.Pushes().SendQueued();
  if (!spinner) return;
  // The reels turn for a moment; a withdrawal meanwhile is refused.
  if (FSpinMs) Wait(FSpinMs);
  Spin(spinner);
  FHandlers.Pushes().SendQueued();
}

void TPlayerSimulator::Spin(std::int32_t aPlayerID) {
  std::int32_t spinner = aPlayerID;
  std::lock_guard<std::mutex> lock(FStore.Mutex());
  double money = FStore.PlayerMoney(spinner);
  // The bet is 1 to 5, but never more than the player's money, which Step saw to be at least 1.
  double bet = std::min<double>(money, std::uniform_int_distribution<int>(1, 5)(FRnd));
  int kind = std::uniform_int_distribution<int>(0, 99)(FRnd);
  TDateTime now = NowDateTime();
  bool booked;
  // kind chooses the records: below 8, a "Bonus game" record with ten times the bet; 8–13, three
  // free-spin records of 0–3 bets each plus a total; 14–39, a bet won 1–5 times over; 40 and
  // above, a lost bet. A win with kind below 25 adds a "Double" record of twice the win or 0. A
  // refused record skips the records after it.
  if (kind < 8) {
    booked = FStore.Spin(spinner, 4, 0, 0, bet * 10, 0, "Bonus game", now);
  } else if (kind < 14) {
    double total = 0;
    booked = true;
    for (int f = 0; f < 3 && booked; ++f) {
      double w = bet * std::uniform_int_distribution<int>(0, 3)(FRnd);
      total += w;
      booked = FStore.Spin(spinner, 2, 0, 0, w, 0, "Free spin " + std::to_string(f + 1) + " of 3", now);
    }
    if (booked) FStore.Spin(spinner, 3, 0, 0, 0, total, "Free spins total", now);
  } else {
    double won = kind < 40 ? bet * std::uniform_int_distribution<int>(1, 5)(FRnd) : 0;
    booked = FStore.Spin(spinner, 0, bet, bet, won, 0, "Bet " + std::to_string(static_cast<int>(bet)), now);
    if (booked && won > 0 && kind < 25)
      FStore.Spin(spinner, 1, won, won, std::uniform_int_distribution<int>(0, 1)(FRnd) ? 2 * won : 0, 0, "Double", now);
  }
  FStore.SetSpinning(spinner, false);
  FHandlers.Pushes().PlayerChanged(spinner);
}
