#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/Codec.h"
#include "link/MainThreadInvoker.h"
#include "link/ncCommand.h"
#include "link/ncCommandProcessor.h"
#include "link/ncFrameReceiver.h"
#include "link/ncIntList.h"
#include "link/ncLinkHealth.h"
#include "link/ncSockets.h"
#include "link/ncThreads.h"
#include "wire/Bytes.h"

// The line of a command source: a TCP line with the reception state of its frames.
// The reception state is touched only by the thread that reads the line.
class TncSourceLine : public TncLine {
 public:
  // Frames reassembled from the bytes read.
  TncFrameReceiver Receiver{cncDefaultMaxMessageSize};
  // Complete bodies not yet processed, in arrival order, each with the connection
  // it arrived on. A handler that waits for an answer inside a read continues
  // with these before it reads again. Guarded by ReadyLock.
  struct TReadyMessage {
    TBytes Body;
    std::uint64_t Connection = 0;
  };
  std::deque<TReadyMessage> ReadyMessages;
  std::mutex ReadyLock;
  // Messages since the line connected that could not be deciphered, inflated or decoded.
  std::atomic<std::uint32_t> UndecodableCount{0};

  // The reading thread of a server line; the line is kept alive by its owner.
  std::recursive_timed_mutex ReadLock;

 protected:
  void ResetLineState() override;
};

using TncOnSourceConnectDisconnect = std::function<void(void* Sender, TncSourceLine* aLine)>;
using TncOnSourceReconnected = std::function<void(void* Sender, TncSourceLine* aLine)>;
using TncOnAsyncExecCommandResult = std::function<void(
    void* Sender, TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aResult, bool aResultIsError,
    const std::string& aSenderComponent, const std::string& aReceiverComponent)>;
using TncOnPartialDataReceived =
    std::function<void(void* Sender, TncSourceLine* aLine, std::int32_t TotalDataSize, std::int32_t BytesRemaining)>;
using TncOnBeforeExecuteCmd =
    std::function<TBytes(std::int32_t aCmdID, const TBytes& aData, const std::string& aReceivingComponent)>;

enum TCommandProcessorType : std::uint8_t { cpReaderContextOnly = 0, cpThreadPool = 1 };

// Any component that can be attached to a source; only those that also implement
// IncCommandHandler are accepted.
class TComponent {
 public:
  virtual ~TComponent() = default;
};

// A named handler of incoming commands, attached with AddCommandHandler.
class IncCommandHandler {
 public:
  virtual ~IncCommandHandler() = default;
  virtual std::string GetName() const = 0;
  virtual TBytes HandleCommand(void* Sender, TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData,
                               bool aRequiresResult, const std::string& aSenderComponent,
                               const std::string& aReceiverComponent) = 0;
  virtual void Connected(void* Sender, TncSourceLine* aLine) {}
  virtual void Disconnected(void* Sender, TncSourceLine* aLine) {}
};

// A caller's closer watch over one command it waits for (TncClientSource::ExecCommandWatched).
struct TncExecWatch {
  // Gives up this many ms after the send, whatever else arrives meanwhile, with the link's
  // time-out error ("Command Execution Timeout"); 0: only the link's own time-out applies.
  std::uint32_t MaxWaitMs = 0;
  // Runs on the waiting thread between two reads, with the ms waited since the send.
  std::function<void(std::uint32_t aWaitedMs)> OnWaiting;
  // Set once the whole frame went out. A failure while it is false left the peer nothing to act on.
  bool Sent = false;
};

struct TPendingCommand {
  TncSourceLine* Line = nullptr;
  TncCommand Command;
  std::uint32_t SentAt = 0;                // tick of the send
  std::unique_ptr<TncEvent> CommandEvent;  // only for a synchronous wait
};

struct TUnhandledCommand {
  TncSourceLine* Line = nullptr;
  TncCommand Command;
};

