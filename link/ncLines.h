#pragma once
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "wire/Exception.h"

// Errors raised by the socket layer itself (the operating system's message).
class TncLineException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "TncLineException"; }
};

// Default upper limit of one frame's write (ms).
constexpr std::uint32_t cncDefaultWriteTimeout = 30000;

class TncLine;
using TncLineOnConnectDisconnect = std::function<void(TncLine* aLine)>;

// One socket and its connection state. Reads and writes of the descriptor hold
// a shared lock only for the system call; closing takes it exclusively after a
// shutdown has woken every blocked call, so no call ever sees a reused descriptor.
class TncLine {
 public:
  TncLine();
  virtual ~TncLine();
  TncLine(const TncLine&) = delete;
  TncLine& operator=(const TncLine&) = delete;

  bool GetActive() const;
  std::uint32_t LastSent() const;
  std::uint32_t LastReceived() const;
  std::string PeerIP() const;
  int Handle() const { return FHandle.load(); }
  // The number of the current (or last) connection of the line: it grows by one
  // each time the line connects, so a waiting caller can tell whether the
  // connection it used is still the one in place.
  std::uint64_t Connection() const { return FConnection.load(); }
  // Upper limit of one frame's write (ms): a peer that stops reading makes the
  // write a loss after this time instead of blocking the writer.
  std::uint32_t GetWriteTimeout() const;
  void SetWriteTimeout(std::uint32_t aValue);

  // Takes the line down: the line-disconnected routine, then the sending
  // direction of the socket is shut. The socket stays open until closed.
  void Shutdown();

  // --- socket layer, used by the owning client ---
  void CreateHandle(int aFamily, int aType, int aProtocol);
  // Takes over an accepted socket (server side).
  void AdoptHandle(int aHandle);
  // Connects within aTimeoutMs; aAbort is asked regularly and ends the wait early.
  // Raises TncLineException with the system's message (or a time-out text).
  void ConnectHandle(const sockaddr* aAddress, socklen_t aLength, std::uint32_t aTimeoutMs,
                     const std::function<bool()>& aAbort);
  // Shuts both directions (waking any blocked call), then closes; Handle := -1.
  void CloseHandle();
  // Writes the whole buffer as one piece on the wire and returns the connection
  // it went out on. A failure (or no progress within WriteTimeout) takes the line
  // down (OnDisconnected) and raises the silent abort.
  std::uint64_t SendBuffer(const void* aData, std::size_t aSize);
  // The same for a buffer in two parts (a frame header and its body, not copied together).
  std::uint64_t SendBuffer(const void* aHead, std::size_t aHeadSize, const void* aData, std::size_t aSize);
  // Writes only on connection aConnection while it is active: false (nothing
  // written, nothing connected) once that connection is gone. A failing write is a loss as above.
  bool SendBufferOn(std::uint64_t aConnection, const void* aHead, std::size_t aHeadSize, const void* aData,
                    std::size_t aSize);
  // One receive. 0 bytes (peer closed) or an error takes the line down and raises
  // the silent abort.
  std::size_t RecvBuffer(void* aBuffer, std::size_t aSize);
  // The same without waiting: 0 when nothing is there (another reader was first).
  std::size_t RecvAvailable(void* aBuffer, std::size_t aSize);
  // One receive bounded by aTimeoutMs for the proxy handshake: the count, 0 when the
  // peer closed, -1 on an error, -2 on time-out or abort.
  long RecvWithin(void* aBuffer, std::size_t aSize, std::uint32_t aTimeoutMs, const std::function<bool()>& aAbort);
  // Waits until the socket is readable or aTimeoutMs passed (negative: no limit).
  // A failing wait raises TncLineException "Socket error"; an interrupted one is false.
  bool Readable(int aTimeoutMs);

  // The line-connected and line-disconnected routines and their hooks.
  void LineConnected();
  void LineDisconnected();
  void SetOnConnected(TncLineOnConnectDisconnect aHook);
  void SetOnDisconnected(TncLineOnConnectDisconnect aHook);

  mutable std::recursive_mutex PropertyLock;
  mutable std::mutex LastTimeStampLock;

 protected:
  std::size_t Receive(void* aBuffer, std::size_t aSize, int aFlags);
  // Called first when the line connects: a subclass clears per-connection state.
  virtual void ResetLineState() {}
  void Touch();  // LastSent := now; LastReceived := LastSent

 private:
  // aConnection 0: whatever connection is in place. Returns the connection
  // written on, 0 when aConnection is gone.
  std::uint64_t Write(std::uint64_t aConnection, const void* aHead, std::size_t aHeadSize, const void* aData,
                      std::size_t aSize);

  bool FActive = false;
  std::uint32_t FLastSent = 0;
  std::uint32_t FLastReceived = 0;
  std::string FPeerIP = "127.0.0.1";
  TncLineOnConnectDisconnect FOnConnected, FOnDisconnected;
  std::atomic<int> FHandle{-1};
  std::atomic<std::uint64_t> FConnection{0};
  std::atomic<std::uint32_t> FWriteTimeout{cncDefaultWriteTimeout};
  mutable std::shared_mutex FSocketLock;
  std::mutex FWriteLock;  // keeps each frame whole when several threads write
};
