#include "ServerLine.h"

#include "Commands.h"
#include "ServerLog.h"
#include "ServerMetrics.h"
#include "ServerOptions.h"
#include "WorkerPool.h"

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

std::string ErrorAnswerText(const std::exception& aError) {
  if (auto* e = dynamic_cast<const Exception*>(&aError)) return std::string(e->ClassName()) + " error: " + e->what();
  return std::string("Exception error: ") + aError.what();
}

std::string Seconds(std::int64_t aValue) { return std::to_string(aValue) + " s"; }
}  // namespace

TServerLine::TServerLine(TServerLineContext& aContext, asio::ip::tcp::socket aSocket, std::uint64_t aID,
                         std::string aPeer)
    : FContext(aContext),
      FSocket(std::move(aSocket)),
      FHoldTimer(aContext.Io),
      FID(aID),
      FPeer(std::move(aPeer)),
      FReceiver(static_cast<std::int32_t>(aContext.Limits.MaxRequestSize)),
      FLastActivity(TClock::now()) {}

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

void TServerLine::Received(std::size_t aCount) {
  FLastActivity = TClock::now();
  const std::size_t complete = FFrames.size();
  if (FReceiver.Feed(FContext.ReadBuffer.data(), aCount, FFrames) == TncFrameReceiver::frBadHeader) {
    Close("bad frame header: " + FReceiver.LastError());
    return;
  }
  if (!FReceiver.InMessage())
    FFrameStarted.reset();
  else if (!FFrameStarted || FFrames.size() > complete)
    FFrameStarted = FLastActivity;  // a frame began in these bytes
  DecodeNext();
  Read();
}

void TServerLine::DecodeNext() {
  if (FClosed || FDecoding || FParked || FFrames.empty()) return;
  TBytes body = std::move(FFrames.front());
  FFrames.pop_front();
  FDecoding = true;
  ++FJobs;
  FContext.Workers.Post([self = shared_from_this(), body = std::move(body), retiring = FRetiringKey] {
    std::optional<TncCommand> command;
    std::string error;
    bool usedRetiring = retiring;
    try {
      TLogPeer peer(self->FPeer);
      command = self->FContext.Codec.Decode(body, usedRetiring);
    } catch (const std::exception& e) {
      error = e.what();
    }
    asio::post(self->FContext.Io, [self, command = std::move(command), error, usedRetiring]() mutable {
      self->FDecoding = false;
      self->JobDone();
      if (self->FClosed) return;
      if (!command) {
        self->Close(error);
        return;
      }
      self->KeyUsed(usedRetiring);
      self->Decoded(std::move(*command));
    });
  });
}

void TServerLine::KeyUsed(bool aRetiring) {
  if (aRetiring == FRetiringKey) return;
  FRetiringKey = aRetiring;
  ServerMetrics().LineOnOldKey(aRetiring);
  if (aRetiring)
    ServerLog(FPeer, "on the retiring key (the first of --key-file's two): give this console a new settings file");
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
  if (aCommand.CommandType != ctInitiator) return;  // an answer to a push: nobody waits for it
  if (!aCommand.RequiresResult) {
    if (FNoAnswerRunning >= cMaxNoAnswerRunning) {
      FParked = std::move(aCommand);
      return;
    }
    RunNoAnswer(std::move(aCommand));
    return;
  }
  if (FSlotBusy) {
    FParked = std::move(aCommand);
    return;
  }
  FSlotBusy = true;
  RunRequest(std::move(aCommand), false);
}

void TServerLine::Hold(TncCommand aCommand, TClock::time_point aNotBefore) {
  // A held request (a slowed sign-in) waits on a timer, never on a worker, and is
  // then run as it is: a later failure of the same account does not hold it again.
  FHoldTimer.expires_at(aNotBefore);
  FHoldTimer.async_wait([self = shared_from_this(), command = std::move(aCommand)](std::error_code) mutable {
    if (self->FClosed) return;
    self->RunRequest(std::move(command), true);
  });
}

void TServerLine::RunRequest(TncCommand aCommand, bool aHeld) {
  ++FJobs;
  FContext.Workers.Post([self = shared_from_this(), command = std::move(aCommand), aHeld,
                         retiring = FRetiringKey]() mutable {
    TServerRequest request;
    request.LineID = self->FID;
    request.Peer = self->FPeer;
    request.Cmd = command.Cmd;
    request.Data = std::move(command.Data);
    if (!aHeld) {
      // When the request may run is decided as it takes the slot, not when it was read.
      const auto notBefore = self->FContext.Handler.NotBefore(request);
      if (notBefore > TClock::now()) {
        command.Data = std::move(request.Data);
        asio::post(self->FContext.Io, [self, command = std::move(command), notBefore]() mutable {
          self->JobDone();
          if (self->FClosed) return;
          self->Hold(std::move(command), notBefore);
        });
        return;
      }
    }
    TncCommand answer = std::move(command);
    answer.CommandType = ctResponse;
    answer.ResultIsErrorString = false;
    try {
      answer.Data = self->FContext.Handler.Handle(request);
    } catch (const std::exception& e) {
      answer.ResultIsErrorString = true;
      const std::string text = ncTextToAnsi(ErrorAnswerText(e));
      answer.Data.assign(text.begin(), text.end());
    }
    TBytes frame = self->FContext.Codec.Encode(answer, retiring);
    asio::post(self->FContext.Io,
               [self, frame = std::move(frame), signedIn = request.SignedIn, closeLine = request.CloseLine]() mutable {
                 self->JobDone();
                 if (self->FClosed) return;
                 self->Answered(std::move(frame), signedIn, closeLine);
               });
  });
}

void TServerLine::Answered(TBytes aFrame, bool aSignedIn, bool aCloseLine) {
  if (aSignedIn) FSignedIn = true;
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

void TServerLine::RunNoAnswer(TncCommand aCommand) {
  ++FNoAnswerRunning;
  ++FJobs;
  FContext.Workers.Post([self = shared_from_this(), command = std::move(aCommand)]() mutable {
    TServerRequest request;
    request.LineID = self->FID;
    request.Peer = self->FPeer;
    request.Cmd = command.Cmd;
    request.Data = std::move(command.Data);
    try {
      self->FContext.Handler.Handle(request);
    } catch (const std::exception&) {
      // nobody waits for an answer; the handler logged the failure
    }
    asio::post(self->FContext.Io, [self] {
      --self->FNoAnswerRunning;
      self->JobDone();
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
