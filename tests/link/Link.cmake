# Line, frames and command execution: real sockets on 127.0.0.1.
shop_add_test(NAME link_line_tests
  SOURCES LinkEndToEndTest.cpp ncCommandTest.cpp LinkCommandTest.cpp LinkLineTest.cpp LinkSocksTest.cpp
  LIBS link GTest::gtest_main
  TIMEOUT 60)
