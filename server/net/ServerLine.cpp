#include "server/net/ServerLine.h"

#include "server/common/ServerLog.h"
#include "server/common/ServerOptions.h"
#include "server/net/MemoryBudget.h"
#include "server/net/ProxyHeader.h"
#include "server/net/WorkerPool.h"
#include "server/ops/ServerMetrics.h"
#include "wire/Commands.h"

namespace {
// Requests without an answer (pings) one line may have on the workers at once;
// the next waits in the line (reading stops), which is never a breach.
constexpr int cMaxNoAnswerRunning = 4;
// How long a line told to close may take to send its last answer.
constexpr auto cCloseAfterFlushGrace = std::chrono::seconds(10);
// Frames a line hands to the socket in one write at most.
constexpr std::size_t cMaxFramesPerWrite = 16;

std::int32_t ReadLE32(const std::uint8_t* aBytes) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(aBytes[0]) | (static_cast<std::uint32_t>(aBytes[1]) << 8) |
      (static_cast<std::uint32_t>(aBytes[2]) << 16) | (static_cast<std::uint32_t>(aBytes[3]) << 24));
}

// What a console reads when the store fails under its request; the detail is in the log.
const char* cStoreTroubleText = "The server cannot reach its data right now; try again in a moment.";
// What a sign-in refused unchecked reads (the throttle's budget for its account or address is spent).
const char* cSignInRefusedText = "Too many failed sign-ins; try again in a minute.";
// What a line whose frame could not be read gets before it is closed (a console under the same key
// can read it; one under another key cannot, which is the point).
const char* cUnreadText = "The server could not read the request: check the connection key.";
// The answer names no request (none was read): an id the consoles never give one.
constexpr std::int32_t cUnreadAnswerID = -1;
// The most one byte of deflated data inflates to (zlib's own bound is 1032).
constexpr std::int64_t cMaxInflateRatio = 1040;
// What a request holds beside its data while it waits and runs.
constexpr std::int64_t cRequestOverhead = 512;

std::string ErrorAnswerText(const std::exception& aError) {
  if (auto* e = dynamic_cast<const Exception*>(&aError)) {
    if (std::string(e->ClassName()) == "ESqlError") return cStoreTroubleText;
    return std::string(e->ClassName()) + " error: " + e->what();
  }
  return std::string("Exception error: ") + aError.what();
}

std::string Seconds(std::int64_t aValue) { return std::to_string(aValue) + " s"; }

// The budget share a decoded request holds until it is done (never more than its decode took).
std::int64_t ShareOf(const TncCommand& aCommand) {
  return static_cast<std::int64_t>(aCommand.Data.size() + aCommand.PeerComponentHandler.size() +
                                   aCommand.SourceComponentHandler.size()) +
         cRequestOverhead;
}
}  // namespace

TServerLine::TServerLine(TServerLineContext& aContext, asio::ip::tcp::socket aSocket, std::uint64_t aID,
                         std::string aPeer, std::string aAddress, bool aFromFront)
    : FContext(aContext),
      FSocket(std::move(aSocket)),
      FHoldTimer(aContext.Io),
      FID(aID),
      FPeer(std::move(aPeer)),
      FAddress(std::move(aAddress)),
      FGroup(FAddress.empty() ? "#" + std::to_string(aID) : FAddress),
      FAwaitingFrontHeader(aFromFront),
      FConnected(TClock::now()),
      // Until the line signs in, a request is small: a sign-in is tiny.
      FReceiver(
          static_cast<std::int32_t>(std::min(aContext.Limits.MaxRequestSize, aContext.Limits.MaxRequestBeforeSignIn))),
      FLastActivity(FConnected) {}

std::int64_t TServerLine::PushObject(std::int32_t aCmd, const TBytes& aData) {
  // Every pushed record leads with its object's number; a player's record with
  // its account first, then the player.
  switch (aCmd) {
    case cmdPushPlayerInfo:
      return aData.size() >= 8 ? ReadLE32(aData.data() + 4) : -1;
    case cmdPushPlayerBalance:
    case cmdPushShopInfo:
    case cmdPushShopBalance:
    case cmdPushManagerInfo:
      return aData.size() >= 4 ? ReadLE32(aData.data()) : -1;
    default:
      return -1;
  }
}

