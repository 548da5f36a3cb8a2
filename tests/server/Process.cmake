# Tests that start the real shop-server and talk to it with the link's client.
if(TARGET shop-server)
  add_library(ServerProcessSupport STATIC ServerProcess.cpp ServerLedger.cpp)
  target_link_libraries(ServerProcessSupport PUBLIC server link GTest::gtest)
  target_compile_definitions(ServerProcessSupport PUBLIC SHOP_SERVER_EXE="$<TARGET_FILE:shop-server>")
  add_dependencies(ServerProcessSupport shop-server)

  add_executable(ServerProcessTests ServerProcessTest.cpp ServerCrashTest.cpp)
  target_link_libraries(ServerProcessTests PRIVATE ServerProcessSupport GTest::gtest_main)
  gtest_discover_tests(ServerProcessTests PROPERTIES TIMEOUT 300)
endif()
