/*
 * Builds the SOCKS5 messages a client sends: a greeting that offers only the no-authentication
 * method, and CONNECT requests naming the target by host name or by IPv4 address. It also judges
 * the two fixed-size replies. A reply collects bytes through Feed until its length is reached and
 * is judged once at that point, and ErrorText reports the outcome.
 */
#include "link/ncSocks5.h"

#include <algorithm>

#include "wire/Exception.h"

namespace {
// The port goes big-endian, so 16233 (0x3F69) appends 0x3F and then 0x69.
void AppendPort(TBytes& aRequest, int aPort) {
  aRequest.push_back(static_cast<std::uint8_t>((aPort >> 8) & 0xFF));
  aRequest.push_back(static_cast<std::uint8_t>(aPort & 0xFF));
}

const char* const cShortTexts[] = {"Cant connect to proxy (0)", "Proxy cant resolme server name (0)"};
}  // namespace

TBytes TncSocks5::Greeting() { return {0x05, 0x01, 0x00}; }

bool TncSocks5::CanCarryHost(const std::string& aHost) {
  return aHost.size() <= 255 &&
         std::all_of(aHost.begin(), aHost.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

TBytes TncSocks5::ConnectByName(const std::string& aHost, int aPort) {
  if (!CanCarryHost(aHost))
    throw Exception("Cannot connect through the proxy: the host name must be at most 255 ASCII characters");
  TBytes request;
  request.reserve(aHost.size() + 7);
  // Five header bytes, the name and two port bytes make up the reserved size, so "abc" gives 10
  // bytes. The length byte cannot wrap because CanCarryHost caps the name at 255.
  request.insert(request.end(), {0x05, 0x01, 0x00, 0x03, static_cast<std::uint8_t>(aHost.size())});
  request.insert(request.end(), aHost.begin(), aHost.end());
  AppendPort(request, aPort);
  return request;
}

TBytes TncSocks5::ConnectByIPv4(const std::array<std::uint8_t, 4>& aAddress, int aPort) {
  TBytes request = {0x05, 0x01, 0x00, 0x01};
  request.insert(request.end(), aAddress.begin(), aAddress.end());
  AppendPort(request, aPort);
  return request;
}

TncSocks5Reply::TncSocks5Reply(TKind aKind) : FKind(aKind) {}

std::size_t TncSocks5Reply::BytesNeeded() const {
  if (FState != rsNeedMore) return 0;
  // A method choice is 2 bytes and a connect reply is read as 10, which only fits an IPv4 bound
  // address. A connect reply fed 4 bytes still needs 6.
  return (FKind == rkMethodChoice ? 2 : 10) - FCount;
}

std::size_t TncSocks5Reply::Feed(const std::uint8_t* aBuf, std::size_t aCount) {
  // Bytes beyond the reply are not taken, and the return value tells the caller how many were
  // consumed.
  const std::size_t n = std::min(aCount, BytesNeeded());
  std::copy(aBuf, aBuf + n, FBytes.begin() + static_cast<std::ptrdiff_t>(FCount));
  FCount += n;
  if (FState == rsNeedMore && BytesNeeded() == 0) Judge();
  return n;
}

void TncSocks5Reply::Judge() {
  // The version byte, the reserved byte and the bound address and port are not examined.
  if (FKind == rkMethodChoice) {
    if (FBytes[1] != 0x00) FError = "Cant connect to proxy (1)";
  } else if (FBytes[1] != 0x00) {
    FError = "Proxy cant resolme server name (1)";
  } else if (FBytes[3] != 0x01) {
    FError = "Proxy cant resolme server name (2)";
  }
  FState = FError.empty() ? rsOk : rsError;
}

std::string TncSocks5Reply::ErrorText() const {
  if (FState == rsNeedMore) return cShortTexts[FKind];
  return FError;
}
