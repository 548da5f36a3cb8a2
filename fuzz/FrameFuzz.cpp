// Arbitrary bytes into the frame receiver of the link, fed whole and in pieces
// whose sizes the data chooses. Reassembly must never read out of bounds, never
// hold more than the limit, and give the same messages however the reads split.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "ncFrameReceiver.h"

namespace {
constexpr std::int32_t cLimit = 4096;

TncFrameReceiver::TFeedResult FeedAll(const std::uint8_t* aData, std::size_t aSize, std::size_t aPiece,
                                      std::deque<TBytes>& aMessages) {
  TncFrameReceiver receiver(cLimit);
  for (std::size_t at = 0; at < aSize; at += aPiece) {
    const std::size_t n = aSize - at < aPiece ? aSize - at : aPiece;
    if (receiver.Feed(aData + at, n, aMessages) == TncFrameReceiver::frBadHeader) return TncFrameReceiver::frBadHeader;
    if (receiver.BytesToEndOfMessage() > receiver.MessageSize() || receiver.MessageSize() > cLimit) std::abort();
  }
  return TncFrameReceiver::frOk;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  if (aSize < 1) return 0;
  const std::size_t piece = 1 + aData[0] % 16;  // the first byte chooses the read size
  ++aData;
  --aSize;
  std::deque<TBytes> whole, split;
  const auto a = FeedAll(aData, aSize, aSize ? aSize : 1, whole);
  const auto b = FeedAll(aData, aSize, piece, split);
  if (a != b || whole != split) std::abort();
  std::size_t bodies = 0;
  for (const TBytes& m : whole) {
    if (m.empty() || m.size() > static_cast<std::size_t>(cLimit)) std::abort();
    bodies += m.size() + 8;
  }
  if (bodies > aSize) std::abort();  // every body came with its header out of the data
  return 0;
}
