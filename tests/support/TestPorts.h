#pragma once
// Loopback ports for tests. Our own listeners bind port 0 and report the port they got; these
// helpers are for the rest: a port that refuses connections, and a free port for a program that
// cannot bind port 0 and report it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// A port on 127.0.0.1 bound for as long as this object lives and never listened on: every
// connect to it is refused, and nobody else can take the port meanwhile.
class TRefusedPort {
 public:
  TRefusedPort() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot hold a loopback port");
    FPort = ntohs(address.sin_port);
  }
  ~TRefusedPort() { ::close(FSocket); }
  TRefusedPort(const TRefusedPort&) = delete;
  TRefusedPort& operator=(const TRefusedPort&) = delete;
  int Port() const { return FPort; }

 private:
  int FSocket = -1;
  int FPort = 0;
};

// A port on 127.0.0.1 that was free a moment ago. Somebody else may take it before the program
// it is meant for binds it: use it only through StartOnFreePort, which then tries another.
inline int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (fd >= 0) ::close(fd);
  if (!ok) throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

// How starting a program on a port went.
enum TPortStart { psStarted, psPortInUse, psFailed };

// For a program that cannot bind port 0 and report the port: runs aStart(port) on a free port
// and, while it answers psPortInUse (the program found the port taken: EADDRINUSE), on another
// one. The port the program runs on; 0 when it failed otherwise or every try found the port taken.
template <class TStart>
int StartOnFreePort(TStart aStart, int aTries = 10) {
  for (int i = 0; i < aTries; ++i) {
    const int port = FreePort();
    switch (aStart(port)) {
      case psStarted:
        return port;
      case psFailed:
        return 0;
      case psPortInUse:
        break;
    }
  }
  return 0;
}
