/*
 * Implements the command source: it sends commands as compressed and enciphered frames, keeps a
 * table of commands waiting for answers, reassembles incoming frames, and routes each decoded
 * message either to a waiting caller or to a command handler. Incoming data flows ReceiveData →
 * ReadyMessages → ProcessReadyMessages → ProcessMessage (decipher, inflate, decode) →
 * DispatchCommand. A response is matched by UniqueID in PendingCommands, and an initiator goes to
 * HandleInitiator, which runs it on the pool or in the reading thread. PropertyLock guards
 * settings, events and the handler list. PendingCommandsLock guards the pending table and the ID
 * counter, and UnhandledCommandsLock guards deferred initiators. TncClientSource wraps one TCP
 * client line and supplies how a waiting caller reads.
 */
#include "link/ncSources.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <random>
#include <thread>

#include "link/DebugOutput.h"
#include "link/Tick.h"
#include "link/ncLockedProperty.h"

namespace {
// One generator is shared by every source and seeded once from the clock XOR random_device, so
// concurrent constructors need the mutex. Results lie in 0..cncUniqueIDModulus-1.
std::int32_t RandomUniqueID() {
  static std::mt19937 generator(
      static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count() ^ std::random_device{}()));
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  return std::uniform_int_distribution<std::int32_t>(0, cncUniqueIDModulus - 1)(generator);
}

// Strips spaces, tabs, CR and LF at both ends, and all-blank text gives "". For example, "  Foo\n"
// gives begin 2 and end 4, so substr(2, 3) is "Foo".
std::string Trim(const std::string& aText) {
  const auto begin = aText.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  const auto end = aText.find_last_not_of(" \t\r\n");
  return aText.substr(begin, end - begin + 1);
}
}  // namespace

// ---------------------------------------------------------------- TncSourceLine

void TncSourceLine::ResetLineState() {
  // A new connection never continues a message the old one left half-received.
  // Messages already complete stay queued for the thread working through them;
  // each keeps the connection it arrived on, so no answer reaches the new one.
  Receiver.Reset();
  // Resetting the counter makes UndecodableCount and the debug report count only failures since
  // this connection came up.
  UndecodableCount = 0;
}

// ---------------------------------------------------------------- TncSourceBase

TncSourceBase::TncSourceBase(const std::string& aName)
    : FCommandProcessor(std::make_unique<TncCommandProcessor>(500)), FName(aName), FUniqueSentID(RandomUniqueID()) {
  // Only the grow limit is applied here; the thread count is set by SizePool, which the client
  // constructor calls.
  FCommandProcessor->SetGrowUpto(FCommandProcessorThreadsGrowUpto);
}

// The processor is destroyed first. The private members are declared after it and would otherwise
// go before it, while its workers might still read settings or the name.
TncSourceBase::~TncSourceBase() { FCommandProcessor.reset(); }

// Getters for every setting. The thread-related setters are written out below because they must
// also reach the command processor.
#define NC_PROPERTY(Type, Name, Field) NC_LOCKED_GETTER(TncSourceBase, Type, Name, Field)
NC_PROPERTY(std::string, Name, FName)
NC_PROPERTY(std::uint32_t, CommandExecTimeout, FCommandExecTimeout)
NC_PROPERTY(TThreadPriority, CommandProcessorThreadPriority, FCommandProcessorThreadPriority)
NC_PROPERTY(int, CommandProcessorThreads, FCommandProcessorThreads)
NC_PROPERTY(int, CommandProcessorThreadsPerCPU, FCommandProcessorThreadsPerCPU)
NC_PROPERTY(int, CommandProcessorThreadsGrowUpto, FCommandProcessorThreadsGrowUpto)
NC_PROPERTY(TCommandProcessorType, CommandProcessorType, FCommandProcessorType)
NC_PROPERTY(TZCompressionLevel, Compression, FCompression)
NC_PROPERTY(TEncryptorType, Encryption, FEncryption)
NC_PROPERTY(std::string, EncryptionKey, FEncryptionKey)
NC_PROPERTY(bool, EncryptOnHashedKey, FEncryptOnHashedKey)
NC_PROPERTY(std::int32_t, MaxMessageSize, FMaxMessageSize)
#undef NC_PROPERTY

#define NC_SETTER(Type, Name, Field) NC_LOCKED_SETTER(TncSourceBase, Type, Name, Field)
NC_SETTER(const std::string&, Name, FName)
NC_SETTER(std::uint32_t, CommandExecTimeout, FCommandExecTimeout)
NC_SETTER(TZCompressionLevel, Compression, FCompression)
NC_SETTER(TEncryptorType, Encryption, FEncryption)
NC_SETTER(const std::string&, EncryptionKey, FEncryptionKey)
NC_SETTER(bool, EncryptOnHashedKey, FEncryptOnHashedKey)
NC_SETTER(std::int32_t, MaxMessageSize, FMaxMessageSize)
#undef NC_SETTER

