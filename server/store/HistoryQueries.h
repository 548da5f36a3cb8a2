#pragma once
// The history the consoles read (shifts with their movements, game sessions, spins)
// as statements on a connection to the store: the store's own, or a reader of its own
// beside it. Each read takes an optional row bound; without one it reads every row.
#include <cstdint>
#include <string>

#include "wire/Records.h"

class TSqlDatabase;

// Counts the rows one read yields (across all its statements) and refuses the read
// with ERefused(aRefusal) once there are more than aMaxRows.
class TRowBound {
 public:
  TRowBound(std::int64_t aMaxRows, const char* aRefusal) : FMaxRows(aMaxRows), FRefusal(aRefusal) {}
  void Count();
  // The LIMIT that reads one row past what is left: enough to tell the bound was passed.
  std::int64_t Left() const { return FMaxRows - FRows + 1; }

 private:
  std::int64_t FMaxRows;
  const char* FRefusal;
  std::int64_t FRows = 0;
};

// The shop's open shift with its movements; empty when the shop has none open.
TAdminShopsShift ReadCurrentShift(TSqlDatabase& aDb, std::int32_t aShopID);
// The shifts of the shop that overlap [aFrom, aTo], each with its movements.
TAdminShopsShifts ReadShifts(TSqlDatabase& aDb, std::int32_t aShopID, TDateTime aFrom, TDateTime aTo,
                             TRowBound* aBound = nullptr);
// The game sessions of the shop that overlap [aFrom, aTo].
TGameSessionInfosData ReadGameSessions(TSqlDatabase& aDb, std::int32_t aShopID, TDateTime aFrom, TDateTime aTo,
                                       TRowBound* aBound = nullptr);
TGameSpinsData ReadGameSpins(TSqlDatabase& aDb, const std::string& aGameSessionID, TRowBound* aBound = nullptr);
