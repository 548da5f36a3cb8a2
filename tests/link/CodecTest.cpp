/*
 * Checks EncryptBytes, DecryptBytes and the Base64 helpers. TReferenceTwofish builds the expected
 * ciphertext from Crypto++'s single-block Twofish: Hashed keys it with the SHA-256 of the key
 * text, the constructor takes raw key bytes, and Cbc chains the blocks by hand, so no codec code
 * computes an expected value. In every call the fourth argument turns key hashing on and the fifth
 * turns on Base64 text. The tests cover whole and partial blocks, output as long as the input,
 * raw-key padding, empty keys, pass-through for unprovided ciphers, alternating keys and calls
 * from several threads.
 */
#include <gtest/gtest.h>

#include <crypto++/sha.h>
#include <crypto++/twofish.h>

#include <thread>

#include "Codec.h"
#include "CodecTestSupport.h"

namespace {

// The expected bytes come from the library's single-block Twofish and SHA-256,
// chained here by hand: IV = E(0); whole blocks C = E(P ^ CV); a final part of
// r bytes is XORed with the first r bytes of E(CV).
struct TReferenceTwofish {
  // Crypto++ encryption object; ProcessBlock enciphers one 16-byte block in place.
  CryptoPP::Twofish::Encryption E;

  // This constructor takes the key length in bytes, unlike the codec's SetKey, which takes bits.
  explicit TReferenceTwofish(const TBytes& aKey) { E.SetKey(aKey.data(), aKey.size()); }

  static TReferenceTwofish Hashed(const std::string& aKey) {
    TBytes digest(32);
    CryptoPP::SHA256().CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(aKey.data()),
                                       aKey.size());
    return TReferenceTwofish(digest);
  }

  // Takes the block by value and returns it enciphered, leaving the caller's copy unchanged.
  TBytes Block(TBytes aBlock) const {
    E.ProcessBlock(aBlock.data());
    return aBlock;
  }

  TBytes Cbc(const TBytes& aPlain) const {
    // cv starts as E(0), the chain's IV. Each whole block then becomes the next cv.
    TBytes cv = Block(TBytes(16, 0)), out;
    std::size_t i = 0;
    for (; i + 16 <= aPlain.size(); i += 16) {
      TBytes block(aPlain.begin() + i, aPlain.begin() + i + 16);
      for (int k = 0; k < 16; ++k) block[k] ^= cv[k];
      cv = Block(block);
      out.insert(out.end(), cv.begin(), cv.end());
    }
    if (i < aPlain.size()) {
      // The tail uses E(CV), where CV is the last ciphertext block, or the IV when the input is
      // shorter than 16 bytes. Its first r bytes cover the r remaining plaintext bytes.
      cv = Block(cv);
      for (std::size_t k = 0; i + k < aPlain.size(); ++k) out.push_back(aPlain[i + k] ^ cv[k]);
    }
    return out;
  }
};

const std::string cKey = "link key from the settings file";

}  // namespace

TEST(EncryptBytes, ChainsTwofishBlocksFromTheEncryptedZeroBlock) {
  const TReferenceTwofish twofish = TReferenceTwofish::Hashed(cKey);
  // E of the zero block under the hashed key, the IV that EncryptBytes chains from.
  const TBytes iv = twofish.Block(TBytes(16, 0));
  const TBytes plain = Payload(20);

  // 16 bytes: one block, C = E(P ^ IV).
  TBytes p16(plain.begin(), plain.begin() + 16), x = p16;
  for (int k = 0; k < 16; ++k) x[k] ^= iv[k];
  const TBytes c16 = twofish.Block(x);
  EXPECT_EQ(EncryptBytes(p16, cKey, etTwoFish, true, false), c16);

  // 15 bytes: no whole block, C = P ^ E(IV).
  const TBytes p15(plain.begin(), plain.begin() + 15), eiv = twofish.Block(iv);
  TBytes c15(15);
  for (int k = 0; k < 15; ++k) c15[k] = p15[k] ^ eiv[k];
  EXPECT_EQ(EncryptBytes(p15, cKey, etTwoFish, true, false), c15);

  // 20 bytes: the block above, then 4 bytes XORed with E(C1).
  const TBytes ec1 = twofish.Block(c16);
  TBytes c20 = c16;
  for (int k = 0; k < 4; ++k) c20.push_back(plain[16 + k] ^ ec1[k]);
  EXPECT_EQ(EncryptBytes(plain, cKey, etTwoFish, true, false), c20);

  // Each ciphertext must decrypt to the prefix of plain with its own length: 15, 16 or 20 bytes.
  for (const TBytes* c : std::initializer_list<const TBytes*>{&c15, &c16, &c20})
    EXPECT_EQ(DecryptBytes(*c, cKey, etTwoFish, true, false), TBytes(plain.begin(), plain.begin() + c->size()));
}

