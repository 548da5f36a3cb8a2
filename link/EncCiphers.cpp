#include "link/EncCiphers.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/arc4.h>
#include <crypto++/blowfish.h>
#include <crypto++/cast.h>
#include <crypto++/des.h>
#include <crypto++/idea.h>
#include <crypto++/rijndael.h>
#include <crypto++/secblock.h>
#include <crypto++/twofish.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using CryptoPP::SecByteBlock;

// Both directions of one key. The decryption schedule is built on first use:
// encryption, and the final part of a decryption, need only the forward one.
// Keyed clones share a schedule across threads; the library's block calls of
// some ciphers use scratch space inside the object, so those take a lock.
template <class C, bool Locked = false>
class TLibSchedule final : public TncEnc_keyschedule {
 public:
  explicit TLibSchedule(const SecByteBlock& aKey) : FKey(aKey) { FEnc.SetKey(FKey.data(), FKey.size()); }
  void Encrypt(const std::uint8_t* aIn, std::uint8_t* aOut) const override {
    if constexpr (Locked) {
      std::lock_guard<std::mutex> lock(FLock);
      FEnc.ProcessBlock(aIn, aOut);
    } else {
      FEnc.ProcessBlock(aIn, aOut);
    }
  }
  void Decrypt(const std::uint8_t* aIn, std::uint8_t* aOut) const override {
    std::call_once(FDecReady, [this] { FDec.SetKey(FKey.data(), FKey.size()); });
    if constexpr (Locked) {
      std::lock_guard<std::mutex> lock(FLock);
      FDec.ProcessBlock(aIn, aOut);
    } else {
      FDec.ProcessBlock(aIn, aOut);
    }
  }

 private:
  SecByteBlock FKey;
  typename C::Encryption FEnc;
  mutable typename C::Decryption FDec;
  mutable std::once_flag FDecReady;
  mutable std::mutex FLock;
};

// The first aSizeBits/8 key bytes, zero-filled up to the smallest of the
// cipher's lengths that holds them (the published rule for Twofish's short keys;
// the same rule serves the ciphers that define fewer lengths).
SecByteBlock ZeroPadded(const std::uint8_t* aKey, int aSizeBits, std::initializer_list<std::size_t> aLengths) {
  const std::size_t n = aSizeBits / 8;
  std::size_t length = *std::prev(aLengths.end());
  for (std::size_t l : aLengths)
    if (n <= l) {
      length = l;
      break;
    }
  SecByteBlock key(length);
  std::memset(key.data(), 0, length);
  std::memcpy(key.data(), aKey, std::min(n, length));
  return key;
}

std::vector<std::uint8_t> FromHex(const char* aHex) {
  std::vector<std::uint8_t> result;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; aHex[i] && aHex[i + 1]; i += 2)
    result.push_back(static_cast<std::uint8_t>(nibble(aHex[i]) * 16 + nibble(aHex[i + 1])));
  return result;
}

// One published known answer: E(P) = C and D(C) = P under the key.
bool KnownAnswer(TncEnc_blockcipher& aCipher, const char* aKey, const char* aPlain, const char* aCipherText) {
  const auto key = FromHex(aKey), plain = FromHex(aPlain), expected = FromHex(aCipherText);
  std::vector<std::uint8_t> out(plain.size()), back(plain.size());
  aCipher.SetKey(key.data(), static_cast<int>(key.size() * 8));
  aCipher.EncryptBlock(plain.data(), out.data());
  aCipher.DecryptBlock(out.data(), back.data());
  aCipher.Wipe();
  return out == expected && back == plain;
}

}  // namespace

#define NC_DEFINE_COMMON(Name, Text, MaxBits)          \
  std::string Name::Algorithm() const { return Text; } \
  int Name::MaxKeySize() const { return MaxBits; }     \
  std::unique_ptr<TncEnc_cipher> Name::CloneKeyed() const { return CloneAs<Name>(); }

