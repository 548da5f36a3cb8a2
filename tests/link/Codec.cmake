# Payload codec: zlib, ciphers and their chaining, digests, Base64.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CODEC_TEST_CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
find_package(ZLIB REQUIRED)

# Crypto++ and zlib are used directly only as independent oracles for the
# expected bytes (single-block encryptions, gzip and raw deflate streams).
shop_add_test(NAME link_codec_tests
  SOURCES CodecTest.cpp CodecCompressionTest.cpp CipherTest.cpp HashTest.cpp
  LIBS link test_support GTest::gtest_main PkgConfig::CODEC_TEST_CRYPTOPP ZLIB::ZLIB)
