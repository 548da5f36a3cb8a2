/*
 * Rebuilds message bodies from a byte stream fed in pieces of any size. Feed switches between two
 * states kept across calls: collecting the 8 header bytes, and copying the number of body bytes
 * the header announced. While collecting, it slides past any bytes that do not start with the
 * magic number. Each finished body goes onto the caller's queue. A negative or over-limit size
 * stops the feed with frBadHeader and clears the state.
 */
#include "link/ncFrameReceiver.h"

#include <algorithm>

#include "link/ncCommand.h"

namespace {
// A body is reserved up to this much ahead; a larger one grows as its bytes arrive.
constexpr std::size_t cReserveAhead = 1048576;

std::int32_t ReadLE32(const std::uint8_t* aBytes) {
  // Little-endian: the bytes FF FF FF 3F read as 0x3FFFFFFF, the magic number.
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(aBytes[0]) | (static_cast<std::uint32_t>(aBytes[1]) << 8) |
      (static_cast<std::uint32_t>(aBytes[2]) << 16) | (static_cast<std::uint32_t>(aBytes[3]) << 24));
}
}  // namespace

TncFrameReceiver::TncFrameReceiver(std::int32_t aMaxMessageSize) : FMaxMessageSize(aMaxMessageSize) {}

void TncFrameReceiver::SetMaxMessageSize(std::int32_t aValue) { FMaxMessageSize = aValue; }

bool TncFrameReceiver::InMessage() const { return FBytesToEndOfMessage > 0; }

std::int32_t TncFrameReceiver::MessageSize() const { return FMessageSize; }

std::int32_t TncFrameReceiver::BytesToEndOfMessage() const { return FBytesToEndOfMessage; }

std::string TncFrameReceiver::LastError() const { return FLastError; }

void TncFrameReceiver::Reset() {
  FMessageData = TBytes();
  FHeaderCount = 0;
  FBytesToEndOfMessage = 0;
  FMessageSize = 0;
}

TncFrameReceiver::TFeedResult TncFrameReceiver::Feed(const std::uint8_t* aBuf, std::size_t aCount,
                                                     std::deque<TBytes>& aMessages) {
  std::size_t position = 0;
  while (position < aCount) {
    if (FBytesToEndOfMessage > 0) {
      const std::size_t n = std::min(static_cast<std::size_t>(FBytesToEndOfMessage), aCount - position);
      FMessageData.insert(FMessageData.end(), aBuf + position, aBuf + position + n);
      position += n;
      FBytesToEndOfMessage -= static_cast<std::int32_t>(n);
      // Break only when input ran out, since n was capped by the bytes left: a 10-byte body fed 4
      // bytes keeps 6 to come for the next call.
      if (FBytesToEndOfMessage != 0) break;  // every byte went into the body
      aMessages.push_back(std::move(FMessageData));
      FMessageData = TBytes();
      continue;
    }
    FHeaderBytes[FHeaderCount++] = aBuf[position++];
    if (FHeaderCount < 8) continue;
    if (static_cast<std::uint32_t>(ReadLE32(FHeaderBytes)) != cncMagicHeader) {
      // not a header: the search moves on by one byte
      std::copy(FHeaderBytes + 1, FHeaderBytes + 8, FHeaderBytes);
      FHeaderCount = 7;
      continue;
    }
    const std::int32_t size = ReadLE32(FHeaderBytes + 4);
    FHeaderCount = 0;
    if (size < 0 || size > FMaxMessageSize) {
      // Neither waited for nor allocated: the stream cannot be trusted any more.
      FLastError =
          "a frame header announces " + std::to_string(size) + " bytes (limit " + std::to_string(FMaxMessageSize) + ")";
      Reset();
      return frBadHeader;
    }
    FBytesToEndOfMessage = size;
    FMessageSize = size;
    // Capped at cReserveAhead: a 5 MB announcement reserves 1 MB up front and grows as the data
    // arrives.
    FMessageData.reserve(std::min<std::size_t>(static_cast<std::size_t>(size), cReserveAhead));
  }
  return frOk;
}
