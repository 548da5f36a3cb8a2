/*
 * Checks CompressBytes and DecompressBytes against zlib itself. The tests cover the header each
 * compression level writes, byte-for-byte equality with zlib's one-shot compress2 at the matching
 * level, round trips across many sizes, empty input, and the refusal of anything but one complete
 * zlib stream. Failures are observed through TDebugCapture, which collects the debug lines the
 * codec writes; each bad input must give an empty result and exactly one line.
 * DeflateWithWindowBits produces streams in zlib's other containers, so the tests can show that
 * only the zlib container is accepted.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "Codec.h"
#include "CodecTestSupport.h"

namespace {

// Deflates with zlib directly in another container: 31 = gzip, -15 = raw deflate.
TBytes DeflateWithWindowBits(const TBytes& aData, int aWindowBits) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, aWindowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound plus some slack lets a single deflate call with Z_FINISH finish the stream. The
  // buffer is then trimmed to total_out.
  TBytes out(deflateBound(&s, aData.size()) + 32);
  s.next_in = const_cast<Bytef*>(aData.data());
  s.avail_in = static_cast<uInt>(aData.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

}  // namespace

TEST(CompressBytes, WritesAZlibHeaderThatNamesEachLevel) {
  const struct {
    TZCompressionLevel Level;
    std::uint8_t Flags;
  } cases[] = {{zcNone, 0x01}, {zcFastest, 0x01}, {zcDefault, 0x9C}, {zcMax, 0xDA}};
  for (const auto& c : cases) {
    const TBytes stream = CompressBytes(Payload(300), c.Level);
    ASSERT_GE(stream.size(), 6u);
    EXPECT_EQ(stream[0], 0x78) << int(c.Level);
    EXPECT_EQ(stream[1], c.Flags) << int(c.Level);
  }
}

TEST(CompressBytes, ProducesExactlyWhatOneShotZlibProducesAtThatLevel) {
  // Peers inflate whatever we send, but equal settings must give equal bytes.
  const TBytes data = Payload(5000);
  const struct {
    TZCompressionLevel Level;
    int Zlib;
  } cases[] = {{zcNone, 0}, {zcFastest, 1}, {zcDefault, Z_DEFAULT_COMPRESSION}, {zcMax, 9}};
  for (int round = 0; round < 2; ++round)  // the second round runs on reused streams
    for (const auto& c : cases) {
      TBytes expected(compressBound(data.size()));
      uLongf length = expected.size();
      // compressBound sizes the buffer for the worst case, and the buffer is then cut to the
      // length compress2 reports.
      ASSERT_EQ(compress2(expected.data(), &length, data.data(), data.size(), c.Zlib), Z_OK);
      expected.resize(length);
      EXPECT_EQ(CompressBytes(data, c.Level), expected) << int(c.Level);
    }
}

TEST(CompressBytes, RoundTripsThroughDecompressBytesAtEveryLevelAndSize) {
  for (TZCompressionLevel level : {zcNone, zcFastest, zcDefault, zcMax})
    for (std::size_t size : {1u, 2u, 200u, 4096u, 70000u, (1u << 20) + 5u}) {
      const TBytes data = Payload(size, static_cast<unsigned>(size));
      EXPECT_EQ(DecompressBytes(CompressBytes(data, level)), data) << int(level) << " " << size;
    }
}

TEST(CompressBytes, TurnsAnEmptyPayloadIntoNothingAndBack) {
  TDebugCapture debug;
  // Every level turns empty input into empty output rather than a header-only stream, and writes
  // no debug line.
  for (TZCompressionLevel level : {zcNone, zcFastest, zcDefault, zcMax}) EXPECT_TRUE(CompressBytes({}, level).empty());
  EXPECT_TRUE(DecompressBytes({}).empty());
  EXPECT_TRUE(debug.Lines().empty());
}

TEST(DecompressBytes, RejectsEverythingButOneCompleteZlibStreamWithOneDebugLine) {
  const TBytes data = Payload(3000);
  const TBytes good = CompressBytes(data, zcFastest);
  ASSERT_GT(good.size(), 6u);
  // Flip one bit of the Adler-32 trailer, and one of the header check.
  TBytes badChecksum(good.begin(), good.end() - 1);
  badChecksum.push_back(good.back() ^ 0x01);
  // badHeader keeps the first byte, flips the lowest bit of the second, and keeps the rest of the
  // stream unchanged.
  TBytes badHeader = {good[0], static_cast<std::uint8_t>(good[1] ^ 0x01)};
  badHeader.insert(badHeader.end(), good.begin() + 2, good.end());
  const struct {
    const char* Name;
    TBytes Stream;
  } cases[] = {
      {"gzip member", DeflateWithWindowBits(data, 31)},
      {"raw deflate", DeflateWithWindowBits(data, -15)},
      {"truncated", TBytes(good.begin(), good.end() - 5)},
      {"header only", TBytes(good.begin(), good.begin() + 2)},
      {"bad Adler-32", badChecksum},
      {"bad header check", badHeader},
      {"not compressed at all", Text("hello, world")},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case holds every case to exactly one line of its own.
    TDebugCapture debug;
    EXPECT_TRUE(DecompressBytes(c.Stream).empty()) << c.Name;
    ASSERT_EQ(debug.Lines().size(), 1u) << c.Name;
    EXPECT_EQ(debug.Lines()[0].rfind("Decompression Failed: ", 0), 0u) << c.Name;
    // The line must carry text after the prefix, not the prefix alone.
    EXPECT_GT(debug.Lines()[0].size(), std::string("Decompression Failed: ").size()) << c.Name;
  }
  // The failures leave nothing behind: the next good stream inflates.
  EXPECT_EQ(DecompressBytes(good), data);
}

TEST(DecompressBytes, StopsAStreamThatInflatesPastTheLimit) {
  const TBytes zeros(100000, 0);  // compresses to about a hundred bytes
  const TBytes stream = CompressBytes(zeros, zcMax);
  {
    TDebugCapture debug;
    // The second argument caps the inflated size. An output exactly at the cap passes, while a cap
    // one byte smaller gives an empty result and one debug line.
    EXPECT_EQ(DecompressBytes(stream, zeros.size()), zeros);  // exactly at the limit is fine
    EXPECT_TRUE(debug.Lines().empty());
  }
  TDebugCapture debug;
  EXPECT_TRUE(DecompressBytes(stream, zeros.size() - 1).empty());
  ASSERT_EQ(debug.Lines().size(), 1u);
  EXPECT_EQ(debug.Lines()[0].rfind("Decompression Failed: ", 0), 0u);
}
