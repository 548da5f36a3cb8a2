/*
 * Wraps one socket descriptor and its connection state. Each system call on the descriptor holds
 * FSocketLock shared. CloseHandle, CreateHandle and AdoptHandle take it exclusively, and writers
 * also serialise on FWriteLock so frames never interleave. A failed send or receive calls
 * Shutdown, which runs LineDisconnected once per connection and is followed by EAbort.
 * LineConnected increments the connection number, so SendBufferOn can refuse a newer connection
 * than the caller's. Waits for connect and for a full send buffer are cut into slices of at most
 * 50 ms, so limits and abort checks are honoured.
 */
#include "link/ncLines.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include "link/DebugOutput.h"
#include "link/Tick.h"

namespace {
std::string SystemMessage(int aError) {
  char buf[256];
  return std::string(strerror_r(aError, buf, sizeof buf));
}

// Waits for aEvents on aFd in short slices so that aAbort can end the wait.
// Returns >0 ready, 0 time-out or abort, -1 error (errno set).
int PollWithin(int aFd, short aEvents, std::uint32_t aTimeoutMs, const std::function<bool()>& aAbort, short* aRevents) {
  const std::uint32_t start = GetTickCount();
  for (;;) {
    // Abort is checked before each slice: a 120 ms limit polls for 50, 50 and 20 ms, then returns
    // 0.
    if (aAbort && aAbort()) return 0;
    const std::uint32_t spent = TickDiff(GetTickCount(), start);
    if (spent >= aTimeoutMs) return 0;
    int slice = static_cast<int>(std::min<std::uint32_t>(aTimeoutMs - spent, 50));
    pollfd p{aFd, aEvents, 0};
    int r = ::poll(&p, 1, slice);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r > 0) {
      if (aRevents) *aRevents = p.revents;
      return r;
    }
  }
}
}  // namespace

TncLine::TncLine() = default;

TncLine::~TncLine() { CloseHandle(); }

bool TncLine::GetActive() const {
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  return FActive;
}

std::uint32_t TncLine::LastSent() const {
  std::lock_guard<std::mutex> lock(LastTimeStampLock);
  return FLastSent;
}

std::uint32_t TncLine::LastReceived() const {
  std::lock_guard<std::mutex> lock(LastTimeStampLock);
  return FLastReceived;
}

std::string TncLine::PeerIP() const {
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  return FPeerIP;
}

void TncLine::SetOnConnected(TncLineOnConnectDisconnect aHook) {
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  FOnConnected = std::move(aHook);
}

void TncLine::SetOnDisconnected(TncLineOnConnectDisconnect aHook) {
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  FOnDisconnected = std::move(aHook);
}

void TncLine::Touch() {
  std::lock_guard<std::mutex> lock(LastTimeStampLock);
  FLastSent = GetTickCount();
  FLastReceived = FLastSent;
}

void TncLine::CreateHandle(int aFamily, int aType, int aProtocol) {
  int fd = ::socket(aFamily, aType | SOCK_CLOEXEC, aProtocol);
  if (fd < 0) throw TncLineException(SystemMessage(errno));
  std::unique_lock<std::shared_mutex> lock(FSocketLock);
  FHandle = fd;
}

void TncLine::AdoptHandle(int aHandle) {
  std::unique_lock<std::shared_mutex> lock(FSocketLock);
  FHandle = aHandle;
}

void TncLine::ConnectHandle(const sockaddr* aAddress, socklen_t aLength, std::uint32_t aTimeoutMs,
                            const std::function<bool()>& aAbort) {
  const int fd = FHandle.load();
  // The connect runs non-blocking so that its wait is bounded; the socket is
  // blocking again afterwards, as every other operation expects.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int r = ::connect(fd, aAddress, aLength);
  // EINPROGRESS, or an interrupted connect, means the connection goes on in the background. Any
  // other error ends here, and every exit restores the blocking flags.
  if (r < 0 && errno != EINPROGRESS && errno != EINTR) {
    int e = errno;
    ::fcntl(fd, F_SETFL, flags);
    throw TncLineException(SystemMessage(e));
  }
  if (r < 0) {
    short revents = 0;
    int p = PollWithin(fd, POLLOUT, aTimeoutMs, aAbort, &revents);
    if (p < 0) {
      int e = errno;
      ::fcntl(fd, F_SETFL, flags);
      throw TncLineException(SystemMessage(e));
    }
    if (p == 0) {
      ::fcntl(fd, F_SETFL, flags);
      // A zero from PollWithin is either a time-out or an abort; asking aAbort again tells them
      // apart.
      if (aAbort && aAbort()) throw EAbort();  // cancelled, not timed out
      throw TncLineException(SystemMessage(ETIMEDOUT));
    }
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      ::fcntl(fd, F_SETFL, flags);
      throw TncLineException(SystemMessage(err));
    }
  }
  ::fcntl(fd, F_SETFL, flags);
}

