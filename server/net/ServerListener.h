#pragma once
#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServerHandlers.h"
#include "ServerLineHandler.h"
#include "ServerOptions.h"

class TServerLine;
class TServerFrameCodec;
class TWorkerPool;
struct TServerLineContext;

// The server's network side: one thread runs every socket and timer (no thread per
// line), a fixed pool of workers decodes frames and runs requests. Pushes from
// any thread are queued to their line and never wait.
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
  std::unique_ptr<TServerLineContext> FContext;
  std::map<std::uint64_t, std::shared_ptr<TServerLine>> FLines;  // network thread only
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
