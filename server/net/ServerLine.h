#pragma once
#include <array>
#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/ncCommand.h"
#include "link/ncFrameReceiver.h"
#include "server/net/ServerFrameCodec.h"
#include "server/net/ServerLineHandler.h"

class TMemoryBudget;
class TWorkerPool;
struct TServerLimits;

// What every line of a listener shares.
struct TServerLineContext {
  asio::io_context& Io;
  TWorkerPool& Workers;
  TWorkerPool& Readers;  // the long history reads (the handler's LongRead)
  IServerLineHandler& Handler;
  const TServerLimits& Limits;
  const TServerFrameCodec& Codec;
  std::function<std::int32_t()> NextUniqueID;       // ids of the commands the server sends
  std::function<void(std::uint64_t aLineID)> Gone;  // the line is closed: forget it
  TMemoryBudget& Budget;
  // A trusted front named the line's client (aPeer: the line's new name in the log): whether the
  // line may stay (the listener counts it against that address's share; it logged why not).
  std::function<bool(std::uint64_t aLineID, const std::string& aAddress, const std::string& aPeer)> ClientNamed;
  std::function<void(std::uint64_t aLineID)> SignedIn;  // the line signed in
  // Where every line reads into (network thread only): a line waits for its socket to be
  // readable without a buffer of its own, then reads here and takes what it got at once.
  std::vector<std::uint8_t> ReadBuffer = std::vector<std::uint8_t>(65536);
};

// One console's line on the network thread: frames in, one decode at a time on a
// worker, at most one request that wants an answer in flight, one write at a time
// out of a bounded backlog. Every method runs on the network thread except Push's
// caller, which posts.
class TServerLine : public std::enable_shared_from_this<TServerLine> {
 public:
  using TClock = std::chrono::steady_clock;

  // aAddress: the source address the line counts against (empty: none); aFromFront: a
  // trusted front, whose PROXY header comes first and names the client.
  TServerLine(TServerLineContext& aContext, asio::ip::tcp::socket aSocket, std::uint64_t aID, std::string aPeer,
              std::string aAddress, bool aFromFront);
  void Start();
  // Queues a push's frame (encoded once, shared by every line it goes to); an older push of
  // the same command about the same object aObject (-1: none) still queued is replaced, and
  // the newer goes to the back of the queue.
  // aRetiringFrame (null: none): the same under the retiring key, for a line that uses that key.
  void Push(std::int32_t aCmd, std::int64_t aObject, std::shared_ptr<const TBytes> aFrame,
            std::shared_ptr<const TBytes> aRetiringFrame = nullptr);
  // The time limits, checked now and then by the listener.
  void Sweep(TClock::time_point aNow);
  // Drops the line; aReason (if any) is logged.
  void Close(const std::string& aReason = std::string());
  std::uint64_t ID() const { return FID; }
  const std::string& Peer() const { return FPeer; }
  const std::string& Address() const { return FAddress; }
  bool IsSignedIn() const { return FSignedIn; }

  // The object a push is about: the key under which a newer push replaces it (-1: none).
  static std::int64_t PushObject(std::int32_t aCmd, const TBytes& aData);

 private:
  struct TOutItem {
    std::shared_ptr<const TBytes> Frame;  // the whole frame; a push's is shared with other lines
    bool IsPush = false;
    std::int32_t Cmd = 0;
    std::int64_t Object = -1;
    std::uint64_t Seq = 0;
    TClock::time_point Queued{};  // a push's: when it was queued (its delivery time is measured)
  };

  bool ReadingPaused() const;
  void Read();
  void Received(std::size_t aCount);
  // A trusted front's PROXY header; false when the line was closed.
  bool ReadFrontHeader(std::size_t& aOffset, std::size_t aCount);
  void DecodeNext();
  // The line's requests came under the retiring key (or no longer do): its answers and pushes follow.
  void KeyUsed(bool aRetiring);
  // The one frame a line not signed in gets when its frame could not be read.
  static TncCommand UnreadAnswer();
  // Sends aFrame as the line's last and closes it then; aReason is logged now.
  void CloseAfter(TBytes aFrame, const std::string& aReason);
  // The budget share of the request being decoded, run or parked.
  void GiveBack(std::int64_t aBytes);
  void Decoded(TncCommand aCommand);
  void Dispatch(TncCommand aCommand);
  void Hold(TncCommand aCommand, TClock::time_point aNotBefore, std::int64_t aShare);
  // aHeld: the request waited for its time already and runs now. aShare: its budget share.
  void RunRequest(TncCommand aCommand, bool aHeld, std::int64_t aShare);
  void Answered(TBytes aFrame, bool aSignedIn, bool aCloseLine);
  void RunNoAnswer(TncCommand aCommand, std::int64_t aShare);
  void Queue(TOutItem aItem);
  void Write();
  void Written(std::size_t aFrames);
  void CheckBacklog();
  void JobDone();
  void ReportGone();
  void Continue();

  TServerLineContext& FContext;
  asio::ip::tcp::socket FSocket;
  asio::steady_timer FHoldTimer;
  std::uint64_t FID;
  std::string FPeer;
  std::string FAddress;
  std::string FGroup;  // the workers' and the budget's turns: the address, else the line itself
  bool FAwaitingFrontHeader = false;
  std::vector<std::uint8_t> FFrontHeader;  // what came of the header so far
  bool FWaitingBudget = false;
  std::int64_t FDecodeShare = 0;  // taken for the frame being decoded
  bool FGotRequest = false;       // a whole frame came
  TClock::time_point FConnected;
  TncFrameReceiver FReceiver;
  std::deque<TBytes> FFrames;  // received, not decoded yet
  bool FReading = false;
  bool FDecoding = false;
  bool FSlotBusy = false;             // a request that wants an answer runs or is held
  int FNoAnswerRunning = 0;           // requests without an answer on workers
  int FJobs = 0;                      // anything of this line on a worker
  std::optional<TncCommand> FParked;  // decoded, waits for the slot (or for a no-answer turn)
  std::deque<TOutItem> FOut;
  std::size_t FBacklog = 0;
  std::size_t FNewestAnswerBytes = 0;  // the newest answer while still queued: never a breach on its own
  std::uint64_t FNewestAnswerSeq = 0;
  std::uint64_t FNextSeq = 1;
  std::size_t FWritingCount = 0;  // frames at the front of FOut being written
  bool FWriteScheduled = false;   // a write of queued pushes is posted
  std::optional<TClock::time_point> FOverSince;
  std::optional<TClock::time_point> FFrameStarted;
  std::optional<TClock::time_point> FPausedSince;
  std::optional<TClock::time_point> FCloseAfterFlushSince;
  TClock::time_point FLastActivity;
  bool FSignedIn = false;
  bool FRetiringKey = false;  // the console enciphers with the key being retired
  bool FClosed = false;
  bool FGoneReported = false;
};
