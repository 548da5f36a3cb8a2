/*
 * A loopback HTTP test server that runs on its own thread and answers every request on a
 * connection with the same body, built from BodyByte at the pace FOptions asks for. The
 * constructor opens the stop pipe FStop and a listening socket, then starts Serve. Serve accepts
 * connections one after another and hands each to ServeOne, which reads the request head, sends
 * the response head, and then sends the body through SendAll. Every blocking wait also watches
 * FStop[0], so the destructor's single byte into the pipe ends whichever wait the thread is in.
 * FSent adds up body bytes over all connections.
 */
#include "TrickleHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Codec.h"
#include "EncHash.h"

TTrickleHttpServer::TTrickleHttpServer(TTrickleOptions aOptions) : FOptions(aOptions) {
  if (pipe(FStop) != 0) throw std::runtime_error("pipe");
  FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed address carries port 0, so the system picks a free port; getsockname writes that
  // port back into address.
  if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(FListen, 8) != 0 || getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  FPort = ntohs(address.sin_port);
  // The thread starts last, so FListen, FStop and FPort are all set before Serve reads them.
  FThread = std::thread([this] { Serve(); });
}

TTrickleHttpServer::~TTrickleHttpServer() {
  (void)!write(FStop[1], "x", 1);
  // Joining before the descriptors are closed keeps the thread from polling a closed descriptor.
  FThread.join();
  close(FListen);
  close(FStop[0]);
  close(FStop[1]);
}

// The pattern is hashed in 64 KiB blocks, so memory stays flat for any size: for example, 100000
// bytes go in as 65536 and then 34464.
std::string TTrickleHttpServer::BodyChecksum(std::uint64_t aSize) {
  std::unique_ptr<TncEnc_hash> hash = CreateHash(haSHA256);
  hash->Start();
  std::vector<char> block(65536);
  for (std::uint64_t done = 0; done < aSize;) {
    const std::size_t n = std::size_t(std::min<std::uint64_t>(block.size(), aSize - done));
    for (std::size_t i = 0; i < n; ++i) block[i] = BodyByte(done + i);
    hash->Feed(block.data(), n);
    done += n;
  }
  TBytes digest(std::size_t(hash->HashSize() / 8));
  hash->Finish(digest.data());
  const TBytes text = Base64EncodeBytes(digest);
  return std::string(text.begin(), text.end());
}

// A time-out or a failed poll gives false.
bool TTrickleHttpServer::Stopping(std::chrono::milliseconds aTime) {
  pollfd p{FStop[0], POLLIN, 0};
  return poll(&p, 1, int(aTime.count())) > 0;
}

// Returns false when the server stops or the send fails. A peer that is gone gives an error rather
// than SIGPIPE because of MSG_NOSIGNAL.
bool TTrickleHttpServer::SendAll(int aFd, const char* aData, std::size_t aSize) {
  while (aSize > 0) {
    pollfd p[2] = {{aFd, POLLOUT, 0}, {FStop[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (p[1].revents) return false;
    const ssize_t n = send(aFd, aData, aSize, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    aData += n;
    aSize -= std::size_t(n);
  }
  return true;
}

// Connections are served strictly one at a time, so a second client waits in the backlog of 8. A
// failed accept is skipped.
void TTrickleHttpServer::Serve() {
  for (;;) {
    pollfd p[2] = {{FListen, POLLIN, 0}, {FStop[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    const int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ServeOne(fd);
    close(fd);
  }
}

// The request's content is ignored. More than 64 KiB without a blank line ends the connection
// unanswered.
void TTrickleHttpServer::ServeOne(int aFd) {
  // The request: everything up to the blank line.
  std::string request;
  char buffer[65536];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd p[2] = {{aFd, POLLIN, 0}, {FStop[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) return;
    if (p[1].revents) return;
    const ssize_t n = recv(aFd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0 || request.size() > 65536) return;
    request.append(buffer, std::size_t(n));
  }
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
  if (FOptions.AnnounceLength) head += "Content-Length: " + std::to_string(FOptions.Size) + "\r\n";
  head += "\r\n";
  if (!SendAll(aFd, head.data(), head.size())) return;
  std::uint64_t position = 0;
  // Bytes come from BodyByte at their absolute position, so the pattern continues across calls.
  auto send = [&](std::uint64_t aUntil) {
    while (position < aUntil) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(sizeof buffer, aUntil - position));
      for (std::size_t i = 0; i < n; ++i) buffer[i] = BodyByte(position + i);
      if (!SendAll(aFd, buffer, n)) return false;
      position += n;
      FSent += n;
    }
    return true;
  };
  // FastBytes defaults to the largest value, so the minimum with Size sends the whole body at
  // once. With Size 1<<20 and FastBytes 5000, only 5000 bytes are sent here.
  if (!send(std::min(FOptions.FastBytes, FOptions.Size))) return;
  while (position < FOptions.Size) {
    if (FOptions.Interval.count() == 0) {
      // Stalled: the connection stays open and silent until released.
      if (FReleased) {
        send(FOptions.Size);
        return;
      }
      // The 10 ms wake-up lets FReleased be noticed. A readable socket whose recv returns 0 or
      // less means the client closed it.
      pollfd p[2] = {{aFd, POLLIN, 0}, {FStop[0], POLLIN, 0}};
      if (poll(p, 2, 10) < 0 && errno != EINTR) return;
      if (p[1].revents) return;
      char c;
      if (p[0].revents && recv(aFd, &c, 1, MSG_DONTWAIT) <= 0) return;  // the client went away
      continue;
    }
    if (Stopping(FOptions.Interval)) return;
    // One byte per Interval, so an Interval of 50 ms gives 20 bytes a second.
    if (!send(position + 1)) return;
  }
}