NC_DEFINE_COMMON(TncEnc_twofish, "Twofish", 256)
void TncEnc_twofish::ScheduleKey(const std::uint8_t* aKey, int aSizeBits) {
  FSchedule = std::make_shared<TLibSchedule<CryptoPP::Twofish>>(ZeroPadded(aKey, aSizeBits, {16, 24, 32}));
}
bool TncEnc_twofish::SelfTest() {
  // The Twofish paper's known answers: the all-zero 128- and 256-bit keys.
  return KnownAnswer(*this, "00000000000000000000000000000000", "00000000000000000000000000000000",
                     "9f589f5cf6122c32b6bfec2f2ae8c35a") &&
         KnownAnswer(*this, "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
                     "00000000000000000000000000000000", "37527be0052334b89f0cfccae87cfa20");
}

NC_DEFINE_COMMON(TncEnc_rijndael, "Rijndael", 256)
void TncEnc_rijndael::ScheduleKey(const std::uint8_t* aKey, int aSizeBits) {
  FSchedule = std::make_shared<TLibSchedule<CryptoPP::Rijndael, true>>(ZeroPadded(aKey, aSizeBits, {16, 24, 32}));
}
bool TncEnc_rijndael::SelfTest() {
  // FIPS-197, appendix C.3.
  return KnownAnswer(*this, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089");
}

NC_DEFINE_COMMON(TncEnc_cast256, "Cast256", 256)
void TncEnc_cast256::ScheduleKey(const std::uint8_t* aKey, int aSizeBits) {
  // The algorithm pads every key with zero bits to 256 bits.
  FSchedule =
      std::make_shared<TLibSchedule<CryptoPP::CAST256, true>>(ZeroPadded(aKey, aSizeBits, {16, 20, 24, 28, 32}));
}
bool TncEnc_cast256::SelfTest() {
  // RFC 2612, 128-bit key.
  return KnownAnswer(*this, "2342bb9efa38542c0af75647f29f615d", "00000000000000000000000000000000",
                     "c842a08972b43d20836c91d1b7530f6b");
}

NC_DEFINE_COMMON(TncEnc_blowfish, "Blowfish", 448)
void TncEnc_blowfish::ScheduleKey(const std::uint8_t* aKey, int aSizeBits) {
  const std::size_t n = aSizeBits / 8;
  if (n == 0) throw EncEnc_cipher("Invalid key size");
  // Blowfish cycles the key bytes over its subkeys, so a key shorter than the
  // library's least length is the same key repeated whole.
  std::size_t length = n;
  while (length < 4) length += n;
  SecByteBlock key(length);
  for (std::size_t i = 0; i < length; ++i) key[i] = aKey[i % n];
  FSchedule = std::make_shared<TLibSchedule<CryptoPP::Blowfish>>(key);
}
bool TncEnc_blowfish::SelfTest() {
  // Schneier's published vectors: the all-zero key and block.
  return KnownAnswer(*this, "0000000000000000", "0000000000000000", "4ef997456198dd78");
}

NC_DEFINE_COMMON(TncEnc_cast128, "Cast128", 128)
void TncEnc_cast128::ScheduleKey(const std::uint8_t* aKey, int aSizeBits) {
  // The algorithm pads every key with zero bytes to 128 bits.
  FSchedule = std::make_shared<TLibSchedule<CryptoPP::CAST128, true>>(
      ZeroPadded(aKey, aSizeBits, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
}
bool TncEnc_cast128::SelfTest() {
  // RFC 2144, appendix B.1, 128-bit key.
  return KnownAnswer(*this, "0123456712345678234567893456789a", "0123456789abcdef", "238b4fe5847e44b2");
}

NC_DEFINE_COMMON(TncEnc_idea, "IDEA", 128)
void TncEnc_idea::ScheduleKey(const std::uint8_t* aKey, int aSizeBits) {
  FSchedule = std::make_shared<TLibSchedule<CryptoPP::IDEA>>(ZeroPadded(aKey, aSizeBits, {16}));
}
bool TncEnc_idea::SelfTest() {
  // The designers' published example.
  return KnownAnswer(*this, "00010002000300040005000600070008", "0000000100020003", "11fbed2b01986de5");
}

NC_DEFINE_COMMON(TncEnc_des, "DES", 64)
void TncEnc_des::ScheduleKey(const std::uint8_t* aKey, int aSizeBits) {
  FSchedule = std::make_shared<TLibSchedule<CryptoPP::DES>>(ZeroPadded(aKey, aSizeBits, {8}));
}
bool TncEnc_des::SelfTest() {
  // The classic worked example (key 133457799BBCDFF1).
  return KnownAnswer(*this, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405");
}

NC_DEFINE_COMMON(TncEnc_3des, "3DES", 192)
void TncEnc_3des::ScheduleKey(const std::uint8_t* aKey, int aSizeBits) {
  FSchedule = std::make_shared<TLibSchedule<CryptoPP::DES_EDE3>>(ZeroPadded(aKey, aSizeBits, {24}));
}
bool TncEnc_3des::SelfTest() {
  // NIST SP 800-67, the three-key example, first block ("The qufc").
  return KnownAnswer(*this, "0123456789abcdef23456789abcdef01456789abcdef0123", "5468652071756663", "a826fd8ce53b855f");
}

#undef NC_DEFINE_COMMON

struct TncEnc_rc4::TState {
  SecByteBlock Key;
  CryptoPP::Weak::ARC4 Stream;
};

TncEnc_rc4::TncEnc_rc4() = default;
TncEnc_rc4::~TncEnc_rc4() = default;
std::string TncEnc_rc4::Algorithm() const { return "RC4"; }
int TncEnc_rc4::MaxKeySize() const { return 2048; }

void TncEnc_rc4::SetKey(const void* aKey, int aSizeBits, const void*) {
  if (FInitialized) Wipe();
  if (aSizeBits <= 0 || aSizeBits % 4 != 0 || aSizeBits > MaxKeySize() || aSizeBits / 8 == 0)
    throw EncEnc_cipher("Invalid key size");
  FState = std::make_unique<TState>();
  FState->Key.Assign(static_cast<const CryptoPP::byte*>(aKey), aSizeBits / 8);
  FInitialized = true;
  RestartChain();
}

void TncEnc_rc4::Wipe() {
  FState.reset();  // secure blocks: overwritten on release
  FInitialized = false;
}

void TncEnc_rc4::RestartChain() {
  if (!FInitialized) throw EncEnc_cipher("Cipher not initialized");
  FState->Stream.SetKey(FState->Key.data(), FState->Key.size());
}

void TncEnc_rc4::EncryptData(const void* aIn, void* aOut, std::size_t aLength) {
  if (!FInitialized) throw EncEnc_cipher("Cipher not initialized");
  FState->Stream.ProcessData(static_cast<CryptoPP::byte*>(aOut), static_cast<const CryptoPP::byte*>(aIn), aLength);
}

void TncEnc_rc4::DecryptData(const void* aIn, void* aOut, std::size_t aLength) { EncryptData(aIn, aOut, aLength); }

std::unique_ptr<TncEnc_cipher> TncEnc_rc4::CloneKeyed() const {
  if (!FInitialized) return nullptr;
  auto clone = std::make_unique<TncEnc_rc4>();
  clone->SetKey(FState->Key.data(), static_cast<int>(FState->Key.size() * 8));
  return clone;
}

bool TncEnc_rc4::SelfTest() {
  // The widely published "Key" / "Plaintext" vector.
  const std::uint8_t key[] = {'K', 'e', 'y'};
  const std::uint8_t plain[] = {'P', 'l', 'a', 'i', 'n', 't', 'e', 'x', 't'};
  const auto expected = FromHex("bbf316e8d940af0ad3");
  std::vector<std::uint8_t> out(sizeof plain);
  SetKey(key, 24);
  EncryptData(plain, out.data(), out.size());
  Wipe();
  return out == expected;
}

std::unique_ptr<TncEnc_cipher> CreateCipher(int aEncryptorType) {
  // Types the crypto library has no complete published form of (RC2, RC5, RC6,
  // Misty1, Mars, the Ice family, Tea, Serpent) are not provided.
  switch (aEncryptorType) {
    case 2:
      return std::make_unique<TncEnc_rc4>();
    case 5:
      return std::make_unique<TncEnc_blowfish>();
    case 6:
      return std::make_unique<TncEnc_twofish>();
    case 7:
      return std::make_unique<TncEnc_cast128>();
    case 8:
      return std::make_unique<TncEnc_cast256>();
    case 9:
      return std::make_unique<TncEnc_rijndael>();
    case 11:
      return std::make_unique<TncEnc_idea>();
    case 16:
      return std::make_unique<TncEnc_des>();
    case 17:
      return std::make_unique<TncEnc_3des>();
    default:
      return nullptr;
  }
}
