# Line, frames and command execution: round trips next to raw TCP and the codec.
add_executable(link_line_bench LinkBench.cpp)
target_link_libraries(link_line_bench PRIVATE link link_test_support benchmark::benchmark)
