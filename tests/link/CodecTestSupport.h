#pragma once
#include <string>
#include <vector>

#include "Bytes.h"
#include "DebugCapture.h"

// Hexadecimal text to bytes ("9f58..." -> 9F 58 ...); spaces are skipped.
inline TBytes Hex(const std::string& aHex) {
  TBytes result;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string digits;
  for (char c : aHex)
    if (c != ' ') digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    result.push_back(static_cast<std::uint8_t>(nibble(digits[i]) * 16 + nibble(digits[i + 1])));
  return result;
}

inline TBytes Text(const std::string& aText) { return TBytes(aText.begin(), aText.end()); }

// A payload with some structure, so that it compresses like a record image.
inline TBytes Payload(std::size_t aLength, unsigned aSeed = 1) {
  TBytes data(aLength);
  unsigned x = aSeed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < aLength; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<std::uint8_t>(i % 7 == 0 ? (x >> 16) : (i / 13) & 0x3F);
  }
  return data;
}
