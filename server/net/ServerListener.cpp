/*
 * Accepts TCP connections on one asio io_context that a single network thread runs, and gives each
 * a TServerLine built from one shared context. Each line counts against its source address's share
 * and against a total cap. When the cap is reached, the first line still waiting to sign in is
 * dropped to make room. A timer sweeps every line once a second. Pushes from other threads collect
 * under a mutex until PushesDone posts a single delivery to the network thread. Start binds if
 * Bind was not called first, and Stop runs once, also from the destructor.
 */
#include "server/net/ServerListener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <future>
#include <random>

#include "link/ncSources.h"
#include "server/common/ServerLog.h"
#include "server/net/ServerFrameCodec.h"
#include "server/net/ServerLine.h"
#include "server/net/WorkerPool.h"
#include "server/ops/ServerMetrics.h"

namespace {
// Descriptors kept for the store, the log and the server's own files.
constexpr std::int64_t cReservedFiles = 64;
constexpr auto cAcceptPause = std::chrono::seconds(1);
constexpr auto cSweepInterval = std::chrono::seconds(1);
// Threads that run the long history reads, beside the workers.
constexpr int cReaders = 2;

// Raises the soft open-file limit to the hard one; the soft limit now in force.
std::int64_t RaiseOpenFileLimit() {
  // If the limit cannot be read, 1024 is assumed. If raising the soft limit to the hard one fails,
  // the old soft limit is kept and returned.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // An unlimited soft limit is reported as 2^20 (1048576) descriptors, so the line cap stays
  // finite.
  return limit.rlim_cur == RLIM_INFINITY ? (std::int64_t{1} << 20) : static_cast<std::int64_t>(limit.rlim_cur);
}

// Errors are ignored, so a socket that refuses an option still serves. With 60 keep-alive seconds
// the probes start after 60 s idle and repeat every 15 s (a quarter, at least 1). After 4
// unanswered probes, a dead peer is found in about 120 s.
void SetLineOptions(asio::ip::tcp::socket& aSocket, std::int64_t aKeepAliveSeconds) {
  std::error_code ignored;
  aSocket.set_option(asio::ip::tcp::no_delay(true), ignored);
  aSocket.set_option(asio::socket_base::keep_alive(true), ignored);
  const int fd = aSocket.native_handle();
  const int idle = static_cast<int>(aKeepAliveSeconds);
  const int interval = std::max(1, idle / 4);
  const int count = 4;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}
}  // namespace

TServerListener::TServerListener(IServerLineHandler& aHandler, const TServerLimits& aLimits, const std::string& aKey,
                                 const std::string& aRetiringKey)
    : FHandler(aHandler),
      FLimits(aLimits),
      FShares(aLimits.LinesPerAddress, aLimits.UnsignedPerAddress),
      FBudget(aLimits.MemoryBudget),
      FTrusted(aLimits.TrustedProxies.begin(), aLimits.TrustedProxies.end()),
      FRefusals("lines refused or dropped for their share", std::chrono::seconds(10)),
      FAcceptor(FIo),
      FAcceptPause(FIo),
      FSweepTimer(FIo),
      FCodec(
          std::make_unique<TServerFrameCodec>(aKey, static_cast<std::size_t>(aLimits.MaxInflatedSize), aRetiringKey)),
      FWorkers(std::make_unique<TWorkerPool>(static_cast<int>(aLimits.Workers))),
      FReaders(std::make_unique<TWorkerPool>(cReaders)) {
  // The push and request ids start at a random point in [0, cncUniqueIDModulus). The NextUniqueID
  // lambda below wraps them with the same modulus after each fetch_add.
  FNextUniqueID = std::uniform_int_distribution<std::uint64_t>(
      0, cncUniqueIDModulus - 1)(*std::make_unique<std::mt19937>(std::random_device{}()));
  // The context holds references to the pools and the codec, so it is built only after they exist
  // in the initializer list.
  FContext.reset(new TServerLineContext{
      FIo, *FWorkers, *FReaders, FHandler, FLimits, *FCodec,
      [this] { return static_cast<std::int32_t>(FNextUniqueID.fetch_add(1) % cncUniqueIDModulus); },
      [this](std::uint64_t aLineID) { LineGone(aLineID); }, FBudget,
      [this](std::uint64_t aLineID, const std::string& aAddress, const std::string& aPeer) {
        // A front's client is admitted only once its header names it. Recording the address in
        // FCounted lets LineGone and LineSignedIn move that address's share later.
        if (!Admit(aAddress, aPeer)) return false;
        FCounted[aLineID] = aAddress;
        FHandler.LinePeerNamed(aLineID, aPeer);
        return true;
      },
      [this](std::uint64_t aLineID) { LineSignedIn(aLineID); }});
}

