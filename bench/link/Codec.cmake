# Payload codec: the cost per message next to the raw library cost.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CODEC_BENCH_CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
find_package(ZLIB REQUIRED)

add_executable(link_codec_bench CodecBench.cpp)
target_link_libraries(link_codec_bench PRIVATE link benchmark::benchmark PkgConfig::CODEC_BENCH_CRYPTOPP ZLIB::ZLIB)
