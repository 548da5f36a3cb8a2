#include "link/ncSockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "link/Tick.h"
#include "link/ncLockedProperty.h"
#include "link/ncSocks5.h"
#include "wire/CodePage.h"

sockaddr_in ResolveAddress(const std::string& aHost, int aPort) {
  const std::string host = strcasecmp(aHost.c_str(), "localhost") == 0 ? std::string("127.0.0.1") : aHost;
  const std::string port = std::to_string(aPort);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* result = nullptr;
  int r = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &result);
  if (r != 0 || result == nullptr) {
    if (result) ::freeaddrinfo(result);
    throw TncLineException(r == EAI_SYSTEM ? std::string(std::strerror(errno)) : std::string(gai_strerror(r)));
  }
  sockaddr_in address{};
  std::memcpy(&address, result->ai_addr, sizeof address);
  ::freeaddrinfo(result);
  return address;
}

// ---------------------------------------------------------------- TncTCPBase

TncTCPBase::TncTCPBase() : ReadBuf(cReadBufferSize) {}
TncTCPBase::~TncTCPBase() = default;

#define NC_GETTER(Type, Name, Field) NC_LOCKED_GETTER(TncTCPBase, Type, Name, Field)
NC_GETTER(int, Port, FPort)
NC_GETTER(TThreadPriority, ReaderThreadPriority, FReaderThreadPriority)
NC_GETTER(bool, ReaderUseMainThread, FReaderUseMainThread)
NC_GETTER(bool, NoDelay, FNoDelay)
NC_GETTER(bool, KeepAlive, FKeepAlive)
NC_GETTER(std::uint32_t, ConnectTimeout, FConnectTimeout)
NC_GETTER(IncMainThreadInvoker*, MainThreadInvoker, FMainThreadInvoker)
NC_GETTER(TncOnConnectDisconnect, OnConnected, OnConnected)
NC_GETTER(TncOnConnectDisconnect, OnDisconnected, OnDisconnected)
NC_GETTER(TncOnReadData, OnReadData, OnReadData)
#undef NC_GETTER

#define NC_SETTER(Type, Name, Field) NC_LOCKED_SETTER(TncTCPBase, Type, Name, Field)
NC_SETTER(int, Port, FPort)
NC_SETTER(TThreadPriority, ReaderThreadPriority, FReaderThreadPriority)
NC_SETTER(bool, ReaderUseMainThread, FReaderUseMainThread)
NC_SETTER(bool, NoDelay, FNoDelay)
NC_SETTER(bool, KeepAlive, FKeepAlive)
NC_SETTER(std::uint32_t, ConnectTimeout, FConnectTimeout)
NC_SETTER(IncMainThreadInvoker*, MainThreadInvoker, FMainThreadInvoker)
#undef NC_SETTER

