#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/EncErrors.h"
#include "wire/Bytes.h"

// The payload transforms of the command link: zlib compression, a block cipher
// keyed from a text key, digests and Base64. Every operation takes its input
// unchanged and returns new bytes; equal input under equal settings always
// gives equal output, whatever was called before.

// The cipher a link enciphers with (one byte in the settings).
enum TEncryptorType : std::uint8_t {
  etNoEncryption = 0,
  etRc2 = 1,
  etRc4 = 2,
  etRc5 = 3,
  etRc6 = 4,
  etBlowfish = 5,
  etTwoFish = 6,
  etCast128 = 7,
  etCast256 = 8,
  etRijndael = 9,
  etMisty1 = 10,
  etIdea = 11,
  etMars = 12,
  etIce = 13,
  etThinIce = 14,
  etIce2 = 15,
  etDES = 16,
  et3DES = 17,
  etTea = 18,
  etSerpent = 19,
};

// The link's compression setting; zcNone switches compression off on the link.
enum TZCompressionLevel : std::uint8_t {
  zcNone = 0,     // zlib level 0 when passed to CompressBytes
  zcFastest = 1,  // zlib level 1
  zcDefault = 2,  // zlib's default level (-1)
  zcMax = 3,      // zlib level 9
};

// Digest numbers taken by GetHash (a plain number; any other gives an empty digest).
constexpr int haSHA1 = 1;
constexpr int haSHA256 = 2;
constexpr int haSHA384 = 3;
constexpr int haSHA512 = 4;
constexpr int haRipeMD128 = 5;
constexpr int haRipeMD160 = 6;
constexpr int haHaval = 7;  // HAVAL-256, 5 passes
constexpr int haMD4 = 8;
constexpr int haMD5 = 9;
constexpr int haTiger = 10;

// The link's largest message; inflating past it is treated as a corrupt stream.
constexpr std::size_t cDefaultMaxDecompressedSize = 64u * 1024u * 1024u;

// One complete zlib stream (window 15, memory level 8); empty for empty input.
// A zlib failure raises EZCompressionError with zlib's message.
TBytes CompressBytes(const TBytes& aData, TZCompressionLevel aLevel);

// The inflated bytes of one zlib stream; empty for empty input and for any
// failure (corrupt, truncated, not zlib, larger than aMaxSize), which writes
// "Decompression Failed: " and the reason to the debugger output. Never throws.
TBytes DecompressBytes(const TBytes& aData, std::size_t aMaxSize = cDefaultMaxDecompressedSize);

// Enciphers aData under aKey (8-bit text): its SHA-256 digest when
// aEncryptOnHashedKey, else its raw bytes. The result is as long as aData, or its
// Base64 text when aBase64Output. An unknown or unprovided type returns aData.
TBytes EncryptBytes(const TBytes& aData, const std::string& aKey, TEncryptorType aType, bool aEncryptOnHashedKey = true,
                    bool aBase64Output = false);

// The inverse of EncryptBytes; aBase64Input decodes aData from Base64 first.
TBytes DecryptBytes(const TBytes& aData, const std::string& aKey, TEncryptorType aType, bool aEncryptOnHashedKey = true,
                    bool aBase64Input = false);

// The digest of aData with algorithm aHashAlgorithm (ha… numbers), or its Base64
// text as ASCII bytes; empty for an unknown or unprovided number.
TBytes GetHash(const TBytes& aData, int aHashAlgorithm, bool aBase64Output = false);

// Standard Base64 alphabet, "=" padding, no line breaks.
TBytes Base64EncodeBytes(const TBytes& aData);
// Reads whole groups of four characters; anything after the last whole group is ignored.
TBytes Base64DecodeBytes(const TBytes& aData);
