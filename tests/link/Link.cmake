# Line, frames and command execution: real sockets on 127.0.0.1.
shop_add_test(NAME link_line_tests
  SOURCES LinkEndToEndTest.cpp ncCommandTest.cpp LinkCommandTest.cpp LinkLineTest.cpp LinkSocksTest.cpp
          LinkHealthTest.cpp
  LIBS link test_support GTest::gtest_main
  TIMEOUT 60)

# Pure units of the link (frame reassembly, proxy handshake): byte vectors, no sockets.
shop_add_test(NAME link_unit_tests
  SOURCES FrameReceiverTest.cpp Socks5Test.cpp
  LIBS link GTest::gtest_main
  TIMEOUT 60)
