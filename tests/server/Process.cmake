# Tests that start the real shop-server and talk to it with the link's client.
if(TARGET test_server_process)
  add_library(ServerProcessSupport STATIC ServerLedger.cpp)
  target_include_directories(ServerProcessSupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(ServerProcessSupport PUBLIC test_server_process server GTest::gtest)

  add_executable(ServerProcessTests ServerProcessTest.cpp ServerCrashTest.cpp ServerLimitsTest.cpp)
  target_link_libraries(ServerProcessTests PRIVATE ServerProcessSupport GTest::gtest_main)
  gtest_discover_tests(ServerProcessTests PROPERTIES TIMEOUT 300)
endif()
