/*
 * Implements key setup and the chaining modes shared by the block ciphers, on top of each cipher's
 * EncryptBlock, DecryptBlock, ScheduleKey and DropSchedule. SetKey schedules the key, sets the
 * start value IV and copies it to the chaining value CV; each mode then advances FCV, so
 * consecutive calls continue one chain until RestartChain. EncryptData and DecryptData pick the
 * mode from FCipherMode, and Wipe and the destructor fill IV and CV with 0xFF.
 */
#include "link/EncCipher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "link/EncHash.h"

void EncWipe(void* aData, std::size_t aLength, std::uint8_t aFill) {
  // Stores go through a volatile pointer so they are not removed as dead writes.
  volatile std::uint8_t* p = static_cast<volatile std::uint8_t*>(aData);
  for (std::size_t i = 0; i < aLength; ++i) p[i] = aFill;
}

// The base class holds no key bytes, so forgetting the key only clears the flag.
void TncEnc_cipher::Wipe() { FInitialized = false; }

void TncEnc_cipher::SetKeyFromText(const std::string& aKey, TncEnc_hashclass aHash) {
  if (FInitialized) Wipe();
  std::vector<std::uint8_t> digest;
  try {
    std::unique_ptr<TncEnc_hash> hash = aHash();
    digest.resize(hash->HashSize() / 8);
    hash->Start();
    hash->Feed(aKey.data(), aKey.size());
    hash->Finish(digest.data());
    // Key bits are the smaller of the two: a 256-bit digest for a cipher with MaxKeySize 128 keys
    // it with the first 128 bits.
    SetKey(digest.data(), std::min(MaxKeySize(), hash->HashSize()));
  } catch (...) {
    EncWipe(digest.data(), digest.size(), 0xFF);
    // Any failure of hashing or SetKey, an invalid key size included, is reported with this one
    // message after the digest is wiped.
    throw EncEnc_cipher("Unable to allocate sufficient memory for hash digest");
  }
  EncWipe(digest.data(), digest.size(), 0xFF);
}

TncEnc_blockcipher::TncEnc_blockcipher(int aBlockBytes) : FBlockBytes(aBlockBytes) {
  // The unkeyed state matches the wiped one: IV and CV all 0xFF.
  std::memset(FIV, 0xFF, sizeof FIV);
  std::memset(FCV, 0xFF, sizeof FCV);
}

TncEnc_blockcipher::~TncEnc_blockcipher() {
  EncWipe(FIV, sizeof FIV, 0xFF);
  EncWipe(FCV, sizeof FCV, 0xFF);
}

void TncEnc_blockcipher::CheckInitialized() const {
  if (!FInitialized) throw EncEnc_blockcipher("Cipher not initialized");
}

void TncEnc_blockcipher::SetKey(const void* aKey, int aSizeBits, const void* aInitVector) {
  if (FInitialized) Wipe();
  // 128 passes, 130 fails the multiple-of-4 rule; the old key is already wiped when this throws.
  if (aSizeBits <= 0 || aSizeBits % 4 != 0 || aSizeBits > MaxKeySize()) throw EncEnc_cipher("Invalid key size");
  // Set before the start value is derived, since RestartChain at the end checks it; a failing
  // schedule wipes and clears it again.
  FInitialized = true;
  try {
    ScheduleKey(static_cast<const std::uint8_t*>(aKey), aSizeBits);
  } catch (...) {
    Wipe();
    throw;
  }
  if (aInitVector) {
    // Copies one block, FBlockBytes, not the whole 16-byte array.
    std::memcpy(FIV, aInitVector, FBlockBytes);
  } else {
    // Without a given start value both sides derive the same one: E(zero block).
    std::memset(FIV, 0, sizeof FIV);
    // The whole array is zeroed, but only its first FBlockBytes are enciphered and used.
    EncryptBlock(FIV, FIV);
  }
  RestartChain();
}

void TncEnc_blockcipher::Wipe() {
  EncWipe(FIV, sizeof FIV, 0xFF);
  EncWipe(FCV, sizeof FCV, 0xFF);
  DropSchedule();
  FInitialized = false;
}

void TncEnc_blockcipher::RestartChain() {
  CheckInitialized();
  std::memcpy(FCV, FIV, FBlockBytes);
}

void TncEnc_blockcipher::SetStartValue(const void* aBlock) {
  CheckInitialized();
  std::memcpy(FIV, aBlock, FBlockBytes);
}

void TncEnc_blockcipher::GetChainValue(void* aBlock) const {
  CheckInitialized();
  std::memcpy(aBlock, FCV, FBlockBytes);
}

