/*
 * Checks the codec's block and stream ciphers: known-answer vectors, key-size handling, the
 * CreateCipher type table, the guards against use before keying, and the chaining modes.
 * EncryptOneBlock is the shared helper. It keys a cipher, encrypts one block, checks that
 * decryption gives the plaintext back and returns the ciphertext, so every known-answer case also
 * tests decryption. Block narrows CreateCipher's result to a block cipher. The mode tests rebuild
 * the first units of each chained mode from single-block encryptions by a second, separately keyed
 * Twofish.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Codec.h"
#include "CodecTestSupport.h"
#include "EncCiphers.h"
#include "EncHash.h"

namespace {

// The key length is passed in bits, so a 16-byte key goes in as 128. The output has the
// plaintext's length, which callers keep to one block.
TBytes EncryptOneBlock(TncEnc_blockcipher& aCipher, const TBytes& aKey, const TBytes& aPlain) {
  aCipher.SetKey(aKey.data(), static_cast<int>(aKey.size() * 8));
  TBytes out(aPlain.size());
  aCipher.EncryptBlock(aPlain.data(), out.data());
  TBytes back(out.size());
  aCipher.DecryptBlock(out.data(), back.data());
  EXPECT_EQ(back, aPlain);
  return out;
}

std::unique_ptr<TncEnc_blockcipher> Block(int aType) {
  // Null when CreateCipher gives null or a cipher that is not a TncEnc_blockcipher.
  return std::unique_ptr<TncEnc_blockcipher>(dynamic_cast<TncEnc_blockcipher*>(CreateCipher(aType).release()));
}

}  // namespace

TEST(Twofish, ReproducesThePublishedKnownAnswers) {
  // Twofish paper, "Test vectors": the all-zero 128- and 256-bit keys and
  // blocks, and the 192- and 256-bit keys 0123456789ABCDEF... with a zero block.
  const struct {
    const char* Key;
    const char* Cipher;
  } cases[] = {
      {"00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "57FF739D4DC92C1BD7FC01700CC8216F"},
      {"0123456789ABCDEFFEDCBA98765432100011223344556677", "CFD1D2E5A9BE9CDF501F13B892BD2248"},
      {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF", "37527BE0052334B89F0CFCCAE87CFA20"},
  };
  TncEnc_twofish twofish;
  // Each case encrypts a 16-byte zero block. The same object is rekeyed for every case, so SetKey
  // must fully replace the earlier key and key length.
  for (const auto& c : cases) EXPECT_EQ(EncryptOneBlock(twofish, Hex(c.Key), TBytes(16, 0)), Hex(c.Cipher)) << c.Key;
  EXPECT_TRUE(twofish.SelfTest());
}

TEST(Twofish, PadsAShortKeyWithZeroBytesToTheNextKeyLength) {
  // 40 bits key as 128, 136 as 192, 200 as 256: the key bytes, then zeros.
  const TBytes source = Payload(32, 3), plain(16, 0x5A);
  // 40 bits take 5 source bytes padded to 16, 136 take 17 padded to 24, and 200 take 25 padded to
  // 32.
  for (int bits : {40, 136, 200}) {
    TBytes padded(source.begin(), source.begin() + bits / 8);
    padded.resize(bits <= 128 ? 16 : bits <= 192 ? 24 : 32, 0);
    TncEnc_twofish shortKey, paddedKey;
    shortKey.SetKey(source.data(), bits);
    TBytes out(16);
    shortKey.EncryptBlock(plain.data(), out.data());
    // Encrypting under the short key must equal encrypting under the zero-padded one, so SetKey
    // accepts lengths between the standard sizes and pads them itself.
    EXPECT_EQ(out, EncryptOneBlock(paddedKey, padded, plain)) << bits;
  }
}

TEST(BlockCiphers, ReproduceThePublishedKnownAnswers) {
  const struct {
    int Type;
    const char* Source;
    const char* Key;
    const char* Plain;
    const char* Cipher;
  } cases[] = {
      {etRijndael, "FIPS-197 C.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
      {etRijndael, "FIPS-197 C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {etBlowfish, "Schneier's vectors", "0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {etCast128, "RFC 2144 B.1", "0123456712345678234567893456789a", "0123456789abcdef", "238b4fe5847e44b2"},
      {etCast256, "RFC 2612", "2342bb9efa38542c0af75647f29f615d", "00000000000000000000000000000000",
       "c842a08972b43d20836c91d1b7530f6b"},
      {etIdea, "the designers' example", "00010002000300040005000600070008", "0000000100020003", "11fbed2b01986de5"},
      {etDES, "the classic worked example", "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      {et3DES, "NIST SP 800-67", "0123456789abcdef23456789abcdef01456789abcdef0123", "5468652071756663",
       "a826fd8ce53b855f"},
  };
  for (const auto& c : cases) {
    // Every type listed is expected to be a block cipher; a null result is reported under the
    // case's source name.
    auto cipher = Block(c.Type);
    ASSERT_TRUE(cipher) << c.Source;
    EXPECT_EQ(EncryptOneBlock(*cipher, Hex(c.Key), Hex(c.Plain)), Hex(c.Cipher)) << c.Source;
    // SelfTest runs on an object that is already keyed, after the known answer.
    EXPECT_TRUE(cipher->SelfTest()) << c.Source;
  }
}

TEST(Rc4, ReproducesThePublishedKeystream) {
  TncEnc_rc4 rc4;
  const TBytes key = Text("Key"), plain = Text("Plaintext");
  TBytes out(plain.size());
  // The key length in bits: 3 bytes give 24.
  rc4.SetKey(key.data(), 24);
  rc4.EncryptData(plain.data(), out.data(), out.size());
  EXPECT_EQ(out, Hex("bbf316e8d940af0ad3"));
  // RFC 6229, 40-bit key 0102030405: the first keystream bytes.
  const TBytes key40 = Hex("0102030405");
  TBytes stream(16, 0);
  // Rekeying restarts the keystream. Encrypting zeros in place leaves the bare keystream in the
  // buffer.
  rc4.SetKey(key40.data(), 40);
  rc4.EncryptData(stream.data(), stream.data(), stream.size());
  EXPECT_EQ(stream, Hex("b2396305f03dc027ccc3524a0a1118a8"));
}

TEST(CreateCipher, MapsEveryProvidedTypeToItsAlgorithm) {
  const struct {
    int Type;
    const char* Algorithm;
    int BlockBits;
    int MaxKeyBits;
  } cases[] = {
      {etRc4, "RC4", 0, 2048},          {etBlowfish, "Blowfish", 64, 448},
      {etTwoFish, "Twofish", 128, 256}, {etCast128, "Cast128", 64, 128},
      {etCast256, "Cast256", 128, 256}, {etRijndael, "Rijndael", 128, 256},
      {etIdea, "IDEA", 64, 128},        {etDES, "DES", 64, 64},
      {et3DES, "3DES", 64, 192},
  };
  for (const auto& c : cases) {
    auto cipher = CreateCipher(c.Type);
    ASSERT_TRUE(cipher) << c.Algorithm;
    EXPECT_EQ(cipher->Algorithm(), c.Algorithm);
    EXPECT_EQ(cipher->MaxKeySize(), c.MaxKeyBits) << c.Algorithm;
    auto* block = dynamic_cast<TncEnc_blockcipher*>(cipher.get());
    // RC4 fails the cast and so counts as block size 0. Block ciphers report their block in bits,
    // for example 128 for Twofish.
    EXPECT_EQ(block ? block->BlockSize() : 0, c.BlockBits) << c.Algorithm;
    if (block) {
      // Every block cipher made by CreateCipher starts in CBC mode.
      EXPECT_EQ(block->CipherMode(), cmCBC) << c.Algorithm;
    }
  }
  // Each of these type numbers must give null.
  for (int type : {0, 1, 3, 4, 10, 12, 13, 14, 15, 18, 19, 20}) EXPECT_FALSE(CreateCipher(type)) << type;
}

TEST(BlockCipher, RefusesKeySizesThatAreZeroNotWholeNibblesOrTooLarge) {
  TncEnc_twofish twofish;
  const TBytes key(64, 1);
  // Each size must throw EncEnc_cipher with this exact text. 260 and 264 lie above the 256-bit
  // maximum the CreateCipher test expects for Twofish.
  for (int bits : {0, -8, 6, 260, 264}) {
    try {
      twofish.SetKey(key.data(), bits);
      ADD_FAILURE() << bits;
    } catch (const EncEnc_cipher& e) {
      EXPECT_STREQ(e.what(), "Invalid key size") << bits;
    }
    // A refused key leaves the cipher unkeyed, not half set.
    EXPECT_FALSE(twofish.Initialized());
  }
}

TEST(BlockCipher, RefusesToWorkBeforeAKeyIsSetAndAfterWipe) {
  TncEnc_twofish twofish;
  TBytes data(16);
  // Every chain operation, not only encryption, must refuse with EncEnc_blockcipher while no key
  // is set.
  auto expectNotInitialized = [&](const char* aWhen) {
    try {
      twofish.EncryptCBC(data.data(), data.data(), data.size());
      ADD_FAILURE() << aWhen;
    } catch (const EncEnc_blockcipher& e) {
      EXPECT_STREQ(e.what(), "Cipher not initialized") << aWhen;
    }
    EXPECT_THROW(twofish.DecryptData(data.data(), data.data(), 16), EncEnc_blockcipher) << aWhen;
    EXPECT_THROW(twofish.RestartChain(), EncEnc_blockcipher) << aWhen;
    EXPECT_THROW(twofish.GetChainValue(data.data()), EncEnc_blockcipher) << aWhen;
    EXPECT_THROW(twofish.SetStartValue(data.data()), EncEnc_blockcipher) << aWhen;
  };
  expectNotInitialized("never keyed");
  // The second argument is a factory for the hash that digests the key text, here SHA-256.
  twofish.SetKeyFromText("k", [] { return std::unique_ptr<TncEnc_hash>(new TncEnc_sha256); });
  EXPECT_NO_THROW(twofish.EncryptCBC(data.data(), data.data(), data.size()));
  // Wipe must bring the cipher back to the same unkeyed state as a fresh object.
  twofish.Wipe();
  expectNotInitialized("wiped");
}

TEST(BlockCipher, SetKeyFromTextWrapsAnyFailureInOneText) {
  TncEnc_twofish twofish;
  try {
    // The factory throws a std::runtime_error. SetKeyFromText must not let it through and must
    // raise an EncEnc_cipher with its own fixed text instead.
    twofish.SetKeyFromText("k", []() -> std::unique_ptr<TncEnc_hash> { throw std::runtime_error("no digest"); });
    FAIL();
  } catch (const EncEnc_cipher& e) {
    EXPECT_STREQ(e.what(), "Unable to allocate sufficient memory for hash digest");
  }
}

TEST(BlockCipher, StartsTheChainFromAGivenStartValueAndRestartsIt) {
  TncEnc_twofish twofish;
  const TBytes key(32, 7), iv = Payload(16, 9), plain = Payload(48, 2);
  // The third argument is the start value, which GetChainValue must report straight after keying.
  twofish.SetKey(key.data(), 256, iv.data());
  TBytes cv(16);
  twofish.GetChainValue(cv.data());
  EXPECT_EQ(cv, iv);
  TBytes first(48), second(48);
  twofish.EncryptCBC(plain.data(), first.data(), 48);
  twofish.GetChainValue(cv.data());
  EXPECT_EQ(cv, TBytes(first.end() - 16, first.end()));  // CV is the last ciphertext block
  // RestartChain goes back to the start value, so encrypting the same 48 bytes again gives the
  // same ciphertext.
  twofish.RestartChain();
  twofish.EncryptCBC(plain.data(), second.data(), 48);
  EXPECT_EQ(first, second);
}

TEST(BlockCipher, EveryChainingModeRoundTripsInPlaceAndKeepsItsPublishedShape) {
  const TBytes key(32, 3), iv = Hex("000102030405060708090a0b0c0d0eff");
  // The lengths cover empty input, a partial block, exactly one block, a block plus a tail, and
  // two blocks plus a tail. Each run encrypts in place.
  for (TncEnc_ciphermode mode : {cmCBC, cmCFB8bit, cmCFBblock, cmOFB, cmCTR})
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 40u}) {
      TncEnc_twofish twofish;
      twofish.SetCipherMode(mode);
      twofish.SetKey(key.data(), 256, iv.data());
      const TBytes plain = Payload(n, 5);
      TBytes data = plain;
      twofish.EncryptData(data.data(), data.data(), n);
      if (n > 0) {
        EXPECT_NE(data, plain) << mode << " " << n;
      }
      // Encryption moved the chain, so it is reset before decrypting with the same object.
      twofish.RestartChain();
      twofish.DecryptData(data.data(), data.data(), n);
      EXPECT_EQ(data, plain) << mode << " " << n;
    }

  // The first units of each mode against single-block encryptions.
  TncEnc_twofish ecb;
  ecb.SetKey(key.data(), 256);
  // Encrypts one block under the same key with no chaining. It takes the block by value, so the
  // caller's bytes stay as they were.
  auto e = [&](TBytes aBlock) {
    ecb.EncryptBlock(aBlock.data(), aBlock.data());
    return aBlock;
  };
  const TBytes plain = Payload(32, 6);
  auto run = [&](TncEnc_ciphermode aMode) {
    TncEnc_twofish twofish;
    twofish.SetCipherMode(aMode);
    twofish.SetKey(key.data(), 256, iv.data());
    TBytes out(32);
    twofish.EncryptData(plain.data(), out.data(), 32);
    return out;
  };
  auto xorWith = [](TBytes a, const TBytes& b, std::size_t from) {
    for (std::size_t k = 0; k < 16; ++k) a[k] = a[k] ^ b[from + k];
    return a;
  };
  // t1 = E(IV) is the first keystream block shared by block CFB and OFB. Its first byte also
  // serves CFB8.
  const TBytes t1 = e(iv);
  const TBytes cfb = run(cmCFBblock), ofb = run(cmOFB), ctr = run(cmCTR), cfb8 = run(cmCFB8bit);
  // Block CFB feeds back ciphertext: C1 = P1 ^ E(IV) and C2 = P2 ^ E(C1).
  EXPECT_EQ(TBytes(cfb.begin(), cfb.begin() + 16), xorWith(t1, plain, 0));
  EXPECT_EQ(TBytes(cfb.begin() + 16, cfb.end()), xorWith(e(TBytes(cfb.begin(), cfb.begin() + 16)), plain, 16));
  // OFB feeds back the keystream itself, so its second block is P2 ^ E(E(IV)).
  EXPECT_EQ(TBytes(ofb.begin() + 16, ofb.end()), xorWith(e(t1), plain, 16));
  // The counter carries across bytes: ...0E FF + 1 = ...0F 00.
  EXPECT_EQ(TBytes(ctr.begin() + 16, ctr.end()), xorWith(e(Hex("000102030405060708090a0b0c0d0f00")), plain, 16));
  // CFB8 enciphers one byte per step: byte 0 is P0 ^ the first byte of E(IV).
  EXPECT_EQ(cfb8[0], plain[0] ^ t1[0]);
  // The register shifts left by one byte and takes in C0, so byte 1 uses the first byte of
  // E(IV[1..15] followed by C0).
  TBytes shifted(iv.begin() + 1, iv.end());
  shifted.push_back(cfb8[0]);
  EXPECT_EQ(cfb8[1], plain[1] ^ e(shifted)[0]);
}