void TncTCPBase::ApplySocketOptions(int aHandle) {
  int one = 1;
  // A refused option is not an error: the line works without it.
  if (GetNoDelay()) (void)::setsockopt(aHandle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (GetKeepAlive()) (void)::setsockopt(aHandle, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
}

// ---------------------------------------------------------------- TncClientProcessor

TncClientProcessor::TncClientProcessor(TncCustomTCPClient* aClient) : FClientSocket(aClient) { Start(); }

TncClientProcessor::~TncClientProcessor() { Stop(); }

void TncClientProcessor::SocketProcess() { FClientSocket->SocketProcess(0); }

bool TncClientProcessor::ReadableSocket(int aTimeout) { return FClientSocket->ReadableSocket(aTimeout); }

void TncClientProcessor::SocketWasReconnected(std::uint64_t aEpoch) {
  TncCustomTCPClient* client = FClientSocket;
  TncLine* line = client->DataSocket();
  auto cancelled = [client, aEpoch] { return client->FCancelEpoch.load() != aEpoch || client->StopRequested(); };
  if (cancelled()) return;
  if (auto handler = client->GetOnReconnected()) handler(client, line);  // an error skips OnConnected
  if (cancelled()) return;
  if (auto handler = client->GetOnConnected()) handler(client, line);
}

bool TncClientProcessor::HandOver(const std::function<void()>& aJob) {
  std::shared_ptr<THandOverToken> token = FToken;
  IncMainThreadInvoker* invoker = FInvoker;
  {
    std::lock_guard<std::recursive_mutex> lock(token->Lock);
    if (token->Cancelled) return false;
    FInHandOver = true;
  }
  // Once cancelled, a hand-over still queued at the UI thread runs as a no-op:
  // the client it would touch may be gone by then.
  // No error may cross into the UI thread's event dispatch: it comes back here.
  std::exception_ptr error;
  bool ran = invoker->RunAndWait([token, &aJob, &error] {
    std::lock_guard<std::recursive_mutex> lock(token->Lock);
    if (token->Cancelled) return;
    try {
      aJob();
    } catch (...) {
      error = std::current_exception();
    }
  });
  FInHandOver = false;
  if (error) std::rethrow_exception(error);
  return ran;
}

void TncClientProcessor::ProcessEvent() {
  while (!Terminated()) {
    try {
      TncCustomTCPClient* client = FClientSocket;
      FInvoker = client->GetMainThreadInvoker();
      const bool viaMain = client->GetReaderUseMainThread() && FInvoker != nullptr;
      if (client->DataSocket()->GetActive() && !client->FHandshaking.load()) {
        if (client->FCallerReads.load() > 0) {
          WakeupEvent.Reset();
          if (client->FCallerReads.load() > 0) WakeupEvent.WaitFor(10);
          continue;
        }
        if (ReadableSocket(10)) {
          if (viaMain) {
            bool didRead = false;
            HandOver([client, &didRead] { didRead = client->SocketProcess(0); });
            if (Terminated()) return;  // the client may be gone: touch nothing
            // The UI thread may be inside a read already (a push handler that
            // waits): do not hammer it with hand-overs while it is busy.
            if (!didRead) WakeupEvent.WaitFor(10);
            WakeupEvent.Reset();
          } else {
            client->SocketProcess(0);
          }
        }
      } else {
        // 1 ms between looks at the clock while a reconnect is due; otherwise
        // only a connect (which wakes this thread) can change anything.
        WakeupEvent.WaitFor(client->ReconnectPending() ? 1 : 50);
        WakeupEvent.Reset();
        if (Terminated()) return;
        client->ReaderReconnectPass();
        if (Terminated()) return;
      }
    } catch (...) {
      // any error ends only this pass
    }
  }
}

// ---------------------------------------------------------------- TncCustomTCPClient

TncCustomTCPClient::TncCustomTCPClient(std::unique_ptr<TncLine> aLine)
    : FDataSocket(aLine ? std::move(aLine) : std::make_unique<TncLine>()) {
  SetPort(16233);
  FDataSocket->SetOnConnected([this](TncLine* aLine) { HandleLineConnected(aLine); });
  FDataSocket->SetOnDisconnected([this](TncLine* aLine) { HandleLineDisconnected(aLine); });
  FLineProcessor = new TncClientProcessor(this);
}

TncCustomTCPClient::~TncCustomTCPClient() {
  SetActive(false);
  FStopping = true;
  TncClientProcessor* processor = FLineProcessor;
  {
    std::lock_guard<std::recursive_mutex> lock(processor->FToken->Lock);
    processor->FToken->Cancelled = true;
  }
  FDataSocket->CloseHandle();
  IncMainThreadInvoker* invoker = GetMainThreadInvoker();
  // A reader waiting in a hand-over to this very thread cannot end before this
  // thread returns to its event loop: leave it to end (and free itself) then.
  bool joined = processor->StopOrOrphan(
      [processor, invoker] { return processor->FInHandOver.load() && invoker && invoker->IsMainThread(); });
  if (joined) delete processor;
  FLineProcessor = nullptr;
  FDataSocket->SetOnConnected(nullptr);
  FDataSocket->SetOnDisconnected(nullptr);
}

bool TncCustomTCPClient::GetActive() const { return FDataSocket->GetActive(); }

void TncCustomTCPClient::SetActive(bool aValue) {
  if (aValue) {
    EnsureActive();
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    FWasConnected = false;  // stops automatic reconnection
  }
  ++FCancelEpoch;  // a connect in progress gives up within one wait slice
  std::lock_guard<std::recursive_mutex> connectLock(FConnectLock);
  if (FDataSocket->GetActive()) FDataSocket->Shutdown();
  FDataSocket->CloseHandle();
}

#define NC_CLIENT_SETTER(Name, Type, Field, Text)             \
  void TncCustomTCPClient::Set##Name(Type aValue) {           \
    std::lock_guard<std::recursive_mutex> lock(PropertyLock); \
    if (FDataSocket->GetActive()) throw Exception(Text);      \
    Field = aValue;                                           \
  }
NC_CLIENT_SETTER(Host, const std::string&, FHost, "Cannot set host whilst the connection is active")
NC_CLIENT_SETTER(NeedProxy, bool, FNeedProxy, "Cannot set proxy while the connection is active")
NC_CLIENT_SETTER(ProxyHost, const std::string&, FProxyHost, "Cannot set proxy host while the connection is active")
NC_CLIENT_SETTER(ProxyPort, int, FProxyPort, "Cannot set proxy port whilst the connection is active")
#undef NC_CLIENT_SETTER

void TncCustomTCPClient::SetPort(int aValue) {
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  if (FDataSocket && FDataSocket->GetActive()) throw Exception("Cannot set port whilst the connection is active");
  TncTCPBase::SetPort(aValue);
}

void TncCustomTCPClient::SetReaderThreadPriority(TThreadPriority aValue) {
  TncTCPBase::SetReaderThreadPriority(aValue);
  if (FLineProcessor) FLineProcessor->SetPriority(aValue);
}

#define NC_CLIENT_GETTER(Type, Name, Field) NC_LOCKED_GETTER(TncCustomTCPClient, Type, Name, Field)
NC_CLIENT_GETTER(std::string, Host, FHost)
NC_CLIENT_GETTER(bool, NeedProxy, FNeedProxy)
NC_CLIENT_GETTER(std::string, ProxyHost, FProxyHost)
NC_CLIENT_GETTER(int, ProxyPort, FProxyPort)
NC_CLIENT_GETTER(bool, Reconnect, FReconnect)
NC_CLIENT_GETTER(std::uint32_t, ReconnectInterval, FReconnectInterval)
NC_CLIENT_GETTER(TncOnReconnected, OnReconnected, OnReconnected)
#undef NC_CLIENT_GETTER

NC_LOCKED_SETTER(TncCustomTCPClient, bool, Reconnect, FReconnect)
NC_LOCKED_SETTER(TncCustomTCPClient, std::uint32_t, ReconnectInterval, FReconnectInterval)

void TncCustomTCPClient::Send(const void* aBuf, std::size_t aBufSize) {
  if (aBufSize == 0) return;
  EnsureActive();
  FDataSocket->SendBuffer(aBuf, aBufSize);
}

void TncCustomTCPClient::Send(const TBytes& aBytes) { Send(aBytes.data(), aBytes.size()); }

void TncCustomTCPClient::Send(const std::string& a8BitText) { Send(a8BitText.data(), a8BitText.size()); }

void TncCustomTCPClient::SendText(const std::string& aText) {
  if (aText.empty()) return;
  Send(Utf8ToAnsi(aText));
}

bool TncCustomTCPClient::ReadableSocket(int aTimeout) {
  if (FHandshaking.load()) return false;  // the proxy's replies belong to the handshake
  try {
    return FDataSocket->Readable(aTimeout);
  } catch (const TncLineException&) {
    return false;
  }
}

void TncCustomTCPClient::BeginCallerRead() { ++FCallerReads; }

void TncCustomTCPClient::EndCallerRead() {
  // The reader looks again within its next slice; waking it here would cost a
  // second wake-up per call when calls follow each other.
  --FCallerReads;
}

bool TncCustomTCPClient::InRead() const {
  return FReadDepth.load() > 0 && FReadThread.load() == std::this_thread::get_id();
}

bool TncCustomTCPClient::SocketProcess(int aWaitMs, bool aTry) {
  if (StopRequested()) return false;
  // A hand-over that reaches the UI thread while it is already inside a read
  // (a push handler running in a wait) must not start a second read.
  if (InRead() && !aTry) return false;
  std::unique_lock<std::recursive_timed_mutex> lock(FReadLock, std::defer_lock);
  if (aTry) {
    if (!lock.try_lock()) return false;
  } else {
    lock.lock();
  }
  if (!ReadableSocket(aWaitMs)) return false;
  const std::thread::id previous = FReadThread.load();
  FReadThread = std::this_thread::get_id();
  ++FReadDepth;
  struct TLeave {
    TncCustomTCPClient* C;
    std::thread::id Previous;
    ~TLeave() {
      if (--C->FReadDepth == 0)
        C->FReadThread = std::thread::id();
      else
        C->FReadThread = Previous;
    }
  } leave{this, previous};
  const std::size_t count = FDataSocket->RecvBuffer(ReadBuf.data(), ReadBuf.size());
  if (StopRequested()) return true;
  if (auto handler = GetOnReadData()) {
    try {
      handler(this, FDataSocket.get(), ReadBuf.data(), count);
    } catch (...) {
    }
  }
  return true;
}

void TncCustomTCPClient::HandleLineConnected(TncLine* aLine) {
  ApplySocketOptions(aLine->Handle());
  // While a connect is in progress its OnConnected is held back; the connect
  // raises it once the line is fully usable (and, via a proxy, after the handshake).
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  FLastConnectAttempt = GetTickCount();
  FWasConnected = true;
  if (FLineProcessor) FLineProcessor->Run();
}

void TncCustomTCPClient::HandleLineDisconnected(TncLine* aLine) {
  if (FConnecting.load()) {
    // A failing proxy handshake: the event goes out once the connect lock is free.
    FDisconnectDeferred = true;
    return;
  }
  RaiseDisconnected(aLine, false);
}

void TncCustomTCPClient::RaiseDisconnected(TncLine* aLine, bool aViaReader) {
  auto handler = GetOnDisconnected();
  if (!handler) return;
  auto job = [this, handler, aLine] {
    try {
      handler(this, aLine);
    } catch (...) {
    }
  };
  if (aViaReader && GetReaderUseMainThread() && GetMainThreadInvoker() && FLineProcessor &&
      std::this_thread::get_id() == FLineProcessor->ThreadId())
    FLineProcessor->HandOver(job);
  else
    job();
}

void TncCustomTCPClient::EnsureActive() {
  if (FDataSocket->GetActive() && !FHandshaking.load()) return;
  bool wasConnected;
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    wasConnected = FWasConnected;
  }
  if (ConnectLine(false)) RaiseConnectEvents(wasConnected);
}

