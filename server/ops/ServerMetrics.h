#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "MetricsHistogram.h"

// What the server counts for its operator, in one place: the network side, the
// handlers and the store add to it from any thread without locks; the metrics
// listener renders it in the Prometheus text exposition format (version 0.0.4).
// One per process (ServerMetrics()).
class TServerMetrics {
 public:
  // Why a line was dropped: each a limit of serve or what broke the link.
  enum TDropCause {
    dcRequestSize,         // request-size: a frame header announced more
    dcBadFrame,            // not a frame header where one was due
    dcUnreadable,          // a frame that does not decipher, inflate (inflated-size) or decode
    dcFrameTime,           // frame-time
    dcBacklog,             // backlog / backlog-time
    dcIdleBeforeSignIn,    // idle-before-sign-in
    dcIdle,                // idle
    dcSignInFailures,      // sign-in-failures
    dcLines,               // lines: refused at accept, or the oldest line not signed in dropped for a new one
    dcLinesPerAddress,     // lines-per-address: refused at accept
    dcUnsignedPerAddress,  // unsigned-per-address: refused at accept
    dcSessionEnded,        // its session was ended outside (shop-server sessions --end)
    dcOther,
    dcCount
  };
  enum TMovementKind { mkDeposit, mkWithdraw, mkKindCount };
  // A PostgreSQL store's connections: the one requests use, the one that hears other instances' changes.
  enum TStoreConnection { scQueries, scNotices, scConnectionCount };
  enum TMovementResult { mrBooked, mrRefused, mrFailed, mrResultCount };

  TServerMetrics();

  // The cause a "line dropped" reason names (the text the log line carries).
  static TDropCause DropCauseOf(const std::string& aReason);
  static const char* DropCauseName(TDropCause aCause);

  void LineOpened() { ++FLinesBeforeSignIn; }
  void LineSignedIn() {
    --FLinesBeforeSignIn;
    ++FLinesSignedIn;
  }
  void LineSignedOut() {
    --FLinesSignedIn;
    ++FLinesBeforeSignIn;
  }
  void LineClosed(bool aSignedIn) { --(aSignedIn ? FLinesSignedIn : FLinesBeforeSignIn); }
  void LineDropped(TDropCause aCause) { ++FDropped[aCause]; }
  void LineDropped(const std::string& aReason) { LineDropped(DropCauseOf(aReason)); }
  void SignIn(bool aAccepted) { ++(aAccepted ? FSignInsAccepted : FSignInsRefused); }
  void SignInSlowed() { ++FSignInsSlowed; }
  void Request(double aSeconds) { FRequestSeconds.Observe(aSeconds); }
  void Movement(TMovementKind aKind, TMovementResult aResult) { ++FMovements[aKind][aResult]; }
  void PushQueued(bool aReplacedOlder) {
    ++FPushesQueued;
    if (aReplacedOlder) ++FPushesCoalesced;
  }
  // A push written to its line's socket aSeconds after it was queued there.
  void PushDelivered(double aSeconds) { FPushSeconds.Observe(aSeconds); }
  // Bytes queued for lines and not yet taken by their sockets, changed by aDelta.
  void Backlog(std::int64_t aDelta) { FBacklogBytes += aDelta; }
  void Transaction(double aSeconds) { FTransactionSeconds.Observe(aSeconds); }
  void StoreReconnected(TStoreConnection aConnection) { ++FStoreReconnects[aConnection]; }
  // A change another instance made, pushed here aSeconds after that instance told it.
  void NotifyLag(double aSeconds) { FNotifyLagSeconds.Observe(aSeconds); }
  // A line whose requests came in the key being retired (at most once per line).
  void LineOnOldKey(bool aOpen) { aOpen ? ++FLinesOnOldKey : --FLinesOnOldKey; }

  // Figures read when a scrape comes (the WAL's size, sessions…): appended to the text.
  void AddCollector(std::function<void(std::string& aOut)> aCollector);
  // Clears the collectors (a server that stops takes its figures with it).
  void ClearCollectors();
  void SetBuildVersion(const std::string& aVersion);

  // The whole exposition, as /metrics answers it.
  std::string Render();

  // The counters as a scrape shows them (for tests in the process).
  std::uint64_t Dropped(TDropCause aCause) const { return FDropped[aCause].load(); }

 private:
  std::atomic<std::int64_t> FLinesBeforeSignIn{0};
  std::atomic<std::int64_t> FLinesSignedIn{0};
  std::atomic<std::int64_t> FLinesOnOldKey{0};
  std::array<std::atomic<std::uint64_t>, dcCount> FDropped{};
  std::atomic<std::uint64_t> FSignInsAccepted{0};
  std::atomic<std::uint64_t> FSignInsRefused{0};
  std::atomic<std::uint64_t> FSignInsSlowed{0};
  std::array<std::array<std::atomic<std::uint64_t>, mrResultCount>, mkKindCount> FMovements{};
  std::atomic<std::uint64_t> FPushesQueued{0};
  std::atomic<std::uint64_t> FPushesCoalesced{0};
  std::array<std::atomic<std::uint64_t>, scConnectionCount> FStoreReconnects{};
  std::atomic<std::int64_t> FBacklogBytes{0};
  TMetricsHistogram FRequestSeconds;
  TMetricsHistogram FPushSeconds;
  TMetricsHistogram FTransactionSeconds;
  TMetricsHistogram FNotifyLagSeconds;
  std::mutex FLock;  // the collectors and the version
  std::vector<std::function<void(std::string&)>> FCollectors;
  std::string FBuildVersion;
};

// The process's metrics.
TServerMetrics& ServerMetrics();

// A label value as the exposition format writes it: backslash, quote and line end escaped.
std::string MetricsLabelValue(const std::string& aText);
