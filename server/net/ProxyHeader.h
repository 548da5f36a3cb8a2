#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The PROXY protocol version 2 header a trusted front (HAProxy's send-proxy-v2, tor's
// HiddenServiceExportCircuitID haproxy) sends before the client's bytes: who the client is.
struct TProxyHeader {
  enum TState {
    phNeedMore,  // not enough bytes yet
    phNone,      // the bytes do not start with the header's signature: the front sent none
    phBad,       // a signature, then something this server does not accept
    phDone,      // read; Size bytes belong to it, Address names the client (empty: none)
  };
  TState State = phNeedMore;
  std::size_t Size = 0;
  std::string Address;  // IPv4 dotted or IPv6 text; empty for LOCAL (the front's own check) or no address
  std::string Error;    // phBad: why
};

// The longest header accepted, address and extensions (TLVs) together.
constexpr std::size_t cMaxProxyHeader = 16 + 1024;

// Reads the header from the first aCount bytes a line received.
TProxyHeader ReadProxyHeader(const std::uint8_t* aBytes, std::size_t aCount);
