#pragma once
#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/net/AddressShares.h"
#include "server/net/LogTally.h"
#include "server/net/MemoryBudget.h"
#include "server/net/PushSink.h"
#include "server/net/ServerLineHandler.h"

#include "server/common/ServerOptions.h"

class TServerLine;
class TServerFrameCodec;
class TWorkerPool;
struct TServerLineContext;

// The server's network side: one thread runs every socket and timer (no thread per
// line), a fixed pool of workers decodes frames and runs requests, each source address
// in turn, within one memory budget for all lines. Each address has a share of the
// lines (and of the lines not signed in); when lines run short, the oldest line not
// signed in goes. Lines from a trusted front start with a PROXY v2 header naming the
// client, whose address counts instead. Pushes from any thread are queued to their
// line and never wait.
class TServerListener : public IPushSink {
 public:
  // aKey: the link key in its 8-bit form; aRetiringKey (8-bit, empty: none): the key consoles move
  // away from, still read, each line answered in the key it uses.
  TServerListener(IServerLineHandler& aHandler, const TServerLimits& aLimits, const std::string& aKey,
                  const std::string& aRetiringKey = std::string());
  ~TServerListener() override;

  // Listens on aHost:aPort (0: any free port); raises an error when it cannot.
  void Start(const std::string& aHost, int aPort);
  // Binds and listens without accepting yet (Start accepts; it binds first when this was not
  // called): the port bound is known before the first line comes.
  void Bind(const std::string& aHost, int aPort);
  // Closes every line and ends the threads; requests under way finish first.
  void Stop();
  int BoundPort() const { return FBoundPort; }
  // The most lines open at once.
  std::int64_t MaxLines() const { return FMaxLines; }

  // The network loop, for other sockets the server watches beside its lines.
  asio::io_context& Io() { return FIo; }
  // Runs aJob on a worker, beside the requests.
  void PostWork(std::function<void()> aJob);
  // Closes line aLineID (if still open) with aReason logged; from any thread.
  void CloseLine(std::uint64_t aLineID, const std::string& aReason);

  // Encodes the push once, on the caller's thread, and queues the same frame to each line.
  void Push(const std::vector<std::uint64_t>& aConnectionIDs, std::int32_t aCmd, const TBytes& aData) override;
  // Hands the pushes encoded so far to the network thread, which queues them to their lines at once.
  void PushesDone() override;

 private:
  void Accept();
  void Accepted(asio::ip::tcp::socket aSocket);
  // Network thread: a line from aAddress may open (it is counted then); logs why not.
  bool Admit(const std::string& aAddress, const std::string& aPeer);
  void LineGone(std::uint64_t aLineID);
  void LineSignedIn(std::uint64_t aLineID);
  void PauseAccepting(const std::error_code& aError);
  void Sweep();
  // Network thread: queues every push handed over since the last time to its lines.
  void DeliverPushes();

  struct TPendingPush {
    std::vector<std::uint64_t> Lines;
    std::int32_t Cmd = 0;
    std::int64_t Object = -1;
    std::shared_ptr<const TBytes> Frame;
    std::shared_ptr<const TBytes> RetiringFrame;  // under the retiring key, while there is one
  };

  IServerLineHandler& FHandler;
  TServerLimits FLimits;
  asio::io_context FIo;
  asio::ip::tcp::acceptor FAcceptor;
  asio::steady_timer FAcceptPause;
  asio::steady_timer FSweepTimer;
  std::unique_ptr<TServerFrameCodec> FCodec;
  std::unique_ptr<TWorkerPool> FWorkers;
  std::unique_ptr<TWorkerPool> FReaders;
  std::unique_ptr<TServerLineContext> FContext;
  std::map<std::uint64_t, std::shared_ptr<TServerLine>> FLines;  // network thread only
  // Network thread only: the address each line counts against (lines that count against one).
  std::unordered_map<std::uint64_t, std::string> FCounted;
  std::set<std::uint64_t> FUnsigned;  // lines not signed in, oldest first
  TAddressShares FShares;
  TMemoryBudget FBudget;
  std::set<std::string> FTrusted;
  TLogTally FRefusals;
  std::uint64_t FNextLineID = 1;
  std::atomic<std::uint64_t> FNextUniqueID{0};  // any thread: pushes are encoded on the workers
  std::int64_t FMaxLines = 0;
  bool FAcceptFailureLogged = false;
  std::atomic<int> FBoundPort{0};
  std::atomic<bool> FStopped{false};
  // Pushes encoded on the workers, waiting for the network thread: the pushes of one
  // change reach their lines together, and each line writes them at once.
  std::mutex FPendingLock;
  std::vector<TPendingPush> FPending;
  bool FDeliveryPosted = false;
  std::thread FThread;
};