void TncEnc_blockcipher::CopyChainStateTo(TncEnc_blockcipher& aClone) const {
  std::memcpy(aClone.FIV, FIV, sizeof FIV);
  // The clone's CV is this IV, not the current CV, so the clone starts at the beginning of the
  // chain.
  std::memcpy(aClone.FCV, FIV, sizeof FCV);  // restarted
  aClone.FCipherMode = FCipherMode;
  aClone.FInitialized = FInitialized;
}

namespace {
inline void XorBytes(std::uint8_t* aOut, const std::uint8_t* aA, const std::uint8_t* aB, std::size_t aLength) {
  for (std::size_t i = 0; i < aLength; ++i) aOut[i] = aA[i] ^ aB[i];
}
}  // namespace

// A final part shorter than a block: CV := E(CV), the part XORed with its start.
// Both directions use the forward cipher, so no padding is needed.
void TncEnc_blockcipher::FinalPart(const std::uint8_t* aIn, std::uint8_t* aOut, std::size_t aLength) {
  // The mask is E(CV): after the full blocks CV is the last ciphertext block in CBC and CFB and
  // the keystream state in OFB, so both directions compute the same mask. With 8-byte blocks, 20
  // bytes give two blocks, then four bytes XORed with the first four of E(CV).
  EncryptBlock(FCV, FCV);
  XorBytes(aOut, aIn, FCV, aLength);
}

void TncEnc_blockcipher::EncryptCBC(const void* aIn, void* aOut, std::size_t aLength) {
  CheckInitialized();
  auto in = static_cast<const std::uint8_t*>(aIn);
  auto out = static_cast<std::uint8_t*>(aOut);
  const std::size_t b = FBlockBytes;
  alignas(16) std::uint8_t block[cMaxBlockBytes];
  std::size_t i = 0;
  for (; i + b <= aLength; i += b) {
    // CV becomes each ciphertext block; the input is read before the output is written, so
    // in-place use works.
    XorBytes(block, in + i, FCV, b);
    EncryptBlock(block, FCV);
    std::memcpy(out + i, FCV, b);
  }
  if (i < aLength) FinalPart(in + i, out + i, aLength - i);
}

void TncEnc_blockcipher::DecryptCBC(const void* aIn, void* aOut, std::size_t aLength) {
  CheckInitialized();
  auto in = static_cast<const std::uint8_t*>(aIn);
  auto out = static_cast<std::uint8_t*>(aOut);
  const std::size_t b = FBlockBytes;
  alignas(16) std::uint8_t cipherBlock[cMaxBlockBytes];
  alignas(16) std::uint8_t block[cMaxBlockBytes];
  std::size_t i = 0;
  for (; i + b <= aLength; i += b) {
    std::memcpy(cipherBlock, in + i, b);  // in place: keep C before P overwrites it
    DecryptBlock(cipherBlock, block);
    // XOR with the previous ciphertext block, then CV takes the saved current one.
    XorBytes(out + i, block, FCV, b);
    std::memcpy(FCV, cipherBlock, b);
  }
  if (i < aLength) FinalPart(in + i, out + i, aLength - i);
}

void TncEnc_blockcipher::EncryptCFB8bit(const void* aIn, void* aOut, std::size_t aLength) {
  CheckInitialized();
  auto in = static_cast<const std::uint8_t*>(aIn);
  auto out = static_cast<std::uint8_t*>(aOut);
  alignas(16) std::uint8_t t[cMaxBlockBytes];
  for (std::size_t i = 0; i < aLength; ++i) {
    // One block encryption per byte: only the first byte of E(CV) is used, and CV shifts left one
    // byte to take the ciphertext byte.
    EncryptBlock(FCV, t);
    const std::uint8_t c = in[i] ^ t[0];
    std::memmove(FCV, FCV + 1, FBlockBytes - 1);
    FCV[FBlockBytes - 1] = c;
    out[i] = c;
  }
}

void TncEnc_blockcipher::DecryptCFB8bit(const void* aIn, void* aOut, std::size_t aLength) {
  CheckInitialized();
  auto in = static_cast<const std::uint8_t*>(aIn);
  auto out = static_cast<std::uint8_t*>(aOut);
  alignas(16) std::uint8_t t[cMaxBlockBytes];
  for (std::size_t i = 0; i < aLength; ++i) {
    EncryptBlock(FCV, t);
    // The ciphertext byte is saved before the output is written, for in-place use.
    const std::uint8_t c = in[i];
    std::memmove(FCV, FCV + 1, FBlockBytes - 1);
    FCV[FBlockBytes - 1] = c;
    out[i] = c ^ t[0];
  }
}