std::int32_t TncSourceBase::GetUniqueSentID() const {
  // PendingCommandsLock is not mutable, hence the cast. The ID shares that lock because
  // ExecCommand reads and advances it under the same lock.
  auto& self = const_cast<TncSourceBase&>(*this);
  std::lock_guard<std::recursive_mutex> lock(self.PendingCommandsLock);
  return FUniqueSentID;
}

void TncSourceBase::SetUniqueSentID(std::int32_t aValue) {
  std::lock_guard<std::recursive_mutex> lock(PendingCommandsLock);
  FUniqueSentID = aValue;
}

void TncSourceBase::SetCommandProcessorThreadPriority(TThreadPriority aValue) {
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    FCommandProcessorThreadPriority = aValue;
  }
  // The processor is called after PropertyLock is released, so it is never called while holding
  // the setting lock.
  FCommandProcessor->SetThreadPriority(aValue);
}

void TncSourceBase::SetCommandProcessorThreads(int aValue) {
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    FCommandProcessorThreads = aValue;
    // Threads and ThreadsPerCPU exclude each other: a non-zero value clears the other one, and 0
    // leaves the other unchanged.
    if (aValue != 0) FCommandProcessorThreadsPerCPU = 0;
  }
  SizePool();
}

void TncSourceBase::SetCommandProcessorThreadsPerCPU(int aValue) {
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    FCommandProcessorThreadsPerCPU = aValue;
    if (aValue != 0) FCommandProcessorThreads = 0;
  }
  SizePool();
}

void TncSourceBase::SetCommandProcessorThreadsGrowUpto(int aValue) {
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    FCommandProcessorThreadsGrowUpto = aValue;
  }
  FCommandProcessor->SetGrowUpto(aValue);
}

void TncSourceBase::SetCommandProcessorType(TCommandProcessorType aValue) {
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    FCommandProcessorType = aValue;
  }
  SizePool();
}

// Takes a snapshot of the sizing settings under the lock, then resizes the processor outside it.
void TncSourceBase::SizePool() {
  int count;
  TThreadPriority priority;
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    // hardware_concurrency may report 0, which is treated as one CPU.
    const int cpus = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The larger of the fixed count and cpus×PerCPU wins, with at least 1. For example, 8 CPUs
    // with PerCPU 2 and Threads 0 give 16, and both at 0 give 1.
    count = std::max(1, std::max(FCommandProcessorThreads, cpus * FCommandProcessorThreadsPerCPU));
    // With reader-context-only handling, no pool threads are kept.
    if (FCommandProcessorType == cpReaderContextOnly) count = 0;
    priority = FCommandProcessorThreadPriority;
  }
  FCommandProcessor->SetThreadCount(count, priority);
}

void TncSourceBase::AddCommandHandler(TComponent* aComponent) {
  // The interface is checked before locking, so a rejected component never touches the list.
  if (dynamic_cast<IncCommandHandler*>(aComponent) == nullptr)
    throw Exception("Cannot attach component, it does not suppoer the command handler interface");
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  // A component already attached is not added twice. The list keeps the raw pointer, so it must be
  // removed before it is destroyed.
  if (std::find(CommandHandlers.begin(), CommandHandlers.end(), aComponent) == CommandHandlers.end())
    CommandHandlers.push_back(aComponent);
}

void TncSourceBase::RemoveCommandHandler(TComponent* aComponent) {
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  // Removing a component that was never attached does nothing.
  CommandHandlers.erase(std::remove(CommandHandlers.begin(), CommandHandlers.end(), aComponent), CommandHandlers.end());
}

