#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "wire/Bytes.h"

// The client's side of a SOCKS5 handshake (no authentication, CONNECT) as bytes:
// what goes to the proxy. Pure: no sockets.
class TncSocks5 {
 public:
  // 05 01 00: version 5, one method offered, no authentication.
  static TBytes Greeting();
  // Whether a CONNECT by name can carry aHost (at most 255 ASCII characters).
  static bool CanCarryHost(const std::string& aHost);
  // CONNECT for a host name (address type 03) and a port. A host the request cannot
  // carry raises "Cannot connect through the proxy: ...".
  static TBytes ConnectByName(const std::string& aHost, int aPort);
  // CONNECT for an IPv4 address (address type 01), its bytes in network order.
  static TBytes ConnectByIPv4(const std::array<std::uint8_t, 4>& aAddress, int aPort);
};

// Reads one reply of the proxy as its bytes arrive: the method choice answering
// the greeting (2 bytes) or the answer to CONNECT (10 bytes, an IPv4 bound address).
class TncSocks5Reply {
 public:
  enum TKind { rkMethodChoice, rkConnect };
  enum TState { rsNeedMore, rsOk, rsError };
  explicit TncSocks5Reply(TKind aKind);
  // Takes at most BytesNeeded() of the aCount bytes and returns how many it took.
  std::size_t Feed(const std::uint8_t* aBuf, std::size_t aCount);
  TState State() const { return FState; }
  // Bytes still to come (0 once the reply is judged).
  std::size_t BytesNeeded() const;
  // rsError: why the reply is refused. rsNeedMore: the text for a reply that ended short.
  std::string ErrorText() const;

 private:
  void Judge();

  TKind FKind;
  TState FState = rsNeedMore;
  std::array<std::uint8_t, 10> FBytes{};
  std::size_t FCount = 0;
  std::string FError;
};
