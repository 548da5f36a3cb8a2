/*
 * Keeps a nonblocking libpq connection listening on the change channel, driven by asio on the I/O
 * context, and hands the changes other instances publish to a worker. Connect starts a connection;
 * Wait, Ready and Poll step it through PQconnectPoll; once LISTEN is sent, Read takes its result
 * and the notifications. Heard filters each notice, Gather collects it under FLock, and Schedule
 * posts at most one Drain, which applies the gathered set or reads everything again. Any failure
 * goes to Lost, which closes and reconnects after a doubling delay; FGeneration makes every wait
 * of a closed connection return without acting.
 */
#include "ChangeListener.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "ServerLog.h"
#include "ServerMetrics.h"

namespace {
// The server's messages on this connection go to the log, not to standard error.
void LogServerMessage(void*, const char* aMessage) {
  // A null message is logged as empty text.
  std::string text = aMessage ? aMessage : "";
  while (!text.empty() && text.back() == '\n') text.pop_back();
  ServerLog("store notices: " + LogText(text));
}

// The delay between attempts doubles per failure up to 30 s (250, 500, 1000 ... 16000, then 30000)
// and returns to 250 ms once listening.
constexpr auto cFirstRetry = std::chrono::milliseconds(250);
constexpr auto cLongestRetry = std::chrono::milliseconds(30000);
constexpr auto cConnectTime = std::chrono::seconds(10);
}  // namespace

TChangeListener::TChangeListener(asio::io_context& aIo, std::string aConnInfo, std::string aInstance, TPost aPost,
                                 TApply aApply, TRefresh aRefresh)
    : FIo(aIo),
      FConnInfo(std::move(aConnInfo)),
      FInstance(std::move(aInstance)),
      FPost(std::move(aPost)),
      FApply(std::move(aApply)),
      FRefresh(std::move(aRefresh)),
      FRetryTimer(aIo),
      FConnectTimer(aIo),
      FRetry(cFirstRetry) {}

TChangeListener::~TChangeListener() { Close(); }

void TChangeListener::Start() {
  asio::post(FIo, [this] { Connect(); });
}

std::string TChangeListener::Error() const {
  // A null FConn means PQconnectStartParams could not allocate its connection object.
  std::string text = FConn ? PQerrorMessage(FConn) : "out of memory";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return LogText(text);
}

void TChangeListener::Connect() {
  // The store's own connection string, expanded, then what this connection adds: keep-alives
  // notice a peer that went without a word, which a connection that only listens would not.
  const std::string application = ("shop-server notices " + FInstance).substr(0, 63);
  // With expand_dbname set (the final 1), the dbname value is read as a whole connection string,
  // and the entries after it win over its own settings of the same keys.
  const char* keys[] = {"dbname",           "application_name",    "keepalives", "keepalives_idle",
                        "keepalives_count", "keepalives_interval", nullptr};
  const char* values[] = {FConnInfo.c_str(), application.c_str(), "1", "30", "3", "10", nullptr};
  // A new generation first, so waits left from an earlier attempt are ignored.
  ++FGeneration;
  FConn = PQconnectStartParams(keys, values, 1);
  if (!FConn || PQstatus(FConn) == CONNECTION_BAD) {
    Lost("cannot connect: " + Error());
    return;
  }
  PQsetNoticeProcessor(FConn, LogServerMessage, nullptr);
  FPhase = phConnecting;
  FConnectTimer.expires_after(cConnectTime);
  // The timer acts only if this very attempt is still connecting; a replaced attempt or one
  // already listening ignores it.
  FConnectTimer.async_wait([this, generation = FGeneration](std::error_code aError) {
    if (!aError && generation == FGeneration && FPhase == phConnecting) Lost("no connection within 10 s");
  });
  Wait(true);  // a connection being made starts as if PQconnectPoll had asked to write
}

void TChangeListener::Wait(bool aWrite) {
  const int fd = PQsocket(FConn);
  if (fd < 0) {
    Lost("no socket: " + Error());
    return;
  }
  // While connecting, libpq may close a socket and open another under the same number: watch it afresh.
  if (FSocket && (FPhase == phConnecting || FSocket->native_handle() != fd)) {
    FSocket->release();
    FSocket.reset();
  }
  if (!FSocket) FSocket = std::make_unique<asio::posix::stream_descriptor>(FIo, fd);
  FSocket->async_wait(aWrite ? asio::posix::descriptor_base::wait_write : asio::posix::descriptor_base::wait_read,
                      [this, generation = FGeneration](std::error_code aError) {
                        if (!aError && generation == FGeneration) Ready();
                      });
}

void TChangeListener::Ready() {
  if (FPhase == phConnecting)
    Poll();
  else
    Read();
}

void TChangeListener::Poll() {
  switch (PQconnectPoll(FConn)) {
    case PGRES_POLLING_READING:
      Wait(false);
      return;
    case PGRES_POLLING_WRITING:
      Wait(true);
      return;
    case PGRES_POLLING_OK:
      break;
    default:
      Lost("cannot connect: " + Error());
      return;
  }
  FConnectTimer.cancel();
  // Nonblocking mode keeps PQsendQuery and PQflush from stalling the I/O thread; a failure here is
  // handled like a lost connection.
  if (PQsetnonblocking(FConn, 1) != 0 || !PQsendQuery(FConn, (std::string("LISTEN ") + cChangeChannel).c_str())) {
    Lost("cannot listen: " + Error());
    return;
  }
  FPhase = phListenSent;
  Read();
}