void TServerLine::Start() {
  std::error_code ignored;
  FSocket.non_blocking(true, ignored);
  Read();
}

bool TServerLine::ReadingPaused() const {
  return FClosed || FCloseAfterFlushSince || !FFrames.empty() || FDecoding || FParked ||
         FBacklog > static_cast<std::size_t>(FContext.Limits.MaxBacklog);
}

void TServerLine::Read() {
  if (FReading) return;
  if (ReadingPaused()) {
    if (!FPausedSince) FPausedSince = TClock::now();
    return;
  }
  FReading = true;
  if (FPausedSince) {
    // The time to complete a frame counts only while the server reads.
    if (FFrameStarted) *FFrameStarted += TClock::now() - *FPausedSince;
    FPausedSince.reset();
  }
  // An idle line holds no read buffer: it waits until its socket has something to read.
  FSocket.async_wait(asio::ip::tcp::socket::wait_read, [self = shared_from_this()](std::error_code aError) {
    self->FReading = false;
    if (self->FClosed) return;
    if (aError) {
      self->Close();
      return;
    }
    std::error_code error;
    const std::size_t count = self->FSocket.read_some(asio::buffer(self->FContext.ReadBuffer), error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
      self->Read();
      return;
    }
    if (error) {
      self->Close();
      return;
    }
    self->Received(count);
  });
}

bool TServerLine::ReadFrontHeader(std::size_t& aOffset, std::size_t aCount) {
  const std::size_t take = std::min(aCount, cMaxProxyHeader - FFrontHeader.size());
  FFrontHeader.insert(FFrontHeader.end(), FContext.ReadBuffer.begin(),
                      FContext.ReadBuffer.begin() + static_cast<std::ptrdiff_t>(take));
  const TProxyHeader header = ReadProxyHeader(FFrontHeader.data(), FFrontHeader.size());
  switch (header.State) {
    case TProxyHeader::phNeedMore:
      aOffset = aCount;
      return true;
    case TProxyHeader::phBad:
      Close(header.Error);
      return false;
    case TProxyHeader::phNone:
      // The front sent no header: the line counts against no address. What came is the console's.
      FAwaitingFrontHeader = false;
      FFrontHeader.resize(FFrontHeader.size() - take);
      aOffset = 0;
      // Bytes of an earlier read, held as a possible header, go to the receiver first.
      if (!FFrontHeader.empty() &&
          FReceiver.Feed(FFrontHeader.data(), FFrontHeader.size(), FFrames) == TncFrameReceiver::frBadHeader) {
        Close("bad frame header: " + FReceiver.LastError());
        return false;
      }
      FFrontHeader.clear();
      FFrontHeader.shrink_to_fit();
      return true;
    case TProxyHeader::phDone:
      break;
  }
  FAwaitingFrontHeader = false;
  aOffset = take - (FFrontHeader.size() - header.Size);
  FFrontHeader.clear();
  FFrontHeader.shrink_to_fit();
  if (!header.Address.empty()) {
    FPeer = header.Address + " via " + FPeer;
    if (!FContext.ClientNamed(FID, header.Address, FPeer)) {
      Close();
      return false;
    }
    FAddress = header.Address;
    FGroup = FAddress;
  }
  return true;
}

void TServerLine::Received(std::size_t aCount) {
  std::size_t offset = 0;
  if (FAwaitingFrontHeader && !ReadFrontHeader(offset, aCount)) return;
  const std::size_t complete = FFrames.size();
  if (offset < aCount &&
      FReceiver.Feed(FContext.ReadBuffer.data() + offset, aCount - offset, FFrames) == TncFrameReceiver::frBadHeader) {
    Close("bad frame header: " + FReceiver.LastError());
    return;
  }
  const auto now = TClock::now();
  // Only whole frames count as activity: stray bytes never keep a line alive.
  if (FFrames.size() > complete) {
    FLastActivity = now;
    FGotRequest = true;
  }
  if (!FReceiver.InMessage())
    FFrameStarted.reset();
  else if (!FFrameStarted || FFrames.size() > complete)
    FFrameStarted = now;  // a frame began in these bytes
  DecodeNext();
  Read();
}

