# Payload codec: zlib, ciphers and their chaining, digests, Base64.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CODEC_TEST_CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
find_package(ZLIB REQUIRED)

add_executable(CodecTests
  CodecTest.cpp
  CodecCompressionTest.cpp
  CipherTest.cpp
  HashTest.cpp
)
# Crypto++ and zlib are used directly only as independent oracles for the
# expected bytes (single-block encryptions, gzip and raw deflate streams).
target_link_libraries(CodecTests PRIVATE link test_support GTest::gtest_main PkgConfig::CODEC_TEST_CRYPTOPP ZLIB::ZLIB)
gtest_discover_tests(CodecTests)
