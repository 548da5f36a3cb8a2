/*
 * Parses a PROXY version 2 header from whatever part of the line's first bytes has arrived. It
 * checks as much of the signature as is present, then the 16-byte fixed part, then the whole
 * address block. Each check can stop with phNeedMore, so the caller calls again with more bytes.
 */
#include "server/net/ProxyHeader.h"

#include <arpa/inet.h>

#include <cstring>

namespace {
const std::uint8_t cSignature[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};

TProxyHeader Bad(const std::string& aWhy) {
  TProxyHeader h;
  h.State = TProxyHeader::phBad;
  h.Error = aWhy;
  return h;
}
}  // namespace

TProxyHeader ReadProxyHeader(const std::uint8_t* aBytes, std::size_t aCount) {
  TProxyHeader h;
  // Comparing only the bytes present lets a short read (say 5 bytes) be refused at once as phNone
  // or kept as phNeedMore.
  const std::size_t compared = std::min<std::size_t>(aCount, sizeof cSignature);
  if (std::memcmp(aBytes, cSignature, compared) != 0) {
    h.State = TProxyHeader::phNone;
    return h;
  }
  if (aCount < 16) return h;
  const std::uint8_t versionCommand = aBytes[12], family = aBytes[13];
  // A big-endian count of the bytes after the fixed 16.
  const std::size_t length = (static_cast<std::size_t>(aBytes[14]) << 8) | aBytes[15];
  if ((versionCommand >> 4) != 2) return Bad("PROXY header of version " + std::to_string(versionCommand >> 4));
  const int command = versionCommand & 0x0F;
  if (command > 1) return Bad("PROXY header with command " + std::to_string(command));
  // Checked before the block arrives, so an oversized length is refused without waiting: a length
  // of 1100 gives 1116, which is over 1040.
  if (16 + length > cMaxProxyHeader) return Bad("PROXY header of " + std::to_string(16 + length) + " bytes");
  if (aCount < 16 + length) return h;
  h.State = TProxyHeader::phDone;
  h.Size = 16 + length;
  if (command == 0) return h;  // LOCAL: the front speaks for itself
  const std::uint8_t* address = aBytes + 16;
  char text[INET6_ADDRSTRLEN] = {};
  switch (family >> 4) {
    case 1:  // IPv4: source, destination, their ports
      // 12 is two 4-byte addresses and two 2-byte ports; 36 below is 16+16+2+2. Only the first
      // (source) address is kept.
      if (length < 12) return Bad("PROXY header with a short IPv4 address block");
      inet_ntop(AF_INET, address, text, sizeof text);
      h.Address = text;
      break;
    case 2:  // IPv6
      if (length < 36) return Bad("PROXY header with a short IPv6 address block");
      inet_ntop(AF_INET6, address, text, sizeof text);
      h.Address = text;
      break;
    default:  // UNSPEC or a local socket: no client address
      break;
  }
  return h;
}