TBytes TncSourceBase::ExecCommand(TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData, bool aRequiresResult,
                                  bool aAsyncExecute, const std::string& aPeerComponentHandler,
                                  const std::string& aSourceComponentHandler, TncExecWatch* aWatch) {
  // Shared ownership keeps the entry usable by this call and by DispatchCommand even after it
  // leaves the table.
  auto pending = std::make_shared<TPendingCommand>();
  // Only a call that needs a result and is not asynchronous blocks for the answer.
  const bool synchronous = aRequiresResult && !aAsyncExecute;
  {
    std::lock_guard<std::recursive_mutex> lock(PendingCommandsLock);
    pending->Line = aLine;
    TncCommand& c = pending->Command;
    c.CommandType = ctInitiator;
    c.UniqueID = FUniqueSentID;
    c.Cmd = aCmd;
    c.Data = aData;
    c.RequiresResult = aRequiresResult;
    c.AsyncExecute = aAsyncExecute;
    c.PeerComponentHandler = aPeerComponentHandler;
    // With no source handler named, the source's own name is sent.
    c.SourceComponentHandler = aSourceComponentHandler.empty() ? GetName() : aSourceComponentHandler;
    c.ResultIsErrorString = false;
    // The counter is advanced in 64 bits, so a value of INT32_MAX set through SetUniqueSentID
    // cannot overflow. For example, 2147483645 + 1 = 2147483646, which is 0 modulo
    // cncUniqueIDModulus.
    FUniqueSentID = static_cast<std::int32_t>((static_cast<std::int64_t>(FUniqueSentID) + 1) % cncUniqueIDModulus);
    // A fire-and-forget command (neither flag) is never registered. Registering happens before the
    // send, so an answer that arrives before the wait begins is still found.
    if (aRequiresResult || aAsyncExecute) {
      if (!aAsyncExecute) pending->CommandEvent = std::make_unique<TncEvent>();
      pending->SentAt = GetTickCount();
      PendingCommands.Add(c.UniqueID, pending);
    }
  }
  // Each asynchronous send also sweeps out asynchronous entries older than CommandExecTimeout.
  if (aAsyncExecute) ForgetUnansweredAsync(nullptr);
  const std::int32_t id = pending->Command.UniqueID;

  // After success, only a synchronous entry is removed, because an asynchronous one must stay for
  // its answer. The identity check keeps this call from deleting another call's entry that happens
  // to carry the same ID.
  auto cleanUp = [&](bool aFailed) {
    if (synchronous || aFailed) {
      std::lock_guard<std::recursive_mutex> lock(PendingCommandsLock);
      std::size_t index;
      if (PendingCommands.Find(id, index) && PendingCommands.Object(index) == pending) PendingCommands.Delete(index);
    }
    DrainUnhandled();
  };

  TBytes result;
  try {
    // The call belongs to the connection it went out on: losing that one ends
    // the wait, whatever connects afterwards.
    const std::uint64_t connection = TransmitCommand(aLine, pending->Command);
    // Sent becomes true only once TransmitCommand has returned, so a throw from the send leaves it
    // false.
    if (aWatch) aWatch->Sent = true;
    // The wait counts as lost when the line goes inactive or reconnects, because its connection
    // number then differs from the one the frame went out on.
    auto lost = [aLine, connection] { return !aLine->GetActive() || aLine->Connection() != connection; };
    if (synchronous) {
      const bool readsItself = WaiterReadsItself(aLine);
      TncEvent& done = *pending->CommandEvent;
      // This guard pairs CallerReadEnds with CallerReadBegins on every way out of the wait, throws
      // included.
      struct TCallerRead {
        TncSourceBase* Source;
        TncSourceLine* Line;
        bool On;
        ~TCallerRead() {
          if (On) Source->CallerReadEnds(Line);
        }
      } callerRead{this, aLine, readsItself};
      if (readsItself) CallerReadBegins(aLine);
      // A first read that does not wait picks up an answer that is already buffered.
      if (readsItself) ProcessLineEvents(aLine, 0);
      for (;;) {
        if (done.IsSet()) break;
        if (lost()) throw EAbort();
        if (readsItself) {
          // Wait for data with a short bounded poll instead of spinning; when
          // another thread holds the line's read, wait for our event instead.
          if (!ProcessLineEvents(aLine, cncWaitSliceMs)) done.WaitFor(1);
        } else {
          // Another thread reads the line, so the loop only waits for DispatchCommand to set the
          // event.
          done.WaitFor(100);
        }
        if (done.IsSet()) break;
        const std::uint32_t now = GetTickCount();
        // The time-out counts from the line's last received data, not from the send. Any traffic
        // keeps the call alive: with a 15000 ms limit and data 10000 ms ago, the wait goes on.
        if (TickDiff(now, aLine->LastReceived()) >= GetCommandExecTimeout())
          throw Exception("Command Execution Timeout");
        if (aWatch) {
          const std::uint32_t waited = TickDiff(now, pending->SentAt);
          // The watch's own limit counts from the send, and MaxWaitMs 0 disables it.
          if (aWatch->MaxWaitMs != 0 && waited >= aWatch->MaxWaitMs) throw Exception("Command Execution Timeout");
          if (aWatch->OnWaiting) aWatch->OnWaiting(waited);
        }
      }
      // DispatchCommand writes Data and ResultIsErrorString under this lock.
      std::lock_guard<std::recursive_mutex> lock(PendingCommandsLock);
      if (pending->Command.ResultIsErrorString)
        throw Exception(ncAnsiToText(pending->Command.Data.data(), pending->Command.Data.size()));
      result = std::move(pending->Command.Data);
    }
  } catch (...) {
    // On any failure, including EAbort and a time-out, the entry is removed before rethrowing.
    cleanUp(true);
    throw;
  }
  cleanUp(false);
  return result;
}

