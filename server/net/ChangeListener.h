#pragma once
#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "StoreChanges.h"

struct pg_conn;

// Hears what the other server instances on a shared PostgreSQL store changed: its own
// connection LISTENs on cChangeChannel, its socket watched by the network loop
// (never blocking it). Notices of this instance are ignored; the others' are gathered
// per object and handed to aApply on a worker, one batch at a time, however many
// came. When the connection is lost it logs why, connects again after a growing
// pause and, since notices may have been missed meanwhile (or before the first
// connection), asks aRefresh for a full refresh; so does a flood larger than the
// gathering holds. A notice longer than cMaxChangeNotice, or of another shape, is
// dropped with a log line. Each change handed on (or read again in a refresh) is
// timed from its notice to the end of its batch: the NOTIFY lag in /metrics.
//
// Everything but the gathering runs on the thread of aIo; destroy it once that
// thread no longer runs aIo.
class TChangeListener {
 public:
  using TApply = std::function<void(const std::set<TStoreChange>&)>;
  using TRefresh = std::function<void()>;
  using TPost = std::function<void(std::function<void()>)>;

  // aConnInfo: the store's libpq connection string or URL; aInstance: this
  // instance's name; aPost runs a job on a worker.
  TChangeListener(asio::io_context& aIo, std::string aConnInfo, std::string aInstance, TPost aPost, TApply aApply,
                  TRefresh aRefresh);
  ~TChangeListener();
  TChangeListener(const TChangeListener&) = delete;
  TChangeListener& operator=(const TChangeListener&) = delete;

  // Connects and listens, from aIo's thread; returns at once.
  void Start();

  // The most distinct objects gathered before a full refresh replaces them.
  static constexpr std::size_t cMaxGathered = 10000;

 private:
  enum TPhase { phIdle, phConnecting, phListenSent, phListening };
  void Connect();
  void Wait(bool aWrite);
  void Ready();
  void Poll();
  void Read();
  void Heard(const char* aNotice);
  void Gather(const TPublishedChange& aNotice);
  void RefreshAll();
  void Schedule();  // under FLock
  void Drain();
  void Lost(const std::string& aWhy);
  void Close();
  std::string Error() const;

  asio::io_context& FIo;
  const std::string FConnInfo;
  const std::string FInstance;
  TPost FPost;
  TApply FApply;
  TRefresh FRefresh;
  pg_conn* FConn = nullptr;
  std::unique_ptr<asio::posix::stream_descriptor> FSocket;
  asio::steady_timer FRetryTimer;
  asio::steady_timer FConnectTimer;
  std::chrono::milliseconds FRetry;
  TPhase FPhase = phIdle;
  std::uint64_t FGeneration = 0;  // a new one with each connection: late completions of an old one do nothing

  std::mutex FLock;  // the gathering, between the network thread and the workers
  std::set<TStoreChange> FGathered;
  // When the gathered notices were sent (ms since the epoch, their senders' clocks), for the lag.
  std::vector<std::int64_t> FSentMs;
  bool FRefreshAll = false;
  bool FListenedBefore = false;  // a connection after the first is counted as made again
  bool FScheduled = false;
};
