#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>

class TServerStore;
class TServerHandlers;

// Plays the demo network's terminals: every few seconds a player joins or
// leaves a session, starts a game or spins (with a short running spin, during
// which a withdrawal is refused). Every change is pushed like a request's.
class TPlayerSimulator {
 public:
  // aSpinMs: how long a spin runs (a withdrawal meanwhile is refused).
  TPlayerSimulator(TServerStore& aStore, TServerHandlers& aHandlers, std::uint32_t aIntervalMs = 1500,
                   std::uint32_t aSpinMs = 400);
  ~TPlayerSimulator();
  void Start();
  void Stop();
  // One step (tests drive it directly).
  void Step();

 private:
  void Execute();
  // Books the running spin of aPlayerID and queues its push.
  void Spin(std::int32_t aPlayerID);
  bool Wait(std::uint32_t aMs);  // false once stopping

  TServerStore& FStore;
  TServerHandlers& FHandlers;
  std::uint32_t FIntervalMs;
  std::uint32_t FSpinMs;
  std::mt19937 FRnd{std::random_device{}()};
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStopping = false;
  std::thread FThread;
};
