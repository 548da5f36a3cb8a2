#pragma once
#include <cstdint>

// An amount of money as the books keep it: whole hundredths, never a binary
// fraction. Bound and read as such; a store keeps it exactly in its own form
// (SQLite an integer of hundredths, PostgreSQL a NUMERIC with two decimals).
struct TCents {
  std::int64_t Value = 0;
};