void TServerLine::DecodeNext() {
  if (FClosed || FDecoding || FParked || FWaitingBudget || FFrames.empty()) return;
  // Deciphering holds the body twice; inflating grows its buffer by doubling up to the inflated
  // limit of the line's state, and decoding copies the request out of it: three times that limit.
  const std::int64_t inflated = FSignedIn
                                    ? FContext.Limits.MaxInflatedSize
                                    : std::min(FContext.Limits.MaxInflatedSize, FContext.Limits.MaxRequestBeforeSignIn);
  // zlib never inflates a byte to more than cMaxInflateRatio bytes: a small frame takes a small share.
  const std::int64_t bodySize = static_cast<std::int64_t>(FFrames.front().size());
  const std::int64_t share = 2 * bodySize + 3 * std::min(inflated, bodySize * cMaxInflateRatio) + cRequestOverhead;
  if (!FContext.Budget.Take(share)) {
    FWaitingBudget = true;
    FContext.Budget.Wait(FGroup, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self) return;
      self->FWaitingBudget = false;
      if (self->FClosed) return;
      self->DecodeNext();
      self->Read();
    });
    return;
  }
  FDecodeShare = share;
  TBytes body = std::move(FFrames.front());
  FFrames.pop_front();
  FDecoding = true;
  ++FJobs;
  FContext.Workers.Post(FGroup, [self = shared_from_this(), body = std::move(body), inflated, retiring = FRetiringKey,
                                 signedIn = FSignedIn] {
    std::optional<TncCommand> command;
    std::string error;
    TBytes unreadAnswer;
    bool usedRetiring = retiring;
    try {
      TLogPeer peer(self->FPeer);
      command = self->FContext.Codec.Decode(body, static_cast<std::size_t>(inflated), usedRetiring);
    } catch (const std::exception& e) {
      error = e.what();
      // A console not signed in yet most likely enciphers under another key: it gets one frame it
      // cannot read (its start-up says what that means) before the line closes. A signed-in line
      // read fine until now: it is dropped without a word.
      if (!signedIn) unreadAnswer = self->FContext.Codec.Encode(UnreadAnswer());
    }
    asio::post(self->FContext.Io, [self, command = std::move(command), error, usedRetiring,
                                   unreadAnswer = std::move(unreadAnswer)]() mutable {
      self->FDecoding = false;
      const std::int64_t taken = self->FDecodeShare;
      self->FDecodeShare = 0;
      self->JobDone();
      if (self->FClosed || !command) {
        self->GiveBack(taken);
        if (self->FClosed) return;
        if (unreadAnswer.empty() || self->FSignedIn)
          self->Close(error);
        else
          self->CloseAfter(std::move(unreadAnswer), error);
        return;
      }
      self->KeyUsed(usedRetiring);
      // The request keeps what its decoded form holds until it is done.
      self->GiveBack(taken - ShareOf(*command));
      self->FLastActivity = TClock::now();
      self->Decoded(std::move(*command));
    });
  });
}

TncCommand TServerLine::UnreadAnswer() {
  TncCommand answer;
  answer.CommandType = ctResponse;
  answer.UniqueID = cUnreadAnswerID;
  answer.ResultIsErrorString = true;
  const std::string text = cUnreadText;
  answer.Data.assign(text.begin(), text.end());
  return answer;
}

void TServerLine::CloseAfter(TBytes aFrame, const std::string& aReason) {
  // Logged and counted now: the line closes without a word once the frame is out (or the grace is over).
  ServerLog(FPeer, "line dropped: " + aReason);
  ServerMetrics().LineDropped(aReason);
  FCloseAfterFlushSince = TClock::now();
  if (FParked) GiveBack(ShareOf(*FParked));
  FParked.reset();
  FFrames.clear();
  TOutItem item;
  item.Frame = std::make_shared<const TBytes>(std::move(aFrame));
  item.Seq = FNextSeq++;
  FNewestAnswerSeq = item.Seq;
  FNewestAnswerBytes = item.Frame->size();
  Queue(std::move(item));
}

void TServerLine::KeyUsed(bool aRetiring) {
  if (aRetiring == FRetiringKey) return;
  FRetiringKey = aRetiring;
  ServerMetrics().LineOnOldKey(aRetiring);
  if (aRetiring)
    ServerLog(FPeer, "on the retiring key (the first of --key-file's two): give this console a new settings file");
}