TServerListener::~TServerListener() { Stop(); }

void TServerListener::Bind(const std::string& aHost, int aPort) {
  const std::int64_t files = RaiseOpenFileLimit();
  // Without a configured MaxLines, the cap leaves cReservedFiles descriptors free. For example, a
  // hard limit of 4096 gives 4032 lines, and the cap is never below 1.
  FMaxLines = FLimits.MaxLines > 0 ? FLimits.MaxLines : std::max<std::int64_t>(1, files - cReservedFiles);
  try {
    // "localhost" becomes the IPv4 loopback literal, and only the resolver's first result is
    // bound. Any failure becomes an Exception that names host and port.
    const std::string host = aHost == "localhost" ? "127.0.0.1" : aHost;
    asio::ip::tcp::resolver resolver(FIo);
    const auto endpoint = *resolver.resolve(host, std::to_string(aPort)).begin();
    FAcceptor.open(endpoint.endpoint().protocol());
    FAcceptor.set_option(asio::socket_base::reuse_address(true));
    FAcceptor.bind(endpoint.endpoint());
    FAcceptor.listen(asio::socket_base::max_listen_connections);
    // Reading the port back gives the one the system chose when aPort is 0.
    FBoundPort = FAcceptor.local_endpoint().port();
  } catch (const std::exception& e) {
    throw Exception("Cannot listen on " + aHost + ":" + std::to_string(aPort) + ": " + e.what());
  }
}

void TServerListener::Start(const std::string& aHost, int aPort) {
  if (!FAcceptor.is_open()) Bind(aHost, aPort);
  Accept();
  Sweep();
  // If a handler throws, the exception is logged and run() is entered again. The thread ends only
  // when run() returns normally, after Stop's FIo.stop().
  FThread = std::thread([this] {
    for (;;) {
      try {
        FIo.run();
        return;
      } catch (const std::exception& e) {
        ServerLog(std::string("network thread: ") + e.what());
      }
    }
  });
}

void TServerListener::Stop() {
  // The exchange makes a second Stop, such as the destructor's after an explicit one, return at
  // once.
  if (FStopped.exchange(true)) return;
  if (FThread.joinable()) {
    std::promise<void> closed;
    // The acceptor, the timers and the lines belong to the network thread, so the closing is
    // posted there and awaited. If the thread never started, nothing would run the post, so this
    // step is skipped.
    asio::post(FIo, [this, &closed] {
      std::error_code ignored;
      FAcceptor.close(ignored);
      FAcceptPause.cancel();
      FSweepTimer.cancel();
      // A copy is iterated, so lines that leave FLines while being closed do not disturb the loop.
      // Sweep does the same.
      auto lines = FLines;
      for (auto& [id, line] : lines) line->Close();
      closed.set_value();
    });
    closed.get_future().wait();
  }
  // Requests under way finish; what they post back finds their lines closed.
  FWorkers->Stop();
  FReaders->Stop();
  FIo.stop();
  if (FThread.joinable()) FThread.join();
  FLines.clear();
}

void TServerListener::PostWork(std::function<void()> aJob) { FWorkers->Post(std::move(aJob)); }

void TServerListener::Accept() {
  FAcceptor.async_accept([this](std::error_code aError, asio::ip::tcp::socket aSocket) {
    // A cancelled accept or a closed acceptor ends the accept loop. On success the failure flag
    // resets, so the next failure is logged again.
    if (aError == asio::error::operation_aborted || !FAcceptor.is_open()) return;
    if (aError) {
      PauseAccepting(aError);
      return;
    }
    FAcceptFailureLogged = false;
    Accepted(std::move(aSocket));
    Accept();
  });
}

