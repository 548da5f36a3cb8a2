#pragma once
#include <asio.hpp>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

class TServerStore;

// Hears of the operator's commands on an SQLite store, which no notice reaches: each
// command changes the setting cSettingOperatorChange in its transaction, and this reads
// that one row once a second (on a worker, under the store's mutex). When it moved,
// aChanged runs on that worker, without the mutex. Runs on the thread of aIo; destroy it
// once that thread no longer runs aIo.
class TOperatorChangeWatch {
 public:
  using TPost = std::function<void(std::function<void()>)>;
  TOperatorChangeWatch(asio::io_context& aIo, TServerStore& aStore, TPost aPost, std::function<void()> aChanged);
  ~TOperatorChangeWatch();
  TOperatorChangeWatch(const TOperatorChangeWatch&) = delete;
  TOperatorChangeWatch& operator=(const TOperatorChangeWatch&) = delete;

  void Start();

 private:
  void Arm();
  void Look();

  asio::steady_timer FTimer;
  TServerStore& FStore;
  TPost FPost;
  std::function<void()> FChanged;
  std::string FSeen;
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
};
