# The link through Tor beside the link direct: a private Tor network on 127.0.0.1, shop-server as
# an onion service; connect time to the first answer and command round trips.
add_executable(link_onion_bench OnionBench.cpp)
target_link_libraries(link_onion_bench PRIVATE test_server_process link benchmark::benchmark)