std::size_t TncSourceBase::PendingCommandCount() {
  std::lock_guard<std::recursive_mutex> lock(PendingCommandsLock);
  return PendingCommands.Count();
}

// Only asynchronous entries are swept, because a synchronous entry belongs to its waiting call.
void TncSourceBase::ForgetUnansweredAsync(TncSourceLine* aLine) {
  const std::uint32_t now = GetTickCount();
  const std::uint32_t timeout = GetCommandExecTimeout();
  std::lock_guard<std::recursive_mutex> lock(PendingCommandsLock);
  // The loop walks backwards, so Delete(i) never shifts an entry it has not checked yet.
  for (std::size_t i = PendingCommands.Count(); i-- > 0;) {
    const TPendingCommand& p = *PendingCommands.Object(i);
    if (p.Command.AsyncExecute && (p.Line == aLine || TickDiff(now, p.SentAt) > timeout)) PendingCommands.Delete(i);
  }
}

// Deferred initiators run only once no command awaits an answer. Both locks are held while they
// run.
void TncSourceBase::DrainUnhandled() {
  std::lock_guard<std::recursive_mutex> lock(PendingCommandsLock);
  if (!PendingCommands.Empty()) return;
  std::lock_guard<std::recursive_mutex> unhandledLock(UnhandledCommandsLock);
  while (!UnhandledCommands.Empty()) {
    std::shared_ptr<TUnhandledCommand> entry = UnhandledCommands.Object(0);
    // The entry is removed before it is handled, so a nested call into DrainUnhandled cannot run
    // it twice.
    UnhandledCommands.Delete(0);
    try {
      HandleInitiator(entry->Line, entry->Command);
    } catch (...) {
    }
  }
}

std::uint64_t TncSourceBase::TransmitCommand(TncSourceLine* aLine, const TncCommand& aCommand) {
  return TransmitFrame(aLine, aCommand.ToBytes());
}

// Compresses, then enciphers, using one consistent snapshot of the settings. ProcessMessage undoes
// this in reverse order.
TBytes TncSourceBase::EncodeFrameBody(const TBytes& aBytes) const {
  TZCompressionLevel compression;
  TEncryptorType encryption;
  std::string key;
  bool hashed;
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    compression = FCompression;
    encryption = FEncryption;
    key = FEncryptionKey;
    hashed = FEncryptOnHashedKey;
  }
  TBytes body = compression != zcNone ? CompressBytes(aBytes, compression) : aBytes;
  if (encryption != etNoEncryption) body = EncryptBytes(body, key, encryption, hashed, false);
  return body;
}

std::uint64_t TncSourceBase::TransmitFrame(TncSourceLine* aLine, const TBytes& aBytes) {
  const TBytes body = EncodeFrameBody(aBytes);
  // The header announces the length of the encoded body, not of the plain command bytes.
  const auto header = ncFrameHeader(body.size());
  return aLine->SendBuffer(header.data(), header.size(), body.data(), body.size());
}

void TncSourceBase::TransmitAnswer(TncSourceLine* aLine, const TncCommand& aAnswer) {
  const TBytes body = EncodeFrameBody(aAnswer.ToBytes());
  const auto header = ncFrameHeader(body.size());
  // The answer goes only to the connection its command arrived on. If that connection is gone, the
  // answer is logged and dropped, never raised.
  if (!aLine->SendBufferOn(aAnswer.Connection, header.data(), header.size(), body.data(), body.size()))
    DebugOutput("ncSource: the answer to command " + std::to_string(aAnswer.Cmd) +
                " is dropped, the connection it was asked on is gone");
}

void TncSourceBase::DropLine(TncSourceLine* aLine) { aLine->Shutdown(); }

