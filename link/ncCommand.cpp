/*
 * Serializes TncCommand into a little-endian byte layout bracketed by marker words, and parses it
 * back. The two handler names are converted between UTF-8 text and the ANSI code page only when
 * they contain non-ASCII bytes. TReader walks the buffer and throws "Improper message encoding" on
 * reading past the end, on a negative length, or on a bad marker. ncFrameHeader builds the frame
 * prefix: the magic word followed by the body size.
 */
#include "link/ncCommand.h"

#include <cstring>

#include "wire/CodePage.h"
#include "wire/Exception.h"

namespace {
bool IsAscii(const std::uint8_t* aData, std::size_t aLength) {
  for (std::size_t i = 0; i < aLength; ++i)
    if (aData[i] >= 0x80) return false;
  return true;
}

// Writes the low byte first: 0x01020304 becomes 04 03 02 01, and -1 becomes FF FF FF FF.
void PutInt(TBytes& aOut, std::int32_t aValue) {
  const auto v = static_cast<std::uint32_t>(aValue);
  aOut.push_back(static_cast<std::uint8_t>(v));
  aOut.push_back(static_cast<std::uint8_t>(v >> 8));
  aOut.push_back(static_cast<std::uint8_t>(v >> 16));
  aOut.push_back(static_cast<std::uint8_t>(v >> 24));
}

// Writes 01 00 01 00. Marker accepts any nonzero value in bytes 0 and 2, so reading is looser than
// writing.
void PutMarker(TBytes& aOut) { aOut.insert(aOut.end(), {0x01, 0x00, 0x01, 0x00}); }

[[noreturn]] void Improper() { throw Exception("Improper message encoding"); }

// Holds only a pointer into aBytes, so that buffer must outlive the reader.
class TReader {
 public:
  explicit TReader(const TBytes& aBytes) : FData(aBytes.data()), FLeft(aBytes.size()) {}
  // The bound is checked before advancing, and the returned pointer addresses the caller's buffer,
  // not a copy.
  const std::uint8_t* Take(std::size_t aCount) {
    if (aCount > FLeft) Improper();
    const std::uint8_t* p = FData;
    FData += aCount;
    FLeft -= aCount;
    return p;
  }
  std::uint8_t Byte() { return *Take(1); }
  std::int32_t Int() {
    const std::uint8_t* p = Take(4);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
  }
  // Negative lengths are rejected here. A positive length larger than the bytes left fails in the
  // following Take.
  std::size_t Length() {
    const std::int32_t n = Int();
    if (n < 0) Improper();
    return static_cast<std::size_t>(n);
  }
  void Marker() {
    const std::uint8_t* p = Take(4);
    if (p[0] == 0 || p[1] != 0 || p[2] == 0 || p[3] != 0) Improper();
  }

 private:
  const std::uint8_t* FData;
  std::size_t FLeft;
};
}  // namespace

// ASCII bytes are the same in both encodings, so such text passes through unconverted.
std::string ncTextToAnsi(const std::string& aText) {
  if (IsAscii(reinterpret_cast<const std::uint8_t*>(aText.data()), aText.size())) return aText;
  return Utf8ToAnsi(aText);
}

std::string ncAnsiToText(const std::uint8_t* aData, std::size_t aLength) {
  if (IsAscii(aData, aLength)) return std::string(reinterpret_cast<const char*>(aData), aLength);
  return AnsiToUtf8(reinterpret_cast<const char*>(aData), aLength);
}

// The 31 reserved bytes are the fixed part of the layout: two 4-byte markers, the type byte, five
// 4-byte integers and two flag bytes. The field order must match FromBytes exactly.
TBytes TncCommand::ToBytes() const {
  const std::string peer = ncTextToAnsi(PeerComponentHandler);
  const std::string source = ncTextToAnsi(SourceComponentHandler);
  TBytes out;
  out.reserve(31 + Data.size() + peer.size() + source.size());
  PutMarker(out);
  out.push_back(static_cast<std::uint8_t>(CommandType));
  PutInt(out, UniqueID);
  PutInt(out, Cmd);
  PutInt(out, static_cast<std::int32_t>(Data.size()));
  out.insert(out.end(), Data.begin(), Data.end());
  out.push_back(RequiresResult ? 1 : 0);
  PutInt(out, static_cast<std::int32_t>(peer.size()));
  out.insert(out.end(), peer.begin(), peer.end());
  PutInt(out, static_cast<std::int32_t>(source.size()));
  out.insert(out.end(), source.begin(), source.end());
  out.push_back(ResultIsErrorString ? 1 : 0);
  PutMarker(out);
  return out;
}

// Parses into a temporary and assigns only after the closing marker checks, so a throw leaves
// *this unchanged. Bytes after the closing marker are not examined.
void TncCommand::FromBytes(const TBytes& aBytes) {
  TReader r(aBytes);
  TncCommand c;
  r.Marker();
  c.CommandType = static_cast<TncCommandType>(r.Byte());
  c.UniqueID = r.Int();
  c.Cmd = r.Int();
  std::size_t n = r.Length();
  const std::uint8_t* p = r.Take(n);
  c.Data.assign(p, p + n);
  c.RequiresResult = r.Byte() != 0;
  n = r.Length();
  p = r.Take(n);
  c.PeerComponentHandler = ncAnsiToText(p, n);
  n = r.Length();
  p = r.Take(n);
  c.SourceComponentHandler = ncAnsiToText(p, n);
  c.ResultIsErrorString = r.Byte() != 0;
  r.Marker();
  *this = std::move(c);
}

// The body size is truncated to 32 bits and written low byte first, after the magic word.
std::array<std::uint8_t, cncHeaderSize> ncFrameHeader(std::size_t aBodySize) {
  const auto size = static_cast<std::uint32_t>(aBodySize);
  return {static_cast<std::uint8_t>(cncMagicHeader),
          static_cast<std::uint8_t>(cncMagicHeader >> 8),
          static_cast<std::uint8_t>(cncMagicHeader >> 16),
          static_cast<std::uint8_t>(cncMagicHeader >> 24),
          static_cast<std::uint8_t>(size),
          static_cast<std::uint8_t>(size >> 8),
          static_cast<std::uint8_t>(size >> 16),
          static_cast<std::uint8_t>(size >> 24)};
}