TEST(EncryptBytes, RoundTripsEveryLengthAndAFewLargeOnesWithoutAddingBytes) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 40; ++n) sizes.push_back(n);
  // Three of these sizes are not multiples of 16, so a long chain ends in a partial block.
  for (std::size_t n : {255u, 4096u, 65543u, (1u << 20) + 3u}) sizes.push_back(n);
  for (std::size_t n : sizes) {
    const TBytes plain = Payload(n, static_cast<unsigned>(n));
    const TBytes cipher = EncryptBytes(plain, cKey, etTwoFish, true, false);
    ASSERT_EQ(cipher.size(), n);
    if (n >= 4) {
      EXPECT_NE(cipher, plain) << n;
    }
    EXPECT_EQ(DecryptBytes(cipher, cKey, etTwoFish, true, false), plain) << n;
    if (n <= 40 || n == 4096) {
      EXPECT_EQ(cipher, TReferenceTwofish::Hashed(cKey).Cbc(plain)) << n;
    }
  }
}

TEST(EncryptBytes, UsesTheRawKeyBytesZeroPaddedWhenTheKeyIsNotHashed) {
  const TBytes plain = Payload(37);
  struct {
    std::string Key;
    TBytes CipherKey;
  } cases[] = {
      {"secret", Hex("736563726574 00000000000000000000")},  // 48 bits -> 128-bit key
      {std::string(20, 'k'), TBytes(20, 'k')},               // 160 bits -> 192-bit key
      {std::string(40, 'z'), TBytes(32, 'z')},               // longer than 256 bits: cut
  };
  // The 20-byte key is zero-padded to 24 bytes after the array is built, giving the 192-bit key
  // the codec should derive.
  cases[1].CipherKey.resize(24, 0);
  for (const auto& c : cases) {
    const TBytes expected = TReferenceTwofish(c.CipherKey).Cbc(plain);
    EXPECT_EQ(EncryptBytes(plain, c.Key, etTwoFish, false, false), expected) << c.Key;
    EXPECT_EQ(DecryptBytes(expected, c.Key, etTwoFish, false, false), plain) << c.Key;
    // With hashing on, the same text must give a different ciphertext, which shows the flag really
    // changes the key.
    EXPECT_NE(EncryptBytes(plain, c.Key, etTwoFish, true, false), expected) << c.Key;
  }
}

TEST(EncryptBytes, RefusesAnEmptyRawKeyButDigestsAnEmptyText) {
  try {
    EncryptBytes(Payload(5), "", etTwoFish, false, false);
    FAIL() << "no error";
  } catch (const EncEnc_cipher& e) {
    // An empty raw key is refused with the same text SetKey uses for a bad key size, and the
    // exception reports its own class name.
    EXPECT_STREQ(e.what(), "Invalid key size");
    EXPECT_STREQ(e.ClassName(), "EncEnc_cipher");
  }
  EXPECT_THROW(DecryptBytes(Payload(5), "", etTwoFish, false, false), EncEnc_cipher);
  // Hashed, even the empty text yields a 32-byte digest key, so encryption goes ahead.
  EXPECT_EQ(EncryptBytes(Payload(33), "", etTwoFish, true, false), TReferenceTwofish::Hashed("").Cbc(Payload(33)));
}

TEST(EncryptBytes, WritesAndReadsBase64WhenAsked) {
  const TBytes plain = Payload(29);
  const TBytes raw = EncryptBytes(plain, cKey, etTwoFish, true, false);
  const TBytes text = EncryptBytes(plain, cKey, etTwoFish, true, true);
  // The Base64 form is the Base64 of the raw ciphertext, so encoding happens after encryption.
  EXPECT_EQ(text, Base64EncodeBytes(raw));
  EXPECT_EQ(DecryptBytes(text, cKey, etTwoFish, true, true), plain);
}

TEST(EncryptBytes, ReturnsTheInputUnchangedForNoOrAnUnprovidedCipher) {
  const TBytes plain = Payload(21);
  // For these types, including the numbers 20 and 255, both directions return the input unchanged.
  // Base64 is skipped too, even with the text flag set.
  for (int type : {int(etNoEncryption), int(etRc2), int(etRc5), int(etRc6), int(etMisty1), int(etMars), int(etIce),
                   int(etThinIce), int(etIce2), int(etTea), int(etSerpent), 20, 255}) {
    const auto t = static_cast<TEncryptorType>(type);
    EXPECT_EQ(EncryptBytes(plain, cKey, t, true, true), plain) << type;
    EXPECT_EQ(DecryptBytes(plain, cKey, t, false, true), plain) << type;
  }
}

TEST(EncryptBytes, RoundTripsUnderEveryProvidedCipherAtBlockBoundaries) {
  for (TEncryptorType type : {etRc4, etBlowfish, etTwoFish, etCast128, etCast256, etRijndael, etIdea, etDES, et3DES})
    for (bool hashed : {true, false})
      for (std::size_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 1000u}) {
        const TBytes plain = Payload(n);
        const TBytes cipher = EncryptBytes(plain, cKey, type, hashed, false);
        ASSERT_EQ(cipher.size(), n);
        EXPECT_NE(cipher, plain) << int(type) << " " << n;
        EXPECT_EQ(DecryptBytes(cipher, cKey, type, hashed, false), plain) << int(type) << " " << hashed << " " << n;
      }
}