// Feeds the read bytes to the line's receiver, queues the complete bodies and processes them. An
// empty read does nothing.
void TncSourceBase::ReceiveData(TncSourceLine* aLine, const std::uint8_t* aBuf, std::size_t aCount) {
  if (aCount == 0) return;
  TncOnPartialDataReceived partial;
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    partial = OnPartialDataReceived;
  }
  TncFrameReceiver& receiver = aLine->Receiver;
  // The limit is applied again on every read, so a changed MaxMessageSize takes effect on the next
  // bytes.
  receiver.SetMaxMessageSize(GetMaxMessageSize());
  TncFrameReceiver::TFeedResult result = TncFrameReceiver::frOk;
  std::deque<TBytes> bodies;
  if (!partial) {
    result = receiver.Feed(aBuf, aCount, bodies);
  } else {
    // The event fires on every pass of the reception loop: a pass takes the body
    // bytes it can, reports, then takes one header byte when no body is pending.
    std::size_t position = 0;
    while (position < aCount && result == TncFrameReceiver::frOk) {
      if (receiver.InMessage()) {
        // Only the bytes up to the end of the current message are fed, so each message can be
        // reported before the next header starts.
        const std::size_t n = std::min(static_cast<std::size_t>(receiver.BytesToEndOfMessage()), aCount - position);
        receiver.Feed(aBuf + position, n, bodies);
        position += n;
      }
      try {
        partial(this, aLine, receiver.MessageSize(), receiver.BytesToEndOfMessage());
      } catch (...) {
      }
      // While a body is still pending, the chunk is used up and the loop ends. Otherwise the next
      // pass reads one more header byte.
      if (receiver.InMessage() || position >= aCount) continue;
      result = receiver.Feed(aBuf + position++, 1, bodies);
    }
  }
  if (!bodies.empty()) {
    // Health is told once per read that produced at least one body.
    FHealth.FrameArrived(GetTickCount());
    // The connection is taken when the bodies are queued, so answers go back on the connection the
    // message arrived on.
    const std::uint64_t connection = aLine->Connection();
    std::lock_guard<std::mutex> lock(aLine->ReadyLock);
    for (TBytes& body : bodies) aLine->ReadyMessages.push_back({std::move(body), connection});
  }
  // A bad header drops the line, but bodies already completed in this read are still processed
  // below.
  if (result == TncFrameReceiver::frBadHeader) {
    DebugOutput("ncSource: dropping the line, " + receiver.LastError());
    DropLine(aLine);
  }
  ProcessReadyMessages(aLine);
}

// Each message is popped under ReadyLock and processed outside it. A handler that waits and reads
// again can then take later messages itself.
void TncSourceBase::ProcessReadyMessages(TncSourceLine* aLine) {
  for (;;) {
    TncSourceLine::TReadyMessage message;
    {
      std::lock_guard<std::mutex> lock(aLine->ReadyLock);
      if (aLine->ReadyMessages.empty()) return;
      message = std::move(aLine->ReadyMessages.front());
      aLine->ReadyMessages.pop_front();
    }
    ProcessMessage(aLine, message.Body, message.Connection);
  }
}

// Decodes one body into a command and dispatches it. Any failure while decoding drops the message
// and counts it for the line.
void TncSourceBase::ProcessMessage(TncSourceLine* aLine, TBytes& aBody, std::uint64_t aConnection) {
  TncCommand command;
  try {
    TZCompressionLevel compression;
    TEncryptorType encryption;
    std::string key;
    bool hashed;
    std::int32_t maxSize;
    {
      std::lock_guard<std::recursive_mutex> lock(PropertyLock);
      compression = FCompression;
      encryption = FEncryption;
      key = FEncryptionKey;
      hashed = FEncryptOnHashedKey;
      maxSize = FMaxMessageSize;
    }
    if (encryption != etNoEncryption) aBody = DecryptBytes(aBody, key, encryption, hashed, false);
    // Inflation is capped at MaxMessageSize.
    if (compression != zcNone) aBody = DecompressBytes(aBody, static_cast<std::size_t>(maxSize));
    command.FromBytes(aBody);
    command.Connection = aConnection;
  } catch (...) {
    // Dropped; a peer that keeps sending such messages most likely uses another key.
    const std::uint32_t count = ++aLine->UndecodableCount;
    bool report;
    {
      std::lock_guard<std::recursive_mutex> lock(PropertyLock);
      const std::uint32_t now = GetTickCount();
      // Reports are throttled per source, not per line. The first report always goes out, and
      // later ones only after cncUndecodableReportInterval. For example, failures at 0, 400 and
      // 1200 ms are reported at 0 and 1200.
      report = !FUndecodableReported || TickDiff(now, FLastUndecodableReport) >= cncUndecodableReportInterval;
      if (report) {
        FUndecodableReported = true;
        FLastUndecodableReport = now;
      }
    }
    if (report)
      DebugOutput("ncSource: cannot decipher or inflate a message from the peer: check the connection key (" +
                  std::to_string(count) + " since connected)");
    return;
  }
  try {
    DispatchCommand(aLine, command);
  } catch (...) {
    // a message that cannot be delivered is dropped without a word
  }
}