void TServerListener::PauseAccepting(const std::error_code& aError) {
  // Out of descriptors (or another failure): the waiting connection stays queued,
  // so accepting again at once would spin. Pause, and say so once.
  if (!FAcceptFailureLogged) {
    ServerLog("accepting paused: " + aError.message() + " (" + std::to_string(FLines.size()) + " lines open)");
    FAcceptFailureLogged = true;
  }
  FAcceptPause.expires_after(cAcceptPause);
  FAcceptPause.async_wait([this](std::error_code aWait) {
    if (!aWait) Accept();
  });
}

// On adOk, FShares.Open has already counted the line. Refusals go to FRefusals, which Sweep
// flushes, and a value outside the three cases is refused.
bool TServerListener::Admit(const std::string& aAddress, const std::string& aPeer) {
  switch (FShares.Open(aAddress)) {
    case TAddressShares::adOk:
      return true;
    case TAddressShares::adTooManyLines:
      FRefusals.Note(aAddress, aPeer,
                     "line refused: " + std::to_string(FShares.Lines(aAddress)) + " lines open from " + aAddress +
                         " (limit lines-per-address " + std::to_string(FShares.LinesPerAddress()) + ")",
                     std::chrono::steady_clock::now());
      ServerMetrics().LineDropped(TServerMetrics::dcLinesPerAddress);
      return false;
    case TAddressShares::adTooManyUnsigned:
      FRefusals.Note(aAddress, aPeer,
                     "line refused: " + std::to_string(FShares.Unsigned(aAddress)) + " lines not signed in from " +
                         aAddress + " (limit unsigned-per-address " + std::to_string(FShares.UnsignedPerAddress()) +
                         ")",
                     std::chrono::steady_clock::now());
      ServerMetrics().LineDropped(TServerMetrics::dcUnsignedPerAddress);
      return false;
  }
  return false;
}

void TServerListener::Accepted(asio::ip::tcp::socket aSocket) {
  std::error_code error;
  const auto remote = aSocket.remote_endpoint(error);
  asio::ip::address from = remote.address();
  if (!error && from.is_v6() && from.to_v6().is_v4_mapped())
    from = asio::ip::make_address_v4(asio::ip::v4_mapped, from.to_v6());
  const std::string address = error ? std::string("unknown") : from.to_string();
  const std::uint64_t id = FNextLineID++;
  const std::string peer =
      address + ":" + (error ? std::string("0") : std::to_string(remote.port())) + " #" + std::to_string(id);
  // A trusted front names the client in its header; the front itself is not counted.
  const bool fromFront = !error && FTrusted.count(address) > 0;
  if (!error && !fromFront && !Admit(address, peer)) {
    aSocket.close(error);
    return;
  }
  // Admit has already taken this address's share, so refusing on the total cap gives that share
  // back unsigned.
  if (static_cast<std::int64_t>(FLines.size()) >= FMaxLines) {
    if (FUnsigned.empty()) {
      ServerLog(address, "line refused: " + std::to_string(FLines.size()) + " lines open (limit " +
                             std::to_string(FMaxLines) + ")");
      ServerMetrics().LineDropped(TServerMetrics::dcLines);
      if (!fromFront && !error) FShares.Closed(address, false);
      aSocket.close(error);
      return;
    }
    // Lines run short: the oldest line not signed in goes, so that consoles signed in
    // and new sign-ins are served.
    const auto victim = FLines.at(*FUnsigned.begin());
    FRefusals.Note(victim->Address(), victim->Peer(),
                   "line dropped: " + std::to_string(FLines.size()) + " lines open (limit " +
                       std::to_string(FMaxLines) + "), the oldest not signed in goes",
                   std::chrono::steady_clock::now());
    ServerMetrics().LineDropped(TServerMetrics::dcLines);
    victim->Close();
  }
  SetLineOptions(aSocket, FLimits.KeepAliveSeconds);
  auto line = std::make_shared<TServerLine>(*FContext, std::move(aSocket), id, peer,
                                            fromFront || error ? std::string() : address, fromFront);
  FLines[id] = line;
  if (!fromFront && !error) FCounted[id] = address;
  FUnsigned.insert(id);
  FHandler.LineOpened(id, peer);
  line->Start();
}