void TncEnc_blockcipher::EncryptCFBblock(const void* aIn, void* aOut, std::size_t aLength) {
  CheckInitialized();
  auto in = static_cast<const std::uint8_t*>(aIn);
  auto out = static_cast<std::uint8_t*>(aOut);
  const std::size_t b = FBlockBytes;
  std::size_t i = 0;
  for (; i + b <= aLength; i += b) {
    // CV is replaced by E(CV) and then by the ciphertext block just written.
    EncryptBlock(FCV, FCV);
    XorBytes(out + i, in + i, FCV, b);
    std::memcpy(FCV, out + i, b);
  }
  if (i < aLength) FinalPart(in + i, out + i, aLength - i);
}

void TncEnc_blockcipher::DecryptCFBblock(const void* aIn, void* aOut, std::size_t aLength) {
  CheckInitialized();
  auto in = static_cast<const std::uint8_t*>(aIn);
  auto out = static_cast<std::uint8_t*>(aOut);
  const std::size_t b = FBlockBytes;
  alignas(16) std::uint8_t cipherBlock[cMaxBlockBytes];
  std::size_t i = 0;
  for (; i + b <= aLength; i += b) {
    // Kept first because in and out may be the same buffer.
    std::memcpy(cipherBlock, in + i, b);
    EncryptBlock(FCV, FCV);
    XorBytes(out + i, cipherBlock, FCV, b);
    std::memcpy(FCV, cipherBlock, b);
  }
  if (i < aLength) FinalPart(in + i, out + i, aLength - i);
}

void TncEnc_blockcipher::EncryptOFB(const void* aIn, void* aOut, std::size_t aLength) {
  CheckInitialized();
  auto in = static_cast<const std::uint8_t*>(aIn);
  auto out = static_cast<std::uint8_t*>(aOut);
  const std::size_t b = FBlockBytes;
  std::size_t i = 0;
  for (; i + b <= aLength; i += b) {
    // The keystream depends only on CV, never on the data, so decryption is the same operation.
    EncryptBlock(FCV, FCV);
    XorBytes(out + i, in + i, FCV, b);
  }
  if (i < aLength) FinalPart(in + i, out + i, aLength - i);
}

void TncEnc_blockcipher::DecryptOFB(const void* aIn, void* aOut, std::size_t aLength) {
  EncryptOFB(aIn, aOut, aLength);
}

void TncEnc_blockcipher::EncryptCTR(const void* aIn, void* aOut, std::size_t aLength) {
  CheckInitialized();
  auto in = static_cast<const std::uint8_t*>(aIn);
  auto out = static_cast<std::uint8_t*>(aOut);
  const std::size_t b = FBlockBytes;
  alignas(16) std::uint8_t t[cMaxBlockBytes];
  for (std::size_t i = 0; i < aLength; i += b) {
    EncryptBlock(FCV, t);
    // CV + 1 as one big-endian counter over the whole block.
    for (int k = FBlockBytes - 1; k >= 0 && ++FCV[k] == 0; --k) {
    }
    // A final short block uses only the leading keystream bytes, with no FinalPart, and still
    // advances the counter.
    XorBytes(out + i, in + i, t, std::min(b, aLength - i));
  }
}

void TncEnc_blockcipher::DecryptCTR(const void* aIn, void* aOut, std::size_t aLength) {
  EncryptCTR(aIn, aOut, aLength);
}

void TncEnc_blockcipher::EncryptData(const void* aIn, void* aOut, std::size_t aLength) {
  // The mode is read per call; SetCipherMode leaves CV as it is, so a mode change continues from
  // the current CV.
  switch (FCipherMode) {
    case cmCBC:
      EncryptCBC(aIn, aOut, aLength);
      break;
    case cmCFB8bit:
      EncryptCFB8bit(aIn, aOut, aLength);
      break;
    case cmCFBblock:
      EncryptCFBblock(aIn, aOut, aLength);
      break;
    case cmOFB:
      EncryptOFB(aIn, aOut, aLength);
      break;
    case cmCTR:
      EncryptCTR(aIn, aOut, aLength);
      break;
  }
}

void TncEnc_blockcipher::DecryptData(const void* aIn, void* aOut, std::size_t aLength) {
  switch (FCipherMode) {
    case cmCBC:
      DecryptCBC(aIn, aOut, aLength);
      break;
    case cmCFB8bit:
      DecryptCFB8bit(aIn, aOut, aLength);
      break;
    case cmCFBblock:
      DecryptCFBblock(aIn, aOut, aLength);
      break;
    case cmOFB:
      DecryptOFB(aIn, aOut, aLength);
      break;
    case cmCTR:
      DecryptCTR(aIn, aOut, aLength);
      break;
  }
}