constexpr std::int32_t cncUniqueIDModulus = 2147483646;  // ids run 0..2147483645
constexpr std::uint32_t cncDefaultCommandExecTimeout = 15000;
// A waiting caller that reads itself waits for readiness in slices this long:
// data and a lost line end a slice at once, so this only bounds the time-out check.
constexpr int cncWaitSliceMs = 10;
// Undecodable messages are reported on the debugger output at most this often (ms).
constexpr std::uint32_t cncUndecodableReportInterval = 1000;

// Everything of a command source that does not depend on the direction of the
// connection: settings, the table of commands waiting for a result, framing,
// reception, dispatch and the handling of incoming commands.
class TncSourceBase : public IncInitiatorHandler {
 public:
  explicit TncSourceBase(const std::string& aName);
  virtual ~TncSourceBase();
  TncSourceBase(const TncSourceBase&) = delete;
  TncSourceBase& operator=(const TncSourceBase&) = delete;

  std::string GetName() const;
  void SetName(const std::string& aName);

  std::uint32_t GetCommandExecTimeout() const;
  void SetCommandExecTimeout(std::uint32_t aValue);
  TThreadPriority GetCommandProcessorThreadPriority() const;
  void SetCommandProcessorThreadPriority(TThreadPriority aValue);
  int GetCommandProcessorThreads() const;
  void SetCommandProcessorThreads(int aValue);
  int GetCommandProcessorThreadsPerCPU() const;
  void SetCommandProcessorThreadsPerCPU(int aValue);
  int GetCommandProcessorThreadsGrowUpto() const;
  void SetCommandProcessorThreadsGrowUpto(int aValue);
  TCommandProcessorType GetCommandProcessorType() const;
  void SetCommandProcessorType(TCommandProcessorType aValue);
  TZCompressionLevel GetCompression() const;
  void SetCompression(TZCompressionLevel aValue);
  TEncryptorType GetEncryption() const;
  void SetEncryption(TEncryptorType aValue);
  std::string GetEncryptionKey() const;
  void SetEncryptionKey(const std::string& aValue);
  bool GetEncryptOnHashedKey() const;
  void SetEncryptOnHashedKey(bool aValue);
  // A header announcing more than this (or a negative length) drops the line.
  std::int32_t GetMaxMessageSize() const;
  void SetMaxMessageSize(std::int32_t aValue);

  // The next UniqueID to use (random at creation).
  std::int32_t GetUniqueSentID() const;
  void SetUniqueSentID(std::int32_t aValue);

  // Sends a command on aLine; see TncClientSource::ExecCommand for the contract.
  TBytes ExecCommand(TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData, bool aRequiresResult,
                     bool aAsyncExecute, const std::string& aPeerComponentHandler,
                     const std::string& aSourceComponentHandler, TncExecWatch* aWatch = nullptr);

  // Commands waiting for their answer (synchronous and asynchronous).
  std::size_t PendingCommandCount();

  void AddCommandHandler(TComponent* aComponent);
  void RemoveCommandHandler(TComponent* aComponent);

  // Framing and reception. Both return the connection the frame went out on.
  std::uint64_t TransmitCommand(TncSourceLine* aLine, const TncCommand& aCommand);
  virtual std::uint64_t TransmitFrame(TncSourceLine* aLine, const TBytes& aBytes);
  // Sends the answer to an incoming command on the connection the command arrived
  // on, never connecting: once that connection is gone the answer is dropped.
  void TransmitAnswer(TncSourceLine* aLine, const TncCommand& aAnswer);
  void ReceiveData(TncSourceLine* aLine, const std::uint8_t* aBuf, std::size_t aCount);
  // Processes the complete messages of aLine that wait, in order.
  void ProcessReadyMessages(TncSourceLine* aLine);
  virtual void DispatchCommand(TncSourceLine* aLine, TncCommand& aCommand);
  void HandleInitiator(TncSourceLine* aLine, TncCommand& aCommand);
  // Handles one initiator in the calling thread with aHandler (or an attached
  // handler named by the command) and answers it when asked to.
  void HandleInitiatorInContext(void* Sender, TncSourceLine* aLine, TncCommand& aCommand,
                                const TncOnSourceHandleCommand& aHandler) override;