// Initiators go to the handlers. A response is matched to its pending entry by UniqueID, and any
// other command type is ignored.
void TncSourceBase::DispatchCommand(TncSourceLine* aLine, TncCommand& aCommand) {
  if (aCommand.CommandType == ctInitiator) {
    HandleInitiator(aLine, aCommand);
    return;
  }
  if (aCommand.CommandType != ctResponse) return;
  std::lock_guard<std::recursive_mutex> lock(PendingCommandsLock);
  std::size_t index;
  // A late answer (after a time-out) or one to a fire-and-forget command finds no entry and is
  // dropped.
  if (!PendingCommands.Find(aCommand.UniqueID, index)) return;  // nobody waits for it
  std::shared_ptr<TPendingCommand> pending = PendingCommands.Object(index);
  FHealth.AnswerArrived(pending->SentAt, GetTickCount());
  // An asynchronous answer goes to OnAsyncExecCommandResult, and then the entry is removed.
  if (pending->Command.AsyncExecute) {
    TncOnAsyncExecCommandResult handler;
    {
      std::lock_guard<std::recursive_mutex> propertyLock(PropertyLock);
      handler = OnAsyncExecCommandResult;
    }
    try {
      if (handler)
        handler(this, pending->Line, pending->Command.Cmd, aCommand.Data, aCommand.ResultIsErrorString,
                aCommand.SourceComponentHandler, aCommand.PeerComponentHandler);
    } catch (...) {
    }
    // The lookup is repeated because the handler ran while holding the recursive lock and may have
    // changed the table, moving the entry's index.
    if (PendingCommands.Find(aCommand.UniqueID, index)) PendingCommands.Delete(index);
    return;
  }
  // For a synchronous call, the result is stored and the event is set. The waiting call removes
  // the entry itself.
  pending->Command.Data = std::move(aCommand.Data);
  pending->Command.ResultIsErrorString = aCommand.ResultIsErrorString;
  if (pending->CommandEvent) pending->CommandEvent->Set();
}

void TncSourceBase::HandleInitiator(TncSourceLine* aLine, TncCommand& aCommand) {
  TncOnSourceHandleCommand handler;
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    handler = OnHandleCommand;
  }
  // In pool mode, KeepLine lets a server line outlive the worker's wait. Otherwise the command is
  // handled in the calling thread.
  if (GetCommandProcessorType() == cpThreadPool) {
    FCommandProcessor->HandOver(this, aLine, KeepLine(aLine), aCommand, std::move(handler));
    return;
  }
  HandleInitiatorInContext(this, aLine, aCommand, handler);
}

void TncSourceBase::HandleInitiatorInContext(void* Sender, TncSourceLine* aLine, TncCommand& aCommand,
                                             const TncOnSourceHandleCommand& aHandler) {
  aCommand.ResultIsErrorString = false;
  IncCommandHandler* component = nullptr;
  // Only the requested name is trimmed. It must then equal a handler's GetName exactly, and the
  // first match wins.
  const std::string wanted = Trim(aCommand.PeerComponentHandler);
  if (!wanted.empty()) {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    for (TComponent* c : CommandHandlers) {
      auto* h = dynamic_cast<IncCommandHandler*>(c);
      if (h && h->GetName() == wanted) {
        component = h;
        break;
      }
    }
  }
  TBytes result;
  // If neither a named component nor aHandler exists, the result stays empty.
  try {
    if (component)
      result = component->HandleCommand(Sender, aLine, aCommand.Cmd, aCommand.Data, aCommand.RequiresResult,
                                        aCommand.SourceComponentHandler, aCommand.PeerComponentHandler);
    else if (aHandler)
      result = aHandler(Sender, aLine, aCommand.Cmd, aCommand.Data, aCommand.RequiresResult,
                        aCommand.SourceComponentHandler, aCommand.PeerComponentHandler);
  } catch (const Exception& e) {
    // An error becomes the answer's text with ResultIsErrorString set, and the caller's
    // ExecCommand raises it. Exception is caught first so its class name is kept.
    aCommand.ResultIsErrorString = true;
    const std::string text = ncTextToAnsi(std::string(e.ClassName()) + " error: " + e.what());
    result.assign(text.begin(), text.end());
  } catch (const std::exception& e) {
    aCommand.ResultIsErrorString = true;
    const std::string text = ncTextToAnsi(std::string("Exception error: ") + e.what());
    result.assign(text.begin(), text.end());
  }
  aCommand.Data = std::move(result);
  // The same command object is sent back as a response with its UniqueID and Connection kept. The
  // peer matches it by ID, and TransmitAnswer uses the arrival connection.
  if (aCommand.RequiresResult) {
    aCommand.CommandType = ctResponse;
    TransmitAnswer(aLine, aCommand);
  }
}

void TncSourceBase::SourceConnected(void* Sender, TncSourceLine* aLine) {
  NotifyLineEvent(Sender, aLine, &TncSourceBase::OnConnected, &IncCommandHandler::Connected);
}

void TncSourceBase::SourceDisconnected(void* Sender, TncSourceLine* aLine) {
  NotifyLineEvent(Sender, aLine, &TncSourceBase::OnDisconnected, &IncCommandHandler::Disconnected);
}

