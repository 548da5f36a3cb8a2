/*
 * Checks GetHash, which takes bytes, an algorithm number and a flag, against known digests, for
 * raw bytes and for base64 text. For each listed algorithm it also checks that CreateHash reports
 * the digest size and passes its self test, and that unknown numbers give an empty result. The
 * last test drives a TncEnc_hash object through Start, Feed and Finish, and expects an exception
 * when Feed or Finish comes outside that order.
 */
#include <gtest/gtest.h>

#include "Codec.h"
#include "CodecTestSupport.h"
#include "EncHash.h"

TEST(GetHash, DigestsWithThePublishedSha256) {
  // FIPS 180-2 example "abc", and the digest of no bytes.
  EXPECT_EQ(GetHash(Text("abc"), haSHA256, false),
            Hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // With the flag true, the same digest comes back as base64 text instead of raw bytes.
  EXPECT_EQ(GetHash(Text("abc"), haSHA256, true), Text("ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="));
  EXPECT_EQ(GetHash({}, haSHA256, false), Hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
  EXPECT_EQ(GetHash({}, haSHA256, true), Text("47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="));
  // FIPS 180-2, the two-block message.
  EXPECT_EQ(GetHash(Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"), haSHA256, false),
            Hex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"));
}

TEST(GetHash, ReproducesThePublishedDigestsOfEveryProvidedAlgorithm) {
  const struct {
    int Number;
    const char* Message;
    const char* Digest;
  } cases[] = {
      {haSHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {haSHA384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {haSHA512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80"
       "e2a9ac94fa54ca49f"},
      {haRipeMD128, "abc", "c14a12199c66e4ba84636b0f69144c77"},
      {haRipeMD160, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {haMD4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {haMD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {haMD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {haTiger, "abc", "2aab1484e8c158f2bfb8c5ff41b57a525129131c957b5f93"},
      {haTiger, "", "3293ac630c13f0245f92bbb1766e16167a4e58492dde73f3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetHash(Text(c.Message), c.Number, false), Hex(c.Digest)) << c.Number << " " << c.Message;
    auto hash = CreateHash(c.Number);
    ASSERT_TRUE(hash);
    // HashSize is in bits: each hex digit is four bits, so a 40-digit SHA-1 digest gives 160.
    EXPECT_EQ(hash->HashSize(), static_cast<int>(std::string(c.Digest).size() * 4));
    EXPECT_TRUE(hash->SelfTest()) << hash->Algorithm();
  }
}

TEST(GetHash, GivesNothingForAnUnknownOrUnprovidedNumber) {
  // haHaval has a named constant but still yields nothing, like the numbers with no algorithm
  // behind them. Both output forms are empty.
  for (int number : {0, -1, haHaval, 11, 1000}) {
    EXPECT_TRUE(GetHash(Text("abc"), number, false).empty()) << number;
    EXPECT_TRUE(GetHash(Text("abc"), number, true).empty()) << number;
  }
}

TEST(TncEnc_hash, RefusesToFeedOrFinishBeforeStartAndAfterFinish) {
  TncEnc_sha256 sha;
  std::uint8_t digest[32];
  try {
    // Feed before Start throws EncEnc_hash, which carries both a message and a class name.
    sha.Feed("a", 1);
    FAIL();
  } catch (const EncEnc_hash& e) {
    EXPECT_STREQ(e.what(), "Hash not initialized");
    EXPECT_STREQ(e.ClassName(), "EncEnc_hash");
  }
  // Finish before Start throws too.
  EXPECT_THROW(sha.Finish(digest), EncEnc_hash);
  sha.Start();
  sha.Feed("ab", 2);
  sha.Feed("c", 1);  // fed in pieces, same digest
  // Finish writes the 32-byte SHA-256 digest into the caller's buffer.
  sha.Finish(digest);
  EXPECT_EQ(TBytes(digest, digest + 32), Hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  EXPECT_THROW(sha.Feed("a", 1), EncEnc_hash);  // Finish wiped it
}