void TServerListener::LineGone(std::uint64_t aLineID) {
  // A line missing from FUnsigned had signed in, and its share is released under that flag. A line
  // never counted only leaves FLines.
  const bool signedIn = FUnsigned.erase(aLineID) == 0;
  auto counted = FCounted.find(aLineID);
  if (counted != FCounted.end()) {
    FShares.Closed(counted->second, signedIn);
    FCounted.erase(counted);
  }
  FLines.erase(aLineID);
}

void TServerListener::LineSignedIn(std::uint64_t aLineID) {
  // Only the first sign-in of a line moves its share, so repeated reports or reports for a line
  // already gone change nothing.
  if (FUnsigned.erase(aLineID) == 0) return;
  auto counted = FCounted.find(aLineID);
  if (counted != FCounted.end()) FShares.SignedIn(counted->second);
}

// Each pass sweeps the lines, flushes refusals, ticks the handler and flushes the log. The pass
// re-arms itself until Stop cancels the timer.
void TServerListener::Sweep() {
  const auto now = std::chrono::steady_clock::now();
  auto lines = FLines;
  for (auto& [id, line] : lines) line->Sweep(now);
  FRefusals.Flush(now);
  FHandler.Tick(now);
  ServerLogFlush();
  FSweepTimer.expires_after(cSweepInterval);
  FSweepTimer.async_wait([this](std::error_code aError) {
    if (!aError) Sweep();
  });
}

// This may be called from any thread, because the lookup happens on the network thread. An id no
// longer open is ignored.
void TServerListener::CloseLine(std::uint64_t aLineID, const std::string& aReason) {
  asio::post(FIo, [this, aLineID, aReason] {
    auto it = FLines.find(aLineID);
    if (it != FLines.end()) it->second->Close(aReason);
  });
}

// Callable from any thread. Frames under both keys are encoded here, outside the lock, and nothing
// reaches a line until PushesDone.
void TServerListener::Push(const std::vector<std::uint64_t>& aConnectionIDs, std::int32_t aCmd, const TBytes& aData) {
  if (FStopped || aConnectionIDs.empty()) return;
  // A push wants no answer, so one UniqueID serves every line: the frame is built once.
  TncCommand c;
  c.CommandType = ctInitiator;
  c.UniqueID = FContext->NextUniqueID();
  c.Cmd = aCmd;
  c.Data = aData;
  c.RequiresResult = false;
  c.SourceComponentHandler = "ncServer";
  TPendingPush push{aConnectionIDs, aCmd, TServerLine::PushObject(aCmd, aData),
                    std::make_shared<const TBytes>(FCodec->Encode(c)),
                    FCodec->HasRetiringKey() ? std::make_shared<const TBytes>(FCodec->Encode(c, true)) : nullptr};
  std::lock_guard<std::mutex> lock(FPendingLock);
  FPending.push_back(std::move(push));
}

// At most one delivery is posted at a time. DeliverPushes clears the flag under the same lock, so
// pushes queued after its swap need another PushesDone.
void TServerListener::PushesDone() {
  {
    std::lock_guard<std::mutex> lock(FPendingLock);
    if (FPending.empty() || FDeliveryPosted) return;
    FDeliveryPosted = true;
  }
  asio::post(FIo, [this] { DeliverPushes(); });
}

// The batch is taken under the lock and delivered without it. Ids of lines already gone are
// skipped.
void TServerListener::DeliverPushes() {
  std::vector<TPendingPush> pending;
  {
    std::lock_guard<std::mutex> lock(FPendingLock);
    pending.swap(FPending);
    FDeliveryPosted = false;
  }
  for (const auto& p : pending)
    for (auto id : p.Lines) {
      auto it = FLines.find(id);
      if (it != FLines.end()) it->second->Push(p.Cmd, p.Object, p.Frame, p.RetiringFrame);
    }
}
