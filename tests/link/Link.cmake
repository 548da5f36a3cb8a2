# Line, frames and command execution: real sockets on 127.0.0.1.
add_executable(LinkTests
  LinkEndToEndTest.cpp
  ncCommandTest.cpp
  LinkCommandTest.cpp
  LinkLineTest.cpp
  LinkSocksTest.cpp
)
target_link_libraries(LinkTests PRIVATE link GTest::gtest_main)
gtest_discover_tests(LinkTests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60)

# Pure units of the link (frame reassembly, proxy handshake): byte vectors, no sockets.
add_executable(LinkUnitTests
  FrameReceiverTest.cpp
  Socks5Test.cpp
)
target_link_libraries(LinkUnitTests PRIVATE link GTest::gtest_main)
gtest_discover_tests(LinkUnitTests DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60)
