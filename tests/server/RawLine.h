// Helpers of the tests that drive the real shop-server over raw sockets: a peer that writes
// whatever it likes, frames as the consoles send them, and a cashier that books deposits.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <random>
#include <string>

#include "CodePage.h"
#include "Commands.h"
#include "ServerProcess.h"
#include "TestWait.h"
#include "TransactionRequest.h"
#include "ncFrameReceiver.h"
#include "ncSources.h"
#include "server/net/ServerFrameCodec.h"
#include "server/store/ServerStore.h"

namespace rawline {
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A peer that writes whatever it likes and reads only when asked to.
class TRawLine {
 public:
  // aReceiveBuffer > 0 shrinks the socket's receive buffer (a peer that cannot keep up);
  // aFrom: the loopback address the line comes from (127.0.0.2 ... are other peers).
  explicit TRawLine(int aPort, int aReceiveBuffer = 0, const char* aFrom = nullptr) {
    FHandle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (aReceiveBuffer > 0) ::setsockopt(FHandle, SOL_SOCKET, SO_RCVBUF, &aReceiveBuffer, sizeof aReceiveBuffer);
    if (aFrom) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, aFrom, &local.sin_addr);
      ::bind(FHandle, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    timeval timeout{0, 200000};  // a send the server does not take returns, so a writer can stop
    ::setsockopt(FHandle, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(aPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FConnected = ::connect(FHandle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  // This end's port.
  int LocalPort() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    return ::getsockname(FHandle, reinterpret_cast<sockaddr*>(&local), &size) == 0 ? ntohs(local.sin_port) : 0;
  }
  ~TRawLine() { ::close(FHandle); }
  bool Connected() const { return FConnected; }

  // Sends all of aBytes unless the server stops taking them; false then (or when the line is gone).
  bool Send(const TBytes& aBytes) {
    std::size_t sent = 0;
    while (sent < aBytes.size()) {
      const ssize_t n = ::send(FHandle, aBytes.data() + sent, aBytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The body of the next whole frame within aTimeout; empty when none came.
  TBytes ReadFrame(std::chrono::milliseconds aTimeout) {
    const auto end = TClock::now() + aTimeout;
    std::vector<std::uint8_t> buf(65536);
    while (FFrames.empty() && TClock::now() < end) {
      pollfd p{FHandle, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(FHandle, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      FReceiver.Feed(buf.data(), static_cast<std::size_t>(n), FFrames);
    }
    if (FFrames.empty()) return {};
    TBytes body = std::move(FFrames.front());
    FFrames.pop_front();
    return body;
  }

  // Reads and discards until the server closes the line; false when it is still open after aTimeout.
  bool WaitClosed(std::chrono::milliseconds aTimeout) {
    const auto end = TClock::now() + aTimeout;
    std::vector<std::uint8_t> buf(65536);
    while (TClock::now() < end) {
      pollfd p{FHandle, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(FHandle, buf.data(), buf.size(), 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  int FHandle = -1;
  bool FConnected = false;
  TncFrameReceiver FReceiver{cncDefaultMaxMessageSize};
  std::deque<TBytes> FFrames;
};

// A frame as the consoles send it.
inline TBytes Frame(std::int32_t aCmd, const TBytes& aData, const std::string& aHandlerName = std::string()) {
  static const TServerFrameCodec codec(Utf8ToAnsi(TServerProcess::Key()), SIZE_MAX);
  TncCommand c;
  c.Cmd = aCmd;
  c.Data = aData;
  c.RequiresResult = true;
  c.PeerComponentHandler = aHandlerName;
  c.SourceComponentHandler = "ncClient";
  return codec.Encode(c);
}

inline TncCommand Decoded(const TBytes& aBody) {
  static const TServerFrameCodec codec(Utf8ToAnsi(TServerProcess::Key()), SIZE_MAX);
  return codec.Decode(aBody);
}

// The next answer on aLine within aTimeout (pushes on the way are skipped); CommandType is not
// ctResponse when none came.
inline TncCommand ReadAnswer(TRawLine& aLine, std::chrono::milliseconds aTimeout = 10s) {
  const auto end = TClock::now() + aTimeout;
  while (TClock::now() < end) {
    const TBytes body = aLine.ReadFrame(std::chrono::duration_cast<std::chrono::milliseconds>(end - TClock::now()));
    if (body.empty()) break;
    TncCommand c = Decoded(body);
    if (c.CommandType == ctResponse) return c;
  }
  return {};
}

inline TBytes SignIn(const std::string& aLogin, const std::string& aPassword) {
  return TSerializer::ToBytes(TAccount{aLogin, PasswordDigest(aPassword)});
}

inline TBytes Header(std::uint32_t aSize) {
  return {0xFF,
          0xFF,
          0xFF,
          0x3F,
          static_cast<std::uint8_t>(aSize),
          static_cast<std::uint8_t>(aSize >> 8),
          static_cast<std::uint8_t>(aSize >> 16),
          static_cast<std::uint8_t>(aSize >> 24)};
}

// Waits for aText in the server's log.
inline bool WaitLog(TServerProcess& aServer, const std::string& aText, std::chrono::milliseconds aTimeout = 30s) {
  return WaitUntil([&] { return aServer.Log().find(aText) != std::string::npos; }, aTimeout);
}

// A cashier console that books a deposit and must get its answer while something else goes on.
class TDepositor {
 public:
  explicit TDepositor(int aPort) : FConsole(aPort) {
    FToken = FConsole.Login("cashier", "cashier1");
    FPlayer = FConsole.Call<TAdminPlayersInfos>(cmdGetPlayersInfo, TConnectionSecurity{FToken}).Items.at(0).PlayerID;
  }
  // Seconds a deposit took to be answered.
  double Deposit() {
    const auto start = TClock::now();
    const auto r = FConsole.Call<TBaseResponse>(cmdDeposit, Transaction(FToken, FPlayer, 1));
    EXPECT_EQ(r.iResponse, cResponseOk);
    return std::chrono::duration<double>(TClock::now() - start).count();
  }

 private:
  TTestConsole FConsole;
  std::string FToken;
  std::int32_t FPlayer = 0;
};

inline TBytes Incompressible(std::size_t aSize) {
  std::mt19937 random(7);
  TBytes text(aSize);
  for (auto& c : text) c = static_cast<std::uint8_t>('a' + random() % 26);
  return text;
}
// A console over a raw line: a request, then its answer (pushes on the way are skipped).
class TRawConsole {
 public:
  TRawConsole(int aPort, const char* aFrom, const TBytes& aFrontHeader = {}) : FLine(aPort, 0, aFrom) {
    if (!aFrontHeader.empty()) FLine.Send(aFrontHeader);
  }
  // The answer; CommandType is not ctResponse when none came within aTimeout.
  TncCommand Call(std::int32_t aCmd, const TBytes& aData, std::chrono::milliseconds aTimeout = 20s) {
    if (!FLine.Send(Frame(aCmd, aData))) return {};
    return ReadAnswer(FLine, aTimeout);
  }
  std::string Login(const std::string& aLogin, const std::string& aPassword) {
    const TncCommand c = Call(cmdLogin, SignIn(aLogin, aPassword));
    if (c.CommandType != ctResponse || c.ResultIsErrorString) return {};
    return TSerializer::FromBytes<TConnectionSecurity>(c.Data).sSecurityToken;
  }
  TRawLine& Line() { return FLine; }

 private:
  TRawLine FLine;
};

}  // namespace rawline
using namespace rawline;
