#pragma once
#include <cstdint>
#include <functional>

// The system's 32-bit millisecond counter. Differences are taken modulo 2^32:
// use TickDiff(now, then), never plain subtraction of wider types.
std::uint32_t GetTickCount();

inline std::uint32_t TickDiff(std::uint32_t aNow, std::uint32_t aThen) { return aNow - aThen; }

using TTickSource = std::function<std::uint32_t()>;
// Replaces the tick source (tests); an empty function restores the monotonic clock.
// Returns the previous source.
TTickSource SetTickSource(TTickSource aSource);
