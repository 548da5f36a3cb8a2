/*
 * Wraps the crypto library's digests behind TncEnc_hash. Each concrete class hands TncEnc_libhash
 * two things: a factory for its library type and one published test vector. Start builds a fresh
 * library state, Feed passes bytes to it, and Finish writes the digest and releases the state. The
 * calls must come in the order Start, any number of Feeds, then Finish, because Feed or Finish
 * without a live state throws EncEnc_hash. CreateHash turns an algorithm number into the matching
 * class.
 */
#include "link/EncHash.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/md4.h>
#include <crypto++/md5.h>
#include <crypto++/ripemd.h>
#include <crypto++/sha.h>
#include <crypto++/tiger.h>

#include <cstring>
#include <vector>

#include "link/EncCipher.h"

namespace {

// Reads two hex characters per byte, high nibble first, so "9f" gives 9*16+15 = 159. OR-ing with
// 0x20 lets upper- and lower-case letters both work. The loop stops at the terminator, so a
// trailing odd character is dropped.
std::vector<std::uint8_t> FromHex(const char* aHex) {
  std::vector<std::uint8_t> result;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; aHex[i] && aHex[i + 1]; i += 2)
    result.push_back(static_cast<std::uint8_t>(nibble(aHex[i]) * 16 + nibble(aHex[i + 1])));
  return result;
}

// Each instantiation's address is stored as FCreate, so every Start gets its own
// default-constructed library state.
template <class H>
std::unique_ptr<CryptoPP::HashTransformation> Make() {
  return std::make_unique<H>();
}

}  // namespace

TncEnc_libhash::TncEnc_libhash(std::unique_ptr<CryptoPP::HashTransformation> (*aCreate)(), TVector aVector)
    : FCreate(aCreate), FVector(aVector) {}

TncEnc_libhash::~TncEnc_libhash() { Wipe(); }

// The buffer holds HashSize()/8 bytes, for example 20 for a 160-bit digest. The comparison covers
// length as well as content. Because Start wipes first, running this discards any digest already
// in progress.
bool TncEnc_libhash::SelfTest() {
  const auto expected = FromHex(FVector.DigestHex);
  std::vector<std::uint8_t> digest(HashSize() / 8);
  Start();
  Feed(FVector.Message, std::strlen(FVector.Message));
  Finish(digest.data());
  return digest == expected;
}

// Wiping first means a second Start in mid-stream throws away the bytes already fed and begins
// again.
void TncEnc_libhash::Start() {
  Wipe();
  FState = FCreate();
  FInitialized = true;
}

void TncEnc_libhash::Feed(const void* aData, std::size_t aLength) {
  if (!FInitialized) throw EncEnc_hash("Hash not initialized");
  FState->Update(static_cast<const CryptoPP::byte*>(aData), aLength);
}

// aDigest must have room for HashSize()/8 bytes. After this the object is uninitialized, so the
// next digest needs another Start.
void TncEnc_libhash::Finish(void* aDigest) {
  if (!FInitialized) throw EncEnc_hash("Hash not initialized");
  FState->Final(static_cast<CryptoPP::byte*>(aDigest));
  Wipe();
}

void TncEnc_libhash::Wipe() {
  // The library's state buffers are secure blocks: released means overwritten.
  FState.reset();
  FInitialized = false;
}

// Published vectors: FIPS 180 ("abc"), the RIPEMD authors' page, RFC 1320,
// RFC 1321 and the Tiger authors' page.
#define NC_DEFINE_HASH(Name, Lib, Text, Bits, Message, Hex)    \
  Name::Name() : TncEnc_libhash(&Make<Lib>, {Message, Hex}) {} \
  std::string Name::Algorithm() const { return Text; }         \
  int Name::HashSize() const { return Bits; }

// Each entry binds a class to its library type, its name, its size in bits, and its test message
// with the expected digest in hex.
NC_DEFINE_HASH(TncEnc_sha1, CryptoPP::SHA1, "SHA1", 160, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d")
NC_DEFINE_HASH(TncEnc_sha256, CryptoPP::SHA256, "SHA256", 256, "abc",
               "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
NC_DEFINE_HASH(TncEnc_sha384, CryptoPP::SHA384, "SHA384", 384, "abc",
               "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
               "8086072ba1e7cc2358baeca134c825a7")
NC_DEFINE_HASH(TncEnc_sha512, CryptoPP::SHA512, "SHA512", 512, "abc",
               "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
               "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f")
NC_DEFINE_HASH(TncEnc_ripemd128, CryptoPP::RIPEMD128, "RipeMD-128", 128, "abc", "c14a12199c66e4ba84636b0f69144c77")
NC_DEFINE_HASH(TncEnc_ripemd160, CryptoPP::RIPEMD160, "RipeMD-160", 160, "abc",
               "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc")
NC_DEFINE_HASH(TncEnc_md4, CryptoPP::Weak::MD4, "MD4", 128, "abc", "a448017aaf21d8525fc10ae87aa6729d")
NC_DEFINE_HASH(TncEnc_md5, CryptoPP::Weak::MD5, "MD5", 128, "abc", "900150983cd24fb0d6963f7d28e17f72")
NC_DEFINE_HASH(TncEnc_tiger, CryptoPP::Tiger, "Tiger", 192, "abc", "2aab1484e8c158f2bfb8c5ff41b57a525129131c957b5f93")

#undef NC_DEFINE_HASH

std::unique_ptr<TncEnc_hash> CreateHash(int aHashAlgorithm) {
  // Numbers 1 to 6 and 8 to 10 give a fresh, unstarted digest; any other number gives null.
  switch (aHashAlgorithm) {
    case 1:
      return std::make_unique<TncEnc_sha1>();
    case 2:
      return std::make_unique<TncEnc_sha256>();
    case 3:
      return std::make_unique<TncEnc_sha384>();
    case 4:
      return std::make_unique<TncEnc_sha512>();
    case 5:
      return std::make_unique<TncEnc_ripemd128>();
    case 6:
      return std::make_unique<TncEnc_ripemd160>();
    case 8:
      return std::make_unique<TncEnc_md4>();
    case 9:
      return std::make_unique<TncEnc_md5>();
    case 10:
      return std::make_unique<TncEnc_tiger>();
    default:
      return nullptr;  // 7 (HAVAL) is not provided by the crypto library
  }
}