TEST(CodecTransforms, TurnEmptyInputIntoEmptyOutput) {
  EXPECT_TRUE(CompressBytes({}, zcFastest).empty());
  EXPECT_TRUE(DecompressBytes({}).empty());
  EXPECT_TRUE(EncryptBytes({}, cKey, etTwoFish, true, false).empty());
  EXPECT_TRUE(DecryptBytes({}, cKey, etTwoFish, true, false).empty());
  EXPECT_TRUE(EncryptBytes({}, cKey, etTwoFish, true, true).empty());
}

TEST(EncryptBytes, GivesEachKeyItsOwnCiphertextHoweverKeysAlternate) {
  // Many keys in turn, hashed and raw under the same text: each message must
  // still be enciphered under exactly its own key, every time.
  const TBytes plain = Payload(40);
  std::vector<std::string> keys;
  // Twelve keys rotated over three rounds, each used hashed and then raw, so a key set earlier
  // must never carry over into the next call.
  for (int i = 0; i < 12; ++i) keys.push_back("key " + std::to_string(i));
  for (int round = 0; round < 3; ++round)
    for (const std::string& key : keys) {
      EXPECT_EQ(EncryptBytes(plain, key, etTwoFish, true, false), TReferenceTwofish::Hashed(key).Cbc(plain)) << key;
      TBytes raw(key.begin(), key.end());
      // Each key text is 5 or 6 bytes long, so the raw key pads to 128 bits.
      raw.resize(16, 0);
      EXPECT_EQ(EncryptBytes(plain, key, etTwoFish, false, false), TReferenceTwofish(raw).Cbc(plain)) << key;
    }
}

TEST(EncryptBytes, IsSafeToCallFromManyThreadsAtOnce) {
  // Keys and ciphers in turn from several threads; each result must equal the
  // one computed alone (Twofish against the reference, the rest serially).
  const TBytes plain = Payload(1500);
  const TEncryptorType types[] = {etTwoFish, etCast128, etRijndael};
  struct TCase {
    TEncryptorType Type;
    std::string Key;
    TBytes Expected;
  };
  std::vector<TCase> cases;
  for (int k = 0; k < 6; ++k) {
    const TEncryptorType type = types[k % 3];
    const std::string key = "thread key " + std::to_string(k);
    // Expected values are computed before any thread starts. Those for ciphers other than Twofish
    // come from one serial codec call.
    cases.push_back(
        {type, key,
         type == etTwoFish ? TReferenceTwofish::Hashed(key).Cbc(plain) : EncryptBytes(plain, key, type, true, false)});
  }
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const TCase& c = cases[(i + t) % cases.size()];
        // Compression and decompression sit between encryption and decryption, so all four codec
        // calls run concurrently.
        const TBytes stream = CompressBytes(EncryptBytes(plain, c.Key, c.Type, true, false), zcFastest);
        const TBytes cipher = DecompressBytes(stream);
        if (cipher != c.Expected || DecryptBytes(cipher, c.Key, c.Type, true, false) != plain) ++failures[t];
      }
    });
  for (auto& thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(Base64EncodeBytes, PadsAFinalGroupOfOneOrTwoBytes) {
  const struct {
    const char* Plain;
    const char* Encoded;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};  // RFC 4648, section 10
  for (const auto& c : cases) {
    EXPECT_EQ(Base64EncodeBytes(Text(c.Plain)), Text(c.Encoded)) << c.Plain;
    EXPECT_EQ(Base64DecodeBytes(Text(c.Encoded)), Text(c.Plain)) << c.Encoded;
  }
  // These bytes encode to the two symbols beyond letters and digits, so both directions of those
  // symbols are checked.
  EXPECT_EQ(Base64EncodeBytes(Hex("fb ff bf")), Text("+/+/"));
  EXPECT_EQ(Base64DecodeBytes(Text("+/+/")), Hex("fb ff bf"));
}

TEST(Base64DecodeBytes, ReadsWholeGroupsOnlyAndIgnoresTheRest) {
  // Three characters make no whole group of four, so nothing is decoded.
  EXPECT_TRUE(Base64DecodeBytes(Text("Zm9")).empty());
  // Seven characters: the first group gives "foo" and the three left over are dropped.
  EXPECT_EQ(Base64DecodeBytes(Text("Zm9vYmF")), Text("foo"));
  EXPECT_EQ(Base64DecodeBytes(Text("Zg==Zm8=")), Text("ffo"));  // each group on its own
  // Lengths 0 to 69 cover every remainder modulo 3 many times over.
  for (std::size_t n = 0; n < 70; ++n) {
    const TBytes data = Payload(n, 7);
    EXPECT_EQ(Base64DecodeBytes(Base64EncodeBytes(data)), data) << n;
  }
}