void TncCustomTCPClient::RaiseConnectEvents(bool aWasConnected) {
  // A connect outside the reader on a line that had been connected counts as a
  // reconnect: the owner restores its session before anything else is sent.
  if (aWasConnected) {
    try {
      if (auto handler = GetOnReconnected()) handler(this, FDataSocket.get());
    } catch (...) {
      return;  // as in the reader: a failing OnReconnected skips OnConnected
    }
  }
  auto handler = GetOnConnected();
  if (!handler) return;
  if (!GetNeedProxy()) {
    try {
      handler(this, FDataSocket.get());
    } catch (...) {
    }
    return;
  }
  // Through the proxy, an error of OnConnected fails the connect.
  try {
    handler(this, FDataSocket.get());
  } catch (...) {
    std::lock_guard<std::recursive_mutex> connectLock(FConnectLock);
    FDataSocket->Shutdown();
    FDataSocket->CloseHandle();
    throw;
  }
}

bool TncCustomTCPClient::ReconnectPending() const {
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  return FReconnect && FWasConnected;
}

void TncCustomTCPClient::ReaderReconnectPass() {
  bool eligible;
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    eligible = FReconnect && FWasConnected && TickDiff(GetTickCount(), FLastConnectAttempt) > FReconnectInterval;
  }
  if (!eligible) return;
  // After a hand-over the client may be gone (destroyed by the UI thread while
  // this thread waited): only the processor, which outlives it, is asked then.
  TncClientProcessor* processor = FLineProcessor;
  const std::uint64_t epoch = FCancelEpoch.load();
  bool reconnected = false;
  try {
    reconnected = ConnectLine(true);
  } catch (...) {
  }
  if (processor->Terminated()) return;
  if (reconnected && !StopRequested() && FCancelEpoch.load() == epoch) {
    try {
      // An Active := false before the events run (the UI thread may take its time
      // to accept the hand-over) cancels them.
      if (GetReaderUseMainThread() && GetMainThreadInvoker())
        processor->HandOver([processor, epoch] { processor->SocketWasReconnected(epoch); });
      else
        processor->SocketWasReconnected(epoch);
    } catch (...) {
    }
    if (processor->Terminated()) return;
  }
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  FLastConnectAttempt = GetTickCount();
}