void TncLine::CloseHandle() {
  const int fd = FHandle.load();
  if (fd < 0) return;
  ::shutdown(fd, SHUT_RDWR);  // wakes any call blocked on it
  std::unique_lock<std::shared_mutex> lock(FSocketLock);
  // If another thread closed or replaced the descriptor meanwhile, it is no longer this line's and
  // is left alone.
  if (FHandle.load() != fd) return;
  ::close(fd);
  FHandle = -1;
}

std::uint32_t TncLine::GetWriteTimeout() const { return FWriteTimeout.load(); }

void TncLine::SetWriteTimeout(std::uint32_t aValue) { FWriteTimeout = aValue; }

std::uint64_t TncLine::SendBuffer(const void* aData, std::size_t aSize) { return Write(0, nullptr, 0, aData, aSize); }

std::uint64_t TncLine::SendBuffer(const void* aHead, std::size_t aHeadSize, const void* aData, std::size_t aSize) {
  return Write(0, aHead, aHeadSize, aData, aSize);
}

bool TncLine::SendBufferOn(std::uint64_t aConnection, const void* aHead, std::size_t aHeadSize, const void* aData,
                           std::size_t aSize) {
  return aConnection != 0 && Write(aConnection, aHead, aHeadSize, aData, aSize) != 0;
}

std::uint64_t TncLine::Write(std::uint64_t aConnection, const void* aHead, std::size_t aHeadSize, const void* aData,
                             std::size_t aSize) {
  iovec parts[2] = {{const_cast<void*>(aHead), aHeadSize}, {const_cast<void*>(aData), aSize}};
  iovec* part = aHeadSize ? parts : parts + 1;
  int count = aHeadSize ? 2 : 1;
  bool failed = false, timedOut = false;
  std::uint64_t connection = 0;
  const std::uint32_t limit = FWriteTimeout.load();
  {
    // One frame at a time on the wire, whatever the number of writing threads.
    std::lock_guard<std::mutex> writeLock(FWriteLock);
    std::shared_lock<std::shared_mutex> lock(FSocketLock);
    const int fd = FHandle.load();
    // The connection cannot change while the socket lock is held: reconnecting
    // closes and creates the socket under its exclusive lock.
    connection = FConnection.load();
    if (aConnection != 0) {
      std::lock_guard<std::recursive_mutex> propertyLock(PropertyLock);
      // With aConnection set, nothing is written once the line is inactive or has reconnected.
      // Returning 0 reports the connection as gone without raising.
      if (!FActive || connection != aConnection || fd < 0) return 0;
    }
    if (fd < 0) failed = true;
    const std::uint32_t start = GetTickCount();
    while (!failed && count > 0) {
      msghdr message{};
      message.msg_iov = part;
      message.msg_iovlen = static_cast<std::size_t>(count);
      // MSG_NOSIGNAL makes a write to a closed peer an error instead of SIGPIPE, and MSG_DONTWAIT
      // lets the loop bound the wait itself.
      ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The peer does not take more now: wait for room, but not past the limit.
        const std::uint32_t spent = TickDiff(GetTickCount(), start);
        // The limit counts from the first send attempt of this frame, whatever progress was made
        // since.
        if (spent >= limit) {
          failed = timedOut = true;
          break;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<std::uint32_t>(limit - spent, 50))) < 0 && errno != EINTR)
          failed = true;
        continue;
      }
      if (n <= 0) {
        failed = true;
        break;
      }
      // a partial send: skip what went out and write the rest
      auto sent = static_cast<std::size_t>(n);
      // Example: an 8-byte head, a 100-byte body and 20 bytes sent drop the head (12 left); the
      // body then starts 12 bytes further with 88 to go.
      while (count > 0 && sent >= part->iov_len) {
        sent -= part->iov_len;
        ++part;
        --count;
      }
      if (count > 0) {
        part->iov_base = static_cast<std::uint8_t*>(part->iov_base) + sent;
        part->iov_len -= sent;
      }
    }
  }
  // Shutdown and its disconnect hook run after both locks are released.
  if (failed) {
    if (timedOut)
      DebugOutput("ncLine: dropping the line, the peer took no more of a frame within the write time limit of " +
                  std::to_string(limit) + " ms");
    Shutdown();
    throw EAbort();
  }
  Touch();
  return connection;
}

