#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/MainThreadInvoker.h"
#include "link/ncLines.h"
#include "link/ncThreads.h"
#include "wire/Bytes.h"

class TncCustomTCPClient;

using TncOnConnectDisconnect = std::function<void(void* Sender, TncLine* aLine)>;
using TncOnReconnected = std::function<void(void* Sender, TncLine* aLine)>;
using TncOnReadData =
    std::function<void(void* Sender, TncLine* aLine, const std::uint8_t* aBuf, std::size_t aBufCount)>;

constexpr std::size_t cReadBufferSize = 1048576;
constexpr std::uint32_t cDefaultConnectTimeout = 30000;

// Looks up aHost (IPv4, stream, TCP; "localhost" in any case is 127.0.0.1) and
// returns the first address. A failed lookup raises TncLineException.
sockaddr_in ResolveAddress(const std::string& aHost, int aPort);

// The reader thread's job type: one read of the socket.
class TncTCPProcessor : public TncReadyThread {
 public:
  virtual void SocketProcess() = 0;
};

// Common settings of TCP components: port, socket options, read buffer, events.
class TncTCPBase {
 public:
  TncTCPBase();
  virtual ~TncTCPBase();

  virtual bool GetActive() const = 0;
  virtual void SetActive(bool aValue) = 0;
  int GetPort() const;
  virtual void SetPort(int aValue);
  TThreadPriority GetReaderThreadPriority() const;
  virtual void SetReaderThreadPriority(TThreadPriority aValue);
  bool GetReaderUseMainThread() const;
  void SetReaderUseMainThread(bool aValue);
  bool GetNoDelay() const;
  void SetNoDelay(bool aValue);
  bool GetKeepAlive() const;
  void SetKeepAlive(bool aValue);
  // Upper limit of a TCP connect and of each proxy reply (ms).
  std::uint32_t GetConnectTimeout() const;
  void SetConnectTimeout(std::uint32_t aValue);
  // Where reads and their events run when ReaderUseMainThread is on.
  void SetMainThreadInvoker(IncMainThreadInvoker* aInvoker);
  IncMainThreadInvoker* GetMainThreadInvoker() const;

  TncOnConnectDisconnect OnConnected;
  TncOnConnectDisconnect OnDisconnected;
  TncOnReadData OnReadData;

 protected:
  void ApplySocketOptions(int aHandle);
  TncOnConnectDisconnect GetOnConnected() const;
  TncOnConnectDisconnect GetOnDisconnected() const;
  TncOnReadData GetOnReadData() const;

  mutable std::recursive_mutex PropertyLock;
  std::vector<std::uint8_t> ReadBuf;

 private:
  int FPort = 16233;
  TThreadPriority FReaderThreadPriority = tpNormal;
  bool FReaderUseMainThread = false;
  bool FNoDelay = true;
  bool FKeepAlive = true;
  std::uint32_t FConnectTimeout = cDefaultConnectTimeout;
  IncMainThreadInvoker* FMainThreadInvoker = nullptr;
};

// The client's reader thread.
class TncClientProcessor : public TncTCPProcessor {
 public:
  explicit TncClientProcessor(TncCustomTCPClient* aClient);
  ~TncClientProcessor() override;
  void SocketProcess() override;
  bool ReadableSocket(int aTimeout);
  // The reconnect events, unless Active := false came after the reconnect of aEpoch.
  void SocketWasReconnected(std::uint64_t aEpoch);

 protected:
  void ProcessEvent() override;

 private:
  friend class TncCustomTCPClient;
  // Runs aJob on the UI thread and waits; false when the hand-over was cancelled.
  bool HandOver(const std::function<void()>& aJob);
  struct THandOverToken {
    std::recursive_mutex Lock;
    bool Cancelled = false;
  };
  TncCustomTCPClient* FClientSocket;
  IncMainThreadInvoker* FInvoker = nullptr;
  std::shared_ptr<THandOverToken> FToken = std::make_shared<THandOverToken>();
  std::atomic<bool> FInHandOver{false};
};

