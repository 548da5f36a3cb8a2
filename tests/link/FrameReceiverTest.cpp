// Frame reassembly fed with byte vectors, as the reads of a socket would deliver them.
#include <gtest/gtest.h>

#include <climits>
#include <deque>

#include "ncFrameReceiver.h"

namespace {
// Builds the 8-byte frame header: the bytes FF FF FF 3F, then the size as four little-endian
// bytes. The cast to uint32 keeps the bit pattern, so -1 comes out as FF FF FF FF and INT_MIN as
// 00 00 00 80.
TBytes Header(std::int32_t aSize) {
  const auto size = static_cast<std::uint32_t>(aSize);
  return {0xFF,
          0xFF,
          0xFF,
          0x3F,
          static_cast<std::uint8_t>(size),
          static_cast<std::uint8_t>(size >> 8),
          static_cast<std::uint8_t>(size >> 16),
          static_cast<std::uint8_t>(size >> 24)};
}

// A header announcing the body's length, followed by the body; cBodyA gives 8 + 5 = 13 bytes.
TBytes Frame(const TBytes& aBody) {
  TBytes frame = Header(static_cast<std::int32_t>(aBody.size()));
  frame.insert(frame.end(), aBody.begin(), aBody.end());
  return frame;
}

TBytes Join(std::initializer_list<TBytes> aParts) {
  TBytes all;
  for (const TBytes& p : aParts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const TBytes cBodyA = {0x01, 0x02, 0x03, 0x04, 0x05};
const TBytes cBodyB = {0xFF, 0xFF, 0x3F};  // looks like the start of a header, is a body

// Every pair of cut points i <= j, with empty first or last reads included, feeds the same bytes
// in three reads. The stream is 3 + 13 + 8 + 11 = 35 bytes, so 36 * 37 / 2 = 666 fresh receivers
// run. The expected list leaves out the stray bytes and the empty frame: a zero-length body
// delivers nothing.
TEST(FrameReceiver, EveryCutOfAStreamIntoThreeReadsGivesTheSameMessages) {
  // Stray bytes (one of them starting a false magic), a frame, an empty frame, a frame.
  const TBytes stream = Join({{0x00, 0xFF, 0xFF}, Frame(cBodyA), Frame({}), Frame(cBodyB)});
  const std::deque<TBytes> expected = {cBodyA, cBodyB};
  for (std::size_t i = 0; i <= stream.size(); ++i) {
    for (std::size_t j = i; j <= stream.size(); ++j) {
      TncFrameReceiver receiver(1000);
      std::deque<TBytes> messages;
      ASSERT_EQ(TncFrameReceiver::frOk, receiver.Feed(stream.data(), i, messages));
      ASSERT_EQ(TncFrameReceiver::frOk, receiver.Feed(stream.data() + i, j - i, messages));
      ASSERT_EQ(TncFrameReceiver::frOk, receiver.Feed(stream.data() + j, stream.size() - j, messages));
      ASSERT_EQ(expected, messages) << "cuts at " << i << " and " << j;
      EXPECT_FALSE(receiver.InMessage());
    }
  }
}

TEST(FrameReceiver, ReportsTheMessageInProgress) {
  TncFrameReceiver receiver(1000);
  std::deque<TBytes> messages;
  const TBytes frame = Frame(cBodyA);
  // Seven bytes, one short of the header, so no size is known yet.
  receiver.Feed(frame.data(), 7, messages);  // the header is not complete yet
  EXPECT_FALSE(receiver.InMessage());
  receiver.Feed(frame.data() + 7, 3, messages);  // header and 2 body bytes
  EXPECT_TRUE(receiver.InMessage());
  // MessageSize is the announced body length. BytesToEndOfMessage counts down from it: 5 - 2 = 3.
  EXPECT_EQ(5, receiver.MessageSize());
  EXPECT_EQ(3, receiver.BytesToEndOfMessage());
  // Bytes 10 to 12 complete the 13-byte frame.
  receiver.Feed(frame.data() + 10, 3, messages);
  EXPECT_FALSE(receiver.InMessage());
  EXPECT_EQ(5, receiver.MessageSize());  // stays until the next header
  EXPECT_EQ(0, receiver.BytesToEndOfMessage());
  EXPECT_EQ(std::deque<TBytes>{cBodyA}, messages);
}

TEST(FrameReceiver, AZeroLengthBodyYieldsNoMessageAndTheNextFrameIsRead) {
  TncFrameReceiver receiver(1000);
  std::deque<TBytes> messages;
  const TBytes stream = Join({Frame({}), Frame({}), Frame(cBodyB)});
  // Sixteen bytes are exactly the two empty frames. The receiver must end between frames, so the
  // third frame, fed later, still parses.
  ASSERT_EQ(TncFrameReceiver::frOk, receiver.Feed(stream.data(), 16, messages));
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(receiver.InMessage());
  ASSERT_EQ(TncFrameReceiver::frOk, receiver.Feed(stream.data() + 16, stream.size() - 16, messages));
  EXPECT_EQ(std::deque<TBytes>{cBodyB}, messages);
}

TEST(FrameReceiver, ANegativeOrOverLimitSizeStopsTheFeedAfterTheMessagesBeforeIt) {
  struct TCase {
    std::int32_t Size;
    const char* Text;
  };
  // Two negative sizes and two above the limit, with each size written as the signed decimal the
  // error text must contain.
  const TCase cases[] = {{-1, "-1"}, {INT_MIN, "-2147483648"}, {1001, "1001"}, {INT_MAX, "2147483647"}};
  for (const TCase& c : cases) {
    TncFrameReceiver receiver(1000);
    std::deque<TBytes> messages;
    // Whatever follows the bad header is not read as a frame.
    const TBytes stream = Join({Frame(cBodyA), Header(c.Size), Frame(cBodyB)});
    // The whole call reports frBadHeader even though a good frame came first in the same buffer.
    // That frame's body is still delivered, and cBodyB after the bad header is not.
    EXPECT_EQ(TncFrameReceiver::frBadHeader, receiver.Feed(stream.data(), stream.size(), messages)) << c.Size;
    EXPECT_EQ(std::deque<TBytes>{cBodyA}, messages) << c.Size;
    EXPECT_FALSE(receiver.InMessage());
    EXPECT_NE(std::string::npos, receiver.LastError().find(std::string("announces ") + c.Text + " bytes (limit 1000)"))
        << receiver.LastError();
  }
}

// The limit is inclusive: a 5-byte body passes a limit of 5. After the limit is lowered to 4, the
// same frame is refused and adds nothing to messages.
TEST(FrameReceiver, TheLimitItselfIsAcceptedAndCanBeChanged) {
  TncFrameReceiver receiver(5);
  std::deque<TBytes> messages;
  TBytes stream = Frame(cBodyA);
  EXPECT_EQ(TncFrameReceiver::frOk, receiver.Feed(stream.data(), stream.size(), messages));
  EXPECT_EQ(1u, messages.size());
  receiver.SetMaxMessageSize(4);
  EXPECT_EQ(TncFrameReceiver::frBadHeader, receiver.Feed(stream.data(), stream.size(), messages));
  EXPECT_EQ(1u, messages.size());
}

// Ten bytes leave a message half received, and four bytes leave a header half read. Only cBodyB
// arrives, so neither partial state survives Reset.
TEST(FrameReceiver, ResetForgetsAHalfReceivedMessageAndAHalfHeader) {
  TncFrameReceiver receiver(1000);
  std::deque<TBytes> messages;
  const TBytes frame = Frame(cBodyA);
  receiver.Feed(frame.data(), 10, messages);
  receiver.Reset();
  EXPECT_FALSE(receiver.InMessage());
  receiver.Feed(frame.data(), 4, messages);  // half a header
  receiver.Reset();
  const TBytes next = Frame(cBodyB);
  receiver.Feed(next.data(), next.size(), messages);
  EXPECT_EQ(std::deque<TBytes>{cBodyB}, messages);
}
}  // namespace
