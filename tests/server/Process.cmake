# Tests that start the real shop-server and talk to it with the link's client.
if(TARGET test_server_process)
  add_library(ServerProcessSupport STATIC ServerLedger.cpp)
  target_include_directories(ServerProcessSupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(ServerProcessSupport PUBLIC test_server_process server GTest::gtest)

  add_executable(ServerProcessTests ServerProcessTest.cpp ServerCrashTest.cpp ServerStoreProcessTest.cpp ServerLimitsTest.cpp)
  target_link_libraries(ServerProcessTests PRIVATE ServerProcessSupport GTest::gtest_main)
  # Makes the server's syncs fail on cue (LD_PRELOAD), for the fail-stop test.
  add_library(failing_sync_shim SHARED FailingSyncShim.cpp)
  target_link_libraries(failing_sync_shim PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(ServerProcessTests failing_sync_shim)
  target_compile_definitions(ServerProcessTests PRIVATE FAILING_SYNC_SHIM="$<TARGET_FILE:failing_sync_shim>")
  gtest_discover_tests(ServerProcessTests PROPERTIES TIMEOUT 300)
endif()