// The event and the handler list are copied under the lock and called outside it, so a callback
// may attach or remove handlers.
void TncSourceBase::NotifyLineEvent(void* Sender, TncSourceLine* aLine,
                                    TncOnSourceConnectDisconnect TncSourceBase::*aEvent,
                                    void (IncCommandHandler::*aNotify)(void*, TncSourceLine*)) {
  TncOnSourceConnectDisconnect handler;
  std::vector<TComponent*> handlers;
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    handler = this->*aEvent;
    handlers = CommandHandlers;
  }
  try {
    if (handler) handler(Sender, aLine);
  } catch (...) {
  }
  for (TComponent* c : handlers) {
    try {
      if (auto* h = dynamic_cast<IncCommandHandler*>(c)) (h->*aNotify)(Sender, aLine);
    } catch (...) {
    }
  }
}

// ---------------------------------------------------------------- TncClientSource

TncTCPClientSourceLine::TncTCPClientSourceLine(TncClientSource* aOwner)
    : TncTCPClient(std::make_unique<TncSourceLine>()), FOwner(aOwner) {}

// A client starts with the name "ncClient" and port 17233.
TncClientSource::TncClientSource() : TncSourceBase("ncClient") {
  FSocket = std::make_unique<TncTCPClientSourceLine>(this);
  FSocket->SetPort(17233);
  FSocket->OnConnected = [this](void* Sender, TncLine* aLine) {
    SourceConnected(Sender, static_cast<TncSourceLine*>(aLine));
  };
  FSocket->OnDisconnected = [this](void* Sender, TncLine* aLine) {
    auto* line = static_cast<TncSourceLine*>(aLine);
    // Asynchronous entries of the lost line are dropped before the handlers hear of the loss. Pool
    // work still waiting for this line is completed last.
    ForgetUnansweredAsync(line);
    SourceDisconnected(Sender, line);
    FCommandProcessor->CompletePendingEventsForLine(line);
  };
  FSocket->OnReadData = [this](void* Sender, TncLine* aLine, const std::uint8_t* aBuf, std::size_t aCount) {
    ReceiveData(static_cast<TncSourceLine*>(aLine), aBuf, aCount);
  };
  FSocket->OnReconnected = [this](void* Sender, TncLine* aLine) {
    SourceReconnected(Sender, static_cast<TncSourceLine*>(aLine));
  };
  // The pool is sized once with the defaults (10 threads in pool mode).
  SizePool();
}

TncClientSource::~TncClientSource() {
  // The line goes down while the source is whole: an OnDisconnected handler may
  // still read its properties. Then the reader stops.
  try {
    FSocket->SetActive(false);
  } catch (...) {
  }
  // The socket is destroyed before the processor, so its reader stops before the workers do.
  FSocket.reset();
  FCommandProcessor.reset();
}

TncSourceLine* TncClientSource::Line() { return static_cast<TncSourceLine*>(FSocket->DataSocket()); }

std::uint32_t TncClientSource::UndecodableCount() const {
  // The count belongs to the current connection, because ResetLineState zeroes it.
  return static_cast<TncSourceLine*>(FSocket->DataSocket())->UndecodableCount.load();
}

std::uint32_t TncClientSource::GetWriteTimeout() const { return FSocket->DataSocket()->GetWriteTimeout(); }

void TncClientSource::SetWriteTimeout(std::uint32_t aValue) { FSocket->DataSocket()->SetWriteTimeout(aValue); }

TncLinkHealthInfo TncClientSource::HealthInfo() {
  // Counters come from the health record. Connection state and undecodable count are added from
  // the line itself.
  TncLinkHealthInfo info = Health().Read(GetTickCount());
  info.Connected = FSocket->DataSocket()->GetActive();
  info.Undecodable = UndecodableCount();
  return info;
}

void TncClientSource::SourceReconnected(void* Sender, TncSourceLine* aLine) {
  // The reconnect is counted before the user handler runs, so a throwing handler still leaves it
  // recorded.
  Health().Reconnected();
  TncOnSourceReconnected handler;
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    handler = OnReconnected;
  }
  if (handler) handler(Sender, aLine);  // an error skips the OnConnected that follows
}

TBytes TncClientSource::ExecCommand(std::int32_t aCmd, const TBytes& aData, bool aRequiresResult, bool aAsyncExecute,
                                    const std::string& aPeerComponentHandler,
                                    const std::string& aSourceComponentHandler) {
  // The line is opened on demand. OnBeforeExecute may then replace the data sent.
  if (!GetActive()) SetActive(true);
  TncOnBeforeExecuteCmd before;
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    before = OnBeforeExecute;
  }
  const TBytes data = before ? before(aCmd, aData, aPeerComponentHandler) : aData;
  return TncSourceBase::ExecCommand(Line(), aCmd, data, aRequiresResult, aAsyncExecute, aPeerComponentHandler,
                                    aSourceComponentHandler);
}