void TServerLine::GiveBack(std::int64_t aBytes) {
  if (aBytes > 0) FContext.Budget.Give(aBytes);
}

void TServerLine::Decoded(TncCommand aCommand) {
  Dispatch(std::move(aCommand));
  Continue();
}

void TServerLine::Continue() {
  if (FClosed) return;
  DecodeNext();
  Read();
}

void TServerLine::Dispatch(TncCommand aCommand) {
  const std::int64_t share = ShareOf(aCommand);
  if (aCommand.CommandType != ctInitiator) {  // an answer to a push: nobody waits for it
    GiveBack(share);
    return;
  }
  if (!aCommand.RequiresResult) {
    if (FNoAnswerRunning >= cMaxNoAnswerRunning) {
      FParked = std::move(aCommand);
      return;
    }
    RunNoAnswer(std::move(aCommand), share);
    return;
  }
  if (FSlotBusy) {
    FParked = std::move(aCommand);
    return;
  }
  FSlotBusy = true;
  RunRequest(std::move(aCommand), false, share);
}

void TServerLine::Hold(TncCommand aCommand, TClock::time_point aNotBefore, std::int64_t aShare) {
  // A held request (a slowed sign-in) waits on a timer, never on a worker, and is
  // then run as it is: it took its turn already.
  FHoldTimer.expires_at(aNotBefore);
  FHoldTimer.async_wait([self = shared_from_this(), command = std::move(aCommand), aShare](std::error_code) mutable {
    if (self->FClosed) {
      self->GiveBack(aShare);
      return;
    }
    self->RunRequest(std::move(command), true, aShare);
  });
}

void TServerLine::RunRequest(TncCommand aCommand, bool aHeld, std::int64_t aShare) {
  ++FJobs;
  TWorkerPool& pool = FContext.Handler.LongRead(aCommand.Cmd) ? FContext.Readers : FContext.Workers;
  pool.Post(FGroup, [self = shared_from_this(), command = std::move(aCommand), aHeld, aShare,
                     retiring = FRetiringKey]() mutable {
    TServerRequest request;
    request.LineID = self->FID;
    request.Peer = self->FPeer;
    request.Address = self->FAddress;
    request.Cmd = command.Cmd;
    request.Data = std::move(command.Data);
    bool refused = false;
    if (!aHeld) {
      // When the request may run is decided as it takes the slot, not when it was read.
      const auto notBefore = self->FContext.Handler.NotBefore(request);
      refused = notBefore == TClock::time_point::max();
      if (!refused && notBefore > TClock::now()) {
        command.Data = std::move(request.Data);
        asio::post(self->FContext.Io, [self, command = std::move(command), notBefore, aShare]() mutable {
          self->JobDone();
          if (self->FClosed) {
            self->GiveBack(aShare);
            return;
          }
          self->Hold(std::move(command), notBefore, aShare);
        });
        return;
      }
    }
    TncCommand answer = std::move(command);
    answer.CommandType = ctResponse;
    answer.ResultIsErrorString = false;
    if (refused) {
      answer.ResultIsErrorString = true;
      const std::string text = cSignInRefusedText;
      answer.Data.assign(text.begin(), text.end());
    } else {
      try {
        answer.Data = self->FContext.Handler.Handle(request);
      } catch (const std::exception& e) {
        answer.ResultIsErrorString = true;
        const std::string text = ncTextToAnsi(ErrorAnswerText(e));
        answer.Data.assign(text.begin(), text.end());
      }
    }
    TBytes frame = self->FContext.Codec.Encode(answer, retiring);
    asio::post(self->FContext.Io, [self, frame = std::move(frame), signedIn = request.SignedIn && !refused,
                                   closeLine = request.CloseLine, aShare]() mutable {
      self->JobDone();
      self->GiveBack(aShare);
      if (self->FClosed) return;
      self->Answered(std::move(frame), signedIn, closeLine);
    });
  });
}

