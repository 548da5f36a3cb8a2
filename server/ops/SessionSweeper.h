#pragma once
#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

class TServerStore;

// Closes the lines whose sessions were ended outside this server (`shop-server sessions --end`,
// another instance deleting a shop and its logins): every few seconds a worker reads which of
// this instance's lines still hold a session in the store, and a signed-in line that holds none
// any more is closed. Its console reconnects, its restore is refused, and it shows the sign-in
// window. Works alike on SQLite (the tool writes the store beside the server) and PostgreSQL.
class TSessionSweeper {
 public:
  struct THooks {
    // Runs a job on a worker.
    std::function<void(std::function<void()>)> Post;
    // The lines signed in right now (any thread).
    std::function<std::set<std::uint64_t>()> SignedInLines;
    // Closes a line with the reason logged (any thread).
    std::function<void(std::uint64_t, const std::string&)> Close;
  };
  TSessionSweeper(asio::io_context& aIo, TServerStore& aStore, THooks aHooks,
                  std::chrono::milliseconds aEvery = std::chrono::seconds(2));
  void Start();
  void Stop();

 private:
  void Schedule();
  void Sweep();

  asio::steady_timer FTimer;
  TServerStore& FStore;
  THooks FHooks;
  std::chrono::milliseconds FEvery;
  bool FStopped = false;  // network thread
};