bool TncCustomTCPClient::ConnectLine(bool aByReader) {
  // Active := false (or destruction) from now on cancels this connect at its next
  // look, whatever step it waits in.
  const std::uint64_t epoch = FCancelEpoch.load();
  std::exception_ptr error;
  bool disconnectDeferred = false;
  {
    std::lock_guard<std::recursive_mutex> connectLock(FConnectLock);
    if (FDataSocket->GetActive()) return false;
    if (aByReader) {
      std::lock_guard<std::recursive_mutex> lock(PropertyLock);
      if (!FWasConnected || StopRequested()) return false;  // Active := false came first
    }
    std::string host, proxyHost;
    int port, proxyPort;
    bool needProxy, wasConnected;
    {
      std::lock_guard<std::recursive_mutex> lock(PropertyLock);
      host = FHost;
      proxyHost = FProxyHost;
      port = GetPort();
      proxyPort = FProxyPort;
      needProxy = FNeedProxy;
      wasConnected = FWasConnected;
    }
    // The request carries the host as a counted 8-bit name: what it cannot express
    // is refused before anything is sent.
    const TBytes request = needProxy ? TncSocks5::ConnectByName(host, port) : TBytes();
    FDataSocket->CloseHandle();  // the socket of a lost connection goes before a new one is made
    const sockaddr_in address = needProxy ? ResolveAddress(proxyHost, proxyPort) : ResolveAddress(host, port);
    FDataSocket->CreateHandle(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    FConnecting = true;
    FDisconnectDeferred = false;
    if (needProxy) FHandshaking = true;
    try {
      auto abort = [this, aByReader, wasConnected, epoch] {
        if (StopRequested() || FCancelEpoch.load() != epoch) return true;
        if (!aByReader) return false;
        std::lock_guard<std::recursive_mutex> lock(PropertyLock);
        return wasConnected && !FWasConnected;
      };
      FDataSocket->ConnectHandle(reinterpret_cast<const sockaddr*>(&address), sizeof address, GetConnectTimeout(),
                                 abort);
      FDataSocket->LineConnected();
      if (needProxy) Handshake(request, abort);
    } catch (...) {
      error = std::current_exception();
      // A refused handshake leaves the line inactive on a closed socket; only a
      // proxy that closed or a failed write reports a disconnect.
      const bool reported = FDisconnectDeferred;
      FDataSocket->Shutdown();
      FDataSocket->CloseHandle();
      disconnectDeferred = reported;
    }
    FHandshaking = false;
    FConnecting = false;
    FDisconnectDeferred = false;
  }
  if (error) {
    if (disconnectDeferred) RaiseDisconnected(FDataSocket.get(), aByReader);
    std::rethrow_exception(error);
  }
  return true;
}

void TncCustomTCPClient::Handshake(const TBytes& aRequest, const std::function<bool()>& aAbort) {
  const std::uint32_t timeout = GetConnectTimeout();
  // One receive per reply, as the proxy protocol is spoken here: a reply split
  // over two segments is refused.
  auto readReply = [&](TncSocks5Reply::TKind aKind) {
    TncSocks5Reply reply(aKind);
    std::uint8_t buf[16];
    long n = FDataSocket->RecvWithin(buf, reply.BytesNeeded(), timeout, aAbort);
    if (n == -2 && aAbort()) throw EAbort();
    if (n == -2) throw TncLineException("Connection timed out");
    if (n <= 0) {
      FDataSocket->Shutdown();
      throw EAbort();
    }
    reply.Feed(buf, static_cast<std::size_t>(n));
    if (reply.State() != TncSocks5Reply::rsOk) throw Exception(reply.ErrorText());
  };
  const TBytes greeting = TncSocks5::Greeting();
  FDataSocket->SendBuffer(greeting.data(), greeting.size());
  readReply(TncSocks5Reply::rkMethodChoice);
  FDataSocket->SendBuffer(aRequest.data(), aRequest.size());
  readReply(TncSocks5Reply::rkConnect);
}