void TServerLine::Answered(TBytes aFrame, bool aSignedIn, bool aCloseLine) {
  if (aSignedIn && !FSignedIn) {
    FSignedIn = true;
    // A signed-in console's requests may be as large as any.
    FReceiver.SetMaxMessageSize(static_cast<std::int32_t>(FContext.Limits.MaxRequestSize));
    FContext.SignedIn(FID);
  }
  TOutItem item;
  item.Frame = std::make_shared<const TBytes>(std::move(aFrame));
  item.Seq = FNextSeq++;
  FNewestAnswerSeq = item.Seq;
  FNewestAnswerBytes = item.Frame->size();
  Queue(std::move(item));
  FSlotBusy = false;
  if (FClosed) return;
  if (aCloseLine) {
    FCloseAfterFlushSince = TClock::now();
    if (FParked) GiveBack(ShareOf(*FParked));
    FParked.reset();
    FFrames.clear();
    if (FOut.empty()) Close();
    return;
  }
  if (FParked && FParked->RequiresResult) {
    TncCommand next = std::move(*FParked);
    FParked.reset();
    Dispatch(std::move(next));
  }
  Continue();
}

void TServerLine::RunNoAnswer(TncCommand aCommand, std::int64_t aShare) {
  ++FNoAnswerRunning;
  ++FJobs;
  FContext.Workers.Post(FGroup, [self = shared_from_this(), command = std::move(aCommand), aShare]() mutable {
    TServerRequest request;
    request.LineID = self->FID;
    request.Peer = self->FPeer;
    request.Address = self->FAddress;
    request.Cmd = command.Cmd;
    request.Data = std::move(command.Data);
    try {
      self->FContext.Handler.Handle(request);
    } catch (const std::exception&) {
      // nobody waits for an answer; the handler logged the failure
    }
    asio::post(self->FContext.Io, [self, aShare] {
      --self->FNoAnswerRunning;
      self->JobDone();
      self->GiveBack(aShare);
      if (self->FClosed) return;
      if (self->FParked && !self->FParked->RequiresResult) {
        TncCommand next = std::move(*self->FParked);
        self->FParked.reset();
        self->Dispatch(std::move(next));
      }
      self->Continue();
    });
  });
}

void TServerLine::Push(std::int32_t aCmd, std::int64_t aObject, std::shared_ptr<const TBytes> aFrame,
                       std::shared_ptr<const TBytes> aRetiringFrame) {
  if (FClosed || FCloseAfterFlushSince) return;
  TOutItem item;
  item.IsPush = true;
  item.Cmd = aCmd;
  item.Object = aObject;
  item.Frame = FRetiringKey && aRetiringFrame ? std::move(aRetiringFrame) : std::move(aFrame);
  item.Seq = FNextSeq++;
  item.Queued = TClock::now();
  bool replaced = false;
  if (item.Object >= 0) {
    // The newer state replaces a queued older one of the same object (never the one being written).
    for (auto it = FOut.begin() + static_cast<std::ptrdiff_t>(FWritingCount); it != FOut.end(); ++it) {
      if (it->IsPush && it->Cmd == aCmd && it->Object == item.Object) {
        FBacklog -= it->Frame->size();
        ServerMetrics().Backlog(-static_cast<std::int64_t>(it->Frame->size()));
        FOut.erase(it);
        replaced = true;
        break;
      }
    }
  }
  ServerMetrics().PushQueued(replaced);
  Queue(std::move(item));
}

void TServerLine::Queue(TOutItem aItem) {
  const bool push = aItem.IsPush;
  FBacklog += aItem.Frame->size();
  ServerMetrics().Backlog(static_cast<std::int64_t>(aItem.Frame->size()));
  FOut.push_back(std::move(aItem));
  CheckBacklog();
  if (!push) {
    Write();
    return;
  }
  // The pushes of one change arrive one after another: they go out in one write once
  // those already on their way here are queued too.
  if (FWriteScheduled) return;
  FWriteScheduled = true;
  asio::post(FContext.Io, [self = shared_from_this()] {
    self->FWriteScheduled = false;
    self->Write();
  });
}

void TServerLine::CheckBacklog() {
  const std::size_t counted = FBacklog - FNewestAnswerBytes;
  if (counted > static_cast<std::size_t>(FContext.Limits.MaxBacklog)) {
    if (!FOverSince) FOverSince = TClock::now();
  } else {
    FOverSince.reset();
  }
}