void TChangeListener::Read() {
  // PQflush returns 1 while the query is still partly unsent; then the socket is watched for
  // writing and Read runs again.
  const int flushed = PQflush(FConn);
  if (flushed < 0) {
    Lost("the connection was lost: " + Error());
    return;
  }
  if (flushed == 1) {
    Wait(true);
    return;
  }
  if (!PQconsumeInput(FConn) || PQstatus(FConn) == CONNECTION_BAD) {
    Lost("the connection was lost: " + Error());
    return;
  }
  bool listening = false;
  // Results are taken only while PQisBusy is false, so PQgetResult never blocks; results outside
  // the LISTEN phase are discarded.
  while (!PQisBusy(FConn)) {
    PGresult* result = PQgetResult(FConn);
    if (!result) break;
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    std::string error = ok ? std::string() : LogText(PQresultErrorMessage(result));
    PQclear(result);
    if (FPhase != phListenSent) continue;
    if (!ok) {
      Lost("LISTEN failed: " + error);
      return;
    }
    listening = true;
  }
  if (listening) {
    FPhase = phListening;
    FRetry = cFirstRetry;
    // std::exchange yields the previous flag, so the first success is not counted as a
    // reconnection, and each later one is.
    if (std::exchange(FListenedBefore, true)) ServerMetrics().StoreReconnected(TServerMetrics::scNotices);
    ServerLog("hearing the changes of the other instances on the store");
    // What changed before this connection listened was never heard: read it all again.
    RefreshAll();
  }
  while (PGnotify* n = PQnotifies(FConn)) {
    // Notifications on any other channel are freed unread.
    if (n->relname && std::strcmp(n->relname, cChangeChannel) == 0) Heard(n->extra ? n->extra : "");
    PQfreemem(n);
  }
  // The read wait is always armed again; this is what keeps the listener going.
  Wait(false);
}

void TChangeListener::Heard(const char* aNotice) {
  const std::size_t length = std::strlen(aNotice);
  // An overlong notice is dropped whole before it is parsed.
  if (length > cMaxChangeNotice) {
    ServerLog("store notice dropped: " + std::to_string(length) + " bytes, longer than " +
              std::to_string(cMaxChangeNotice));
    return;
  }
  auto notice = ParseChangeNotice(std::string_view(aNotice, length));
  if (!notice) {
    ServerLog("store notice dropped: not a change: \"" + LogText(aNotice) + "\"");
    return;
  }
  // Notices this instance published itself are skipped.
  if (notice->Instance != FInstance) Gather(*notice);
}

void TChangeListener::Gather(const TPublishedChange& aNotice) {
  std::lock_guard<std::mutex> lock(FLock);
  // However many come before a worker takes them, only so many are timed.
  if (aNotice.SentMs && FSentMs.size() < cMaxGathered) FSentMs.push_back(*aNotice.SentMs);
  if (!FRefreshAll) {
    FGathered.insert(aNotice.Change);
    // Past the cap the set is replaced by one full refresh; while that flag is set, later notices
    // add nothing more.
    if (FGathered.size() > cMaxGathered) {
      ServerLog("more than " + std::to_string(cMaxGathered) +
                " objects changed on other instances at once: every watched shop is read again");
      FGathered.clear();
      FRefreshAll = true;
    }
  }
  Schedule();
}

void TChangeListener::RefreshAll() {
  std::lock_guard<std::mutex> lock(FLock);
  FGathered.clear();
  FRefreshAll = true;
  Schedule();
}

void TChangeListener::Schedule() {
  // Called with FLock held, so at most one Drain is posted; Drain clears the flag before it works,
  // so a notice that arrives meanwhile posts another.
  if (FScheduled) return;
  FScheduled = true;
  FPost([this] { Drain(); });
}

void TChangeListener::Drain() {
  std::set<TStoreChange> changes;
  std::vector<std::int64_t> sent;
  bool all;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // The shared state is taken and emptied under the lock; applying happens outside it, so the
    // I/O thread keeps gathering.
    changes.swap(FGathered);
    sent.swap(FSentMs);
    all = std::exchange(FRefreshAll, false);
    FScheduled = false;
  }
  try {
    if (all)
      FRefresh();
    else if (!changes.empty())
      FApply(changes);
  } catch (const std::exception& e) {
    ServerLog(std::string("cannot push the changes of other instances: ") + e.what());
    // When applying fails, the lag of the notices taken is not recorded.
    return;
  }
  // The pushes are queued: each notice's lag, on the clocks of its sender and this instance
  // (a sender's clock ahead of this one counts as no lag).
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // A notice sent at 1000 ms and drained at 1250 ms records 0.25 s; a sender clock ahead gives a
  // negative difference, clamped to 0.
  for (const std::int64_t ms : sent)
    ServerMetrics().NotifyLag(static_cast<double>(std::max<std::int64_t>(now - ms, 0)) / 1000);
}

void TChangeListener::Lost(const std::string& aWhy) {
  Close();
  ServerLog("store notices: " + aWhy + "; connecting again in " + std::to_string(FRetry.count()) + " ms");
  FRetryTimer.expires_after(FRetry);
  FRetryTimer.async_wait([this, generation = FGeneration](std::error_code aError) {
    if (!aError && generation == FGeneration) Connect();
  });
  // The log names the delay in use; the doubled one is for the next failure.
  FRetry = std::min(FRetry * 2, cLongestRetry);
}

void TChangeListener::Close() {
  // Bumping the generation makes the handlers of pending waits and timers return without acting.
  ++FGeneration;
  FPhase = phIdle;
  FConnectTimer.cancel();
  if (FSocket) {
    FSocket->release();  // the socket is libpq's to close
    FSocket.reset();
  }
  if (FConn) {
    // PQfinish closes the socket released above and frees the connection.
    PQfinish(FConn);
    FConn = nullptr;
  }
}