std::size_t TncLine::RecvBuffer(void* aBuffer, std::size_t aSize) { return Receive(aBuffer, aSize, 0); }

std::size_t TncLine::RecvAvailable(void* aBuffer, std::size_t aSize) { return Receive(aBuffer, aSize, MSG_DONTWAIT); }

std::size_t TncLine::Receive(void* aBuffer, std::size_t aSize, int aFlags) {
  ssize_t n;
  int error = 0;
  {
    std::shared_lock<std::shared_mutex> lock(FSocketLock);
    const int fd = FHandle.load();
    if (fd < 0) {
      n = -1;
      error = EBADF;  // a closed line is a loss, whatever errno last held
    } else {
      do {
        n = ::recv(fd, aBuffer, aSize, aFlags);
      } while (n < 0 && errno == EINTR);
      error = n < 0 ? errno : 0;
    }
  }
  // Only a non-blocking read with nothing there returns 0. A 0-byte recv means the peer closed,
  // and that, like any error, takes the line down.
  if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK) && (aFlags & MSG_DONTWAIT)) return 0;
  if (n <= 0) {
    Shutdown();
    throw EAbort();
  }
  std::lock_guard<std::mutex> lock(LastTimeStampLock);
  FLastReceived = GetTickCount();
  return static_cast<std::size_t>(n);
}

long TncLine::RecvWithin(void* aBuffer, std::size_t aSize, std::uint32_t aTimeoutMs,
                         const std::function<bool()>& aAbort) {
  // The shared lock stays held for the whole wait, so CloseHandle's exclusive lock waits until it
  // ends.
  std::shared_lock<std::shared_mutex> lock(FSocketLock);
  const int fd = FHandle.load();
  if (fd < 0) return -1;
  int p = PollWithin(fd, POLLIN, aTimeoutMs, aAbort, nullptr);
  if (p < 0) return -1;
  if (p == 0) return -2;
  ssize_t n;
  do {
    n = ::recv(fd, aBuffer, aSize, 0);
  } while (n < 0 && errno == EINTR);
  // A 0 here is a peer close handed to the caller; unlike Receive, nothing is shut down.
  return n < 0 ? -1 : static_cast<long>(n);
}

bool TncLine::Readable(int aTimeoutMs) {
  std::shared_lock<std::shared_mutex> lock(FSocketLock);
  const int fd = FHandle.load();
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  int r = ::poll(&p, 1, aTimeoutMs);
  if (r < 0) {
    if (errno == EINTR) return false;
    throw TncLineException("Socket error");
  }
  return r > 0;
}

void TncLine::LineConnected() {
  // Subclass state is cleared before the connection number grows and the line is marked active.
  ResetLineState();
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    ++FConnection;
    FActive = true;
  }
  Touch();
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(FHandle.load(), reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&peer.sin_addr.s_addr);
    std::string ip =
        std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    FPeerIP = ip;
  }
  TncLineOnConnectDisconnect hook;
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    hook = FOnConnected;
  }
  if (hook) hook(this);
}

void TncLine::LineDisconnected() {
  TncLineOnConnectDisconnect hook;
  {
    std::lock_guard<std::recursive_mutex> lock(PropertyLock);
    // Only the first call after a connect runs the hook; later calls from other failing reads or
    // writes find FActive false and return.
    if (!FActive) return;
    FActive = false;
    hook = FOnDisconnected;
  }
  if (hook) {
    try {
      // Hook exceptions are swallowed, so Shutdown still shuts the socket.
      hook(this);
    } catch (...) {
    }
  }
  std::lock_guard<std::recursive_mutex> lock(PropertyLock);
  // Reset only after the hook, so the hook still reads the peer's address.
  FPeerIP = "127.0.0.1";
}

void TncLine::Shutdown() {
  LineDisconnected();
  std::shared_lock<std::shared_mutex> lock(FSocketLock);
  const int fd = FHandle.load();
  // Only sending is shut: the peer sees end of stream, while the descriptor stays open until
  // CloseHandle.
  if (fd >= 0) ::shutdown(fd, SHUT_WR);
}