  TncCommandProcessor* CommandProcessor() const { return FCommandProcessor.get(); }
  // Round trips, frames and reconnects as they happen.
  TncLinkHealth& Health() { return FHealth; }

  TncOnSourceConnectDisconnect OnConnected;
  TncOnSourceConnectDisconnect OnDisconnected;
  TncOnSourceHandleCommand OnHandleCommand;
  TncOnAsyncExecCommandResult OnAsyncExecCommandResult;
  TncOnPartialDataReceived OnPartialDataReceived;
  TncOnBeforeExecuteCmd OnBeforeExecute;

 protected:
  // One read of aLine in the calling thread for a caller that waits, waiting up to
  // aWaitMs for data. Returns false when nobody read (not allowed here, or
  // another thread is reading); a lost line raises the silent abort.
  virtual bool ProcessLineEvents(TncSourceLine* aLine, int aWaitMs) = 0;
  // Whether a caller waiting for a result on aLine reads the line itself.
  virtual bool WaiterReadsItself(TncSourceLine* aLine) const = 0;
  // Bracket the wait of a caller that reads the line itself.
  virtual void CallerReadBegins(TncSourceLine* aLine) {}
  virtual void CallerReadEnds(TncSourceLine* aLine) {}
  // Keeps a line alive while a worker handles one of its commands (server lines).
  virtual std::shared_ptr<void> KeepLine(TncSourceLine* aLine) { return nullptr; }
  // The line announced an impossible body: it is dropped.
  virtual void DropLine(TncSourceLine* aLine);
  void SizePool();
  void SourceConnected(void* Sender, TncSourceLine* aLine);
  void SourceDisconnected(void* Sender, TncSourceLine* aLine);
  // The source's own event, then every command handler's, each shielded from the others' errors.
  void NotifyLineEvent(void* Sender, TncSourceLine* aLine, TncOnSourceConnectDisconnect TncSourceBase::*aEvent,
                       void (IncCommandHandler::*aNotify)(void*, TncSourceLine*));
  void DrainUnhandled();
  // Forgets the asynchronous commands that will get no answer: those of aLine
  // (when it is lost; nullptr: none) and those older than CommandExecTimeout.
  void ForgetUnansweredAsync(TncSourceLine* aLine);
  void ProcessMessage(TncSourceLine* aLine, TBytes& aBody, std::uint64_t aConnection);
  // The frame's header and body (compressed and enciphered as the settings say).
  TBytes EncodeFrameBody(const TBytes& aBytes) const;

  template <typename T>
  T Get(const T& aField) const {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    return aField;
  }

  mutable std::recursive_mutex PropertyLock;
  std::recursive_mutex PendingCommandsLock;
  std::recursive_mutex UnhandledCommandsLock;
  TIntList<std::shared_ptr<TPendingCommand>> PendingCommands;
  TIntList<std::shared_ptr<TUnhandledCommand>> UnhandledCommands;
  std::vector<TComponent*> CommandHandlers;
  std::unique_ptr<TncCommandProcessor> FCommandProcessor;

 private:
  std::string FName;
  std::int32_t FUniqueSentID = 0;
  std::uint32_t FCommandExecTimeout = cncDefaultCommandExecTimeout;
  TThreadPriority FCommandProcessorThreadPriority = tpNormal;
  int FCommandProcessorThreads = 10;
  int FCommandProcessorThreadsPerCPU = 0;
  int FCommandProcessorThreadsGrowUpto = 100;
  TCommandProcessorType FCommandProcessorType = cpThreadPool;
  TZCompressionLevel FCompression = zcFastest;
  TEncryptorType FEncryption = etNoEncryption;
  std::string FEncryptionKey = "SetEncryptionKey";  // placeholder; real links set their own key
  bool FEncryptOnHashedKey = true;
  std::int32_t FMaxMessageSize = cncDefaultMaxMessageSize;
  std::uint32_t FLastUndecodableReport = 0;
  bool FUndecodableReported = false;
  TncLinkHealth FHealth;
};

class TncClientSource;

