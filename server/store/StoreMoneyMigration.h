#pragma once
#include <cstdint>

class TSqlDatabase;

// The store step that keeps money as whole hundredths: every money column of a
// SQLite store of the previous version, REAL until then, becomes an INTEGER of
// hundredths, each amount rounded to the nearest hundredth. Runs inside the
// caller's migration transaction.
struct TMoneyMove {
  std::int64_t Rows = 0;     // rows moved
  std::int64_t Rounded = 0;  // amounts further from a whole hundredth than binary rounding explains
};
TMoneyMove MoveMoneyToHundredths(TSqlDatabase& aDb);