// The client: host, proxy, automatic reconnection; one line and one reader thread.
class TncCustomTCPClient : public TncTCPBase {
 public:
  // aLine lets a subclass supply its own line class (a plain TncLine otherwise).
  explicit TncCustomTCPClient(std::unique_ptr<TncLine> aLine = nullptr);
  ~TncCustomTCPClient() override;

  bool GetActive() const override;
  void SetActive(bool aValue) override;
  void SetPort(int aValue) override;
  void SetReaderThreadPriority(TThreadPriority aValue) override;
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

  // Each connects first when the line is inactive; empty data sends nothing.
  void Send(const void* aBuf, std::size_t aBufSize);
  void Send(const TBytes& aBytes);
  void Send(const std::string& a8BitText);  // bytes as they are
  void SendText(const std::string& aText);  // UTF-8 converted to the 8-bit code page

  TncLine* DataSocket() const { return FDataSocket.get(); }
  TncClientProcessor* LineProcessor() const { return FLineProcessor; }

  // One read of the line in the calling thread, waiting up to aWaitMs for data.
  // A caller that may not wait for another reader passes aTry. Returns whether
  // a read was attempted (false: nothing readable, or another thread is reading).
  // A loss raises the silent abort.
  bool SocketProcess(int aWaitMs = 0, bool aTry = false);
  bool ReadableSocket(int aTimeout);
  // Connects when the line is inactive (in the calling thread) and raises the
  // connect events; used by every sender.
  void EnsureActive();
  // True while the calling thread is inside a read of this client.
  bool InRead() const;
  // A caller that waits for a result reads the line itself: the reader thread
  // leaves the socket alone meanwhile (no second wake-up per message).
  void BeginCallerRead();
  void EndCallerRead();
  // Taken by every read of the line: the reader and a waiting caller take turns.
  std::recursive_timed_mutex& ReadLock() { return FReadLock; }

  TncOnReconnected OnReconnected;

 protected:
  friend class TncClientProcessor;
  bool ReconnectPending() const;
  // The reader's pass while the line is not active.
  void ReaderReconnectPass();
  void HandleLineConnected(TncLine* aLine);
  void HandleLineDisconnected(TncLine* aLine);
  TncOnReconnected GetOnReconnected() const;
  // Holds the read lock of the line (waiting callers and the reader take turns).
  std::recursive_timed_mutex FReadLock;

 private:
  // Returns true when this call opened the line. Events are raised by the caller.
  bool ConnectLine(bool aByReader);
  // The SOCKS5 handshake on the connected line; aRequest is the CONNECT to send.
  void Handshake(const TBytes& aRequest, const std::function<bool()>& aAbort);
  void RaiseConnectEvents(bool aWasConnected);
  void RaiseDisconnected(TncLine* aLine, bool aViaReader);
  bool StopRequested() const { return FStopping.load(); }

  std::string FHost = "LocalHost";
  bool FNeedProxy = false;
  std::string FProxyHost = "LocalHost";
  int FProxyPort = 16233;
  bool FReconnect = true;
  std::uint32_t FReconnectInterval = 1000;
  bool FWasConnected = false;
  std::uint32_t FLastConnectAttempt = 0;

  std::unique_ptr<TncLine> FDataSocket;
  TncClientProcessor* FLineProcessor = nullptr;
  std::recursive_mutex FConnectLock;
  std::atomic<bool> FHandshaking{false};
  std::atomic<bool> FStopping{false};
  // Moves on at every Active := false: a connect started before it is cancelled.
  std::atomic<std::uint64_t> FCancelEpoch{0};
  // While a connect runs, its events wait until the connect lock is released.
  std::atomic<bool> FConnecting{false};
  bool FDisconnectDeferred = false;
  std::atomic<int> FReadDepth{0};
  std::atomic<int> FCallerReads{0};
  std::atomic<std::thread::id> FReadThread{};
};

// The same with its published defaults.
class TncTCPClient : public TncCustomTCPClient {
 public:
  using TncCustomTCPClient::TncCustomTCPClient;
};
