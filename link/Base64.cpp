/*
 * Converts bytes to and from Base64 text held in TBytes. Base64Encode packs each three bytes into
 * a 24-bit value and writes four 6-bit alphabet characters, padding a short tail with '=';
 * Base64Decode maps characters back through cDecode, built at compile time from the same alphabet.
 */
#include "link/Base64.h"

#include <array>

namespace {

constexpr char cAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes outside the alphabet, '=' included, keep the zero the table starts with.
constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (int i = 0; i < 64; ++i) table[static_cast<std::uint8_t>(cAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}
constexpr auto cDecode = MakeDecodeTable();

}  // namespace

TBytes Base64Encode(const TBytes& aData) {
  const std::size_t n = aData.size();
  // Four characters per started group of three: 4 bytes give 4 * (6 / 3) = 8.
  TBytes text(4 * ((n + 2) / 3));
  std::size_t o = 0, i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = aData[i] << 16 | aData[i + 1] << 8 | aData[i + 2];
    text[o++] = cAlphabet[v >> 18];
    text[o++] = cAlphabet[v >> 12 & 63];
    text[o++] = cAlphabet[v >> 6 & 63];
    text[o++] = cAlphabet[v & 63];
  }
  if (i < n) {
    const bool two = i + 1 < n;
    const std::uint32_t v = aData[i] << 16 | (two ? aData[i + 1] << 8 : 0);
    text[o++] = cAlphabet[v >> 18];
    text[o++] = cAlphabet[v >> 12 & 63];
    text[o++] = two ? cAlphabet[v >> 6 & 63] : '=';
    text[o++] = '=';
  }
  return text;
}

TBytes Base64Decode(const TBytes& aText) {
  const std::size_t groups = aText.size() / 4;
  TBytes data;
  data.reserve(groups * 3);
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint8_t* c = aText.data() + 4 * g;
    const std::uint32_t v = cDecode[c[0]] << 18 | cDecode[c[1]] << 12 | cDecode[c[2]] << 6 | cDecode[c[3]];
    data.push_back(static_cast<std::uint8_t>(v >> 16));
    // A '=' in the third place leaves one byte, in the fourth two; the padding's zero bits fall
    // only into dropped bytes.
    if (c[2] == '=') continue;  // one byte
    data.push_back(static_cast<std::uint8_t>(v >> 8));
    if (c[3] == '=') continue;  // two bytes
    data.push_back(static_cast<std::uint8_t>(v));
  }
  return data;
}
