#pragma once
#include <cstdint>
#include <vector>

// A byte string: a record image, a message payload, a file's content.
using TBytes = std::vector<std::uint8_t>;

// Days since 30 December 1899, the time of day as the fraction.
using TDateTime = double;
