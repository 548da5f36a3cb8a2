# Line, frames and command execution: round trips next to raw TCP and the codec.
add_executable(LinkBench LinkBench.cpp)
target_link_libraries(LinkBench PRIVATE link benchmark::benchmark)