TBytes TncClientSource::ExecCommandWatched(std::int32_t aCmd, const TBytes& aData, TncExecWatch& aWatch) {
  if (!GetActive()) SetActive(true);
  TncOnBeforeExecuteCmd before;
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    before = OnBeforeExecute;
  }
  // A watched call never names component handlers, so OnBeforeExecute sees an empty receiver name.
  const TBytes data = before ? before(aCmd, aData, "") : aData;
  return TncSourceBase::ExecCommand(Line(), aCmd, data, true, false, "", "", &aWatch);
}

std::uint64_t TncClientSource::TransmitFrame(TncSourceLine* aLine, const TBytes& aBytes) {
  // Ensures the line is up before the frame is encoded and written.
  FSocket->EnsureActive();
  return TncSourceBase::TransmitFrame(aLine, aBytes);
}

void TncClientSource::DispatchCommand(TncSourceLine* aLine, TncCommand& aCommand) {
  if (aCommand.CommandType != ctInitiator) {
    TncSourceBase::DispatchCommand(aLine, aCommand);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(PendingCommandsLock);
  // An initiator is handled at once when nothing is pending or when the most recently added
  // pending command is on this line. Otherwise it waits in UnhandledCommands, keyed by its
  // UniqueID, for DrainUnhandled.
  if (PendingCommands.Empty() || PendingCommands.Object(PendingCommands.Count() - 1)->Line == aLine) {
    HandleInitiator(aLine, aCommand);
    return;
  }
  std::lock_guard<std::recursive_mutex> unhandledLock(UnhandledCommandsLock);
  auto entry = std::make_shared<TUnhandledCommand>();
  entry->Line = aLine;
  entry->Command = std::move(aCommand);
  UnhandledCommands.Add(entry->Command.UniqueID, entry);
}

void TncClientSource::ProcessSocketEvents() { ProcessLineEvents(Line(), 0); }

bool TncClientSource::WaiterReadsItself(TncSourceLine* aLine) const {
  // A waiting caller reads for itself when the reader runs in the main thread or when there is no
  // pool to handle pushed commands.
  return FSocket->GetReaderUseMainThread() || GetCommandProcessorType() == cpReaderContextOnly;
}

bool TncClientSource::ProcessLineEvents(TncSourceLine* aLine, int aWaitMs) {
  // With a background reader and a pool, the waiter only waits for its event.
  if (!FSocket->GetReaderUseMainThread() && GetCommandProcessorType() == cpThreadPool) return false;
  // try_to_lock means a read already in progress on another thread makes this return false instead
  // of blocking.
  std::unique_lock<std::recursive_timed_mutex> lock(FSocket->ReadLock(), std::try_to_lock);
  if (!lock.owns_lock()) return false;
  // Messages already received (by an outer read of this thread) come first.
  ProcessReadyMessages(aLine);
  FSocket->SocketProcess(aWaitMs, true);
  return true;
}

// Connection settings live in the TCP client and are forwarded as they are, without PropertyLock.
#define NC_FORWARD(Type, Name)                                             \
  Type TncClientSource::Get##Name() const { return FSocket->Get##Name(); } \
  void TncClientSource::Set##Name(Type aValue) { FSocket->Set##Name(aValue); }
NC_FORWARD(bool, Active)
NC_FORWARD(int, Port)
NC_FORWARD(bool, NeedProxy)
NC_FORWARD(int, ProxyPort)
NC_FORWARD(bool, Reconnect)
NC_FORWARD(std::uint32_t, ReconnectInterval)
NC_FORWARD(TThreadPriority, ReaderThreadPriority)
NC_FORWARD(bool, ReaderUseMainThread)
NC_FORWARD(bool, NoDelay)
NC_FORWARD(bool, KeepAlive)
NC_FORWARD(std::uint32_t, ConnectTimeout)
#undef NC_FORWARD

std::string TncClientSource::GetHost() const { return FSocket->GetHost(); }
void TncClientSource::SetHost(const std::string& aValue) { FSocket->SetHost(aValue); }
std::string TncClientSource::GetProxyHost() const { return FSocket->GetProxyHost(); }
void TncClientSource::SetProxyHost(const std::string& aValue) { FSocket->SetProxyHost(aValue); }
// The invoker is handed to the socket, which uses it when reading in the main thread.
void TncClientSource::SetMainThreadInvoker(IncMainThreadInvoker* aInvoker) { FSocket->SetMainThreadInvoker(aInvoker); }
