#include "ncFrameReceiver.h"

#include <algorithm>
#include <cstring>

#include "ncCommand.h"

namespace {
std::int32_t ReadLE32(const std::uint8_t* aBytes) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(aBytes[0]) | (static_cast<std::uint32_t>(aBytes[1]) << 8) |
      (static_cast<std::uint32_t>(aBytes[2]) << 16) | (static_cast<std::uint32_t>(aBytes[3]) << 24));
}
// Memory is reserved as the body arrives, never up front for what a header announces.
constexpr std::size_t cReserveStep = 64 * 1024;
}  // namespace

TncFrameReceiver::TncFrameReceiver(std::int32_t aMaxMessageSize) : FMaxMessageSize(aMaxMessageSize) {}

void TncFrameReceiver::SetMaxMessageSize(std::int32_t aValue) { FMaxMessageSize = aValue; }

TncFrameReceiver::TFeedResult TncFrameReceiver::Feed(const std::uint8_t* aBuf, std::size_t aCount,
                                                     std::deque<TBytes>& aMessages) {
  std::size_t position = 0;
  while (position < aCount) {
    if (FBytesToEnd > 0) {
      const std::size_t n = std::min(static_cast<std::size_t>(FBytesToEnd), aCount - position);
      if (FMessage.capacity() < FMessage.size() + n)
        FMessage.reserve(std::min<std::size_t>(static_cast<std::size_t>(FMessageSize),
                                               std::max(FMessage.size() + n, FMessage.size() + cReserveStep)));
      FMessage.insert(FMessage.end(), aBuf + position, aBuf + position + n);
      position += n;
      FBytesToEnd -= static_cast<std::int32_t>(n);
      if (FBytesToEnd == 0) {
        aMessages.push_back(std::move(FMessage));
        FMessage = TBytes();
        FMessageSize = 0;
      }
      continue;
    }
    FHeader[FHeaderCount++] = aBuf[position++];
    if (FHeaderCount < 8) continue;
    if (static_cast<std::uint32_t>(ReadLE32(FHeader)) != cncMagicHeader) {
      // Not a header: slide by one byte and look again.
      std::memmove(FHeader, FHeader + 1, 7);
      FHeaderCount = 7;
      continue;
    }
    FHeaderCount = 0;
    const std::int32_t size = ReadLE32(FHeader + 4);
    if (size < 0 || size > FMaxMessageSize) {
      FLastError =
          "a frame header announces " + std::to_string(size) + " bytes (limit " + std::to_string(FMaxMessageSize) + ")";
      FMessage = TBytes();
      FMessageSize = 0;
      FBytesToEnd = 0;
      return frBadHeader;
    }
    FMessageSize = size;
    FBytesToEnd = size;  // an empty body is no message
  }
  return frOk;
}

bool TncFrameReceiver::InMessage() const { return FBytesToEnd > 0; }
std::int32_t TncFrameReceiver::MessageSize() const { return FMessageSize; }
std::int32_t TncFrameReceiver::BytesToEndOfMessage() const { return FBytesToEnd; }
std::string TncFrameReceiver::LastError() const { return FLastError; }

void TncFrameReceiver::Reset() {
  FHeaderCount = 0;
  FMessageSize = 0;
  FBytesToEnd = 0;
  FMessage = TBytes();
  FLastError.clear();
}