// The inner TCP client of a client source; its line is a TncSourceLine.
class TncTCPClientSourceLine : public TncTCPClient {
 public:
  explicit TncTCPClientSourceLine(TncClientSource* aOwner);
  TncClientSource* Owner() const { return FOwner; }

 private:
  TncClientSource* FOwner;
};

// The client end of a command source: the console's one link.
class TncClientSource : public TncSourceBase {
 public:
  TncClientSource();
  ~TncClientSource() override;

  // Sends aCmd with aData. With aRequiresResult (and not aAsyncExecute) waits for
  // the answer and returns its data: an error answer raises its text, no traffic
  // for CommandExecTimeout raises "Command Execution Timeout", a lost line raises
  // the silent abort. Pushed commands are handled while the call waits.
  TBytes ExecCommand(std::int32_t aCmd, const TBytes& aData, bool aRequiresResult = true, bool aAsyncExecute = false,
                     const std::string& aPeerComponentHandler = "", const std::string& aSourceComponentHandler = "");
  // Sends aCmd and waits for its answer as ExecCommand does, under aWatch: its own limit counted
  // from the send, its hook while waiting, and whether the frame went out.
  TBytes ExecCommandWatched(std::int32_t aCmd, const TBytes& aData, TncExecWatch& aWatch);

  bool GetActive() const;
  void SetActive(bool aValue);
  int GetPort() const;
  void SetPort(int aValue);
  std::string GetHost() const;
  void SetHost(const std::string& aValue);
  bool GetNeedProxy() const;
  void SetNeedProxy(bool aValue);
  std::string GetProxyHost() const;
  void SetProxyHost(const std::string& aValue);
  int GetProxyPort() const;
  void SetProxyPort(int aValue);
  bool GetReconnect() const;
  void SetReconnect(bool aValue);
  std::uint32_t GetReconnectInterval() const;
  void SetReconnectInterval(std::uint32_t aValue);
  TThreadPriority GetReaderThreadPriority() const;
  void SetReaderThreadPriority(TThreadPriority aValue);
  bool GetReaderUseMainThread() const;
  void SetReaderUseMainThread(bool aValue);
  bool GetNoDelay() const;
  void SetNoDelay(bool aValue);
  bool GetKeepAlive() const;
  void SetKeepAlive(bool aValue);
  std::uint32_t GetConnectTimeout() const;
  void SetConnectTimeout(std::uint32_t aValue);
  void SetMainThreadInvoker(IncMainThreadInvoker* aInvoker);

  TncSourceLine* Line();
  TncTCPClientSourceLine* Socket() const { return FSocket.get(); }
  // Messages from the peer since the line connected that could not be deciphered,
  // inflated or decoded (a wrong connection key, most likely).
  std::uint32_t UndecodableCount() const;
  // The link's health at GetTickCount(): the counters, whether the line is up, and
  // the undecodable messages of this connection.
  TncLinkHealthInfo HealthInfo();
  // Upper limit of one frame's write (ms); see TncLine::SetWriteTimeout.
  std::uint32_t GetWriteTimeout() const;
  void SetWriteTimeout(std::uint32_t aValue);
  // One read in the calling thread (nothing when the reader thread reads and a
  // pool handles commands).
  void ProcessSocketEvents();

  std::uint64_t TransmitFrame(TncSourceLine* aLine, const TBytes& aBytes) override;
  void DispatchCommand(TncSourceLine* aLine, TncCommand& aCommand) override;

  TncOnSourceReconnected OnReconnected;

 protected:
  bool ProcessLineEvents(TncSourceLine* aLine, int aWaitMs) override;
  bool WaiterReadsItself(TncSourceLine* aLine) const override;
  void SourceReconnected(void* Sender, TncSourceLine* aLine);
  void CallerReadBegins(TncSourceLine* aLine) override { FSocket->BeginCallerRead(); }
  void CallerReadEnds(TncSourceLine* aLine) override { FSocket->EndCallerRead(); }

 private:
  std::unique_ptr<TncTCPClientSourceLine> FSocket;
};