void TServerLine::Write() {
  if (FClosed || FWritingCount > 0 || FOut.empty()) return;
  // Every queued frame up to a few at once, in one gathered write.
  std::vector<asio::const_buffer> buffers;
  std::vector<std::shared_ptr<const TBytes>> frames;
  for (const TOutItem& item : FOut) {
    if (frames.size() == cMaxFramesPerWrite) break;
    buffers.push_back(asio::buffer(*item.Frame));
    frames.push_back(item.Frame);
  }
  FWritingCount = frames.size();
  asio::async_write(FSocket, buffers,
                    [self = shared_from_this(), frames = std::move(frames)](std::error_code aError, std::size_t) {
                      const std::size_t count = self->FWritingCount;
                      self->FWritingCount = 0;
                      if (self->FClosed) return;
                      if (aError) {
                        self->Close();
                        return;
                      }
                      self->Written(count);
                    });
}

void TServerLine::Written(std::size_t aFrames) {
  FLastActivity = TClock::now();
  for (std::size_t i = 0; i < aFrames; ++i) {
    const TOutItem& done = FOut.front();
    FBacklog -= done.Frame->size();
    ServerMetrics().Backlog(-static_cast<std::int64_t>(done.Frame->size()));
    if (done.IsPush) ServerMetrics().PushDelivered(std::chrono::duration<double>(FLastActivity - done.Queued).count());
    if (done.Seq == FNewestAnswerSeq) FNewestAnswerBytes = 0;
    FOut.pop_front();
  }
  CheckBacklog();
  if (FCloseAfterFlushSince && FOut.empty()) {
    Close();
    return;
  }
  Write();
  Read();
}

void TServerLine::Sweep(TClock::time_point aNow) {
  if (FClosed) return;
  const auto& limits = FContext.Limits;
  if (FOverSince && aNow - *FOverSince >= std::chrono::seconds(limits.BacklogSeconds)) {
    Close("backlog of " + std::to_string(FBacklog) + " bytes stayed over the limit (" +
          std::to_string(limits.MaxBacklog) + ") for " + Seconds(limits.BacklogSeconds));
    return;
  }
  if (FReading && FFrameStarted && aNow - *FFrameStarted >= std::chrono::seconds(limits.FrameSeconds)) {
    Close("a frame of " + std::to_string(FReceiver.MessageSize()) + " bytes was not complete within " +
          Seconds(limits.FrameSeconds) + " (" + std::to_string(FReceiver.BytesToEndOfMessage()) + " missing)");
    return;
  }
  if (FCloseAfterFlushSince && aNow - *FCloseAfterFlushSince >= cCloseAfterFlushGrace) {
    Close();
    return;
  }
  if (!FGotRequest && aNow - FConnected >= std::chrono::seconds(limits.FirstRequestSeconds)) {
    Close("no request within " + Seconds(limits.FirstRequestSeconds) + " of connecting");
    return;
  }
  const bool busy = FSlotBusy || FJobs > 0 || !FOut.empty() || !FFrames.empty() || FParked;
  const std::int64_t idle = FSignedIn ? limits.IdleSeconds : limits.IdleBeforeSignInSeconds;
  if (!busy && aNow - FLastActivity >= std::chrono::seconds(idle))
    Close(std::string("idle for ") + Seconds(idle) + (FSignedIn ? "" : " before signing in"));
}

void TServerLine::Close(const std::string& aReason) {
  if (FClosed) return;
  FClosed = true;
  if (FRetiringKey) ServerMetrics().LineOnOldKey(false);
  if (!aReason.empty()) {
    ServerLog(FPeer, "line dropped: " + aReason);
    ServerMetrics().LineDropped(aReason);
  }
  std::error_code ignored;
  FHoldTimer.cancel();
  FSocket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  FSocket.close(ignored);
  FOut.clear();
  FFrames.clear();
  if (FParked) GiveBack(ShareOf(*FParked));
  FParked.reset();
  ServerMetrics().Backlog(-static_cast<std::int64_t>(FBacklog));
  FBacklog = 0;
  FContext.Gone(FID);
  ReportGone();
}

void TServerLine::JobDone() {
  --FJobs;
  ReportGone();
}

void TServerLine::ReportGone() {
  // The server forgets the line once it is closed and none of its jobs runs any more.
  if (!FClosed || FJobs > 0 || FGoneReported) return;
  FGoneReported = true;
  FContext.Workers.Post([self = shared_from_this()] { self->FContext.Handler.LineClosed(self->FID); });
}
