/*
 * Runs history reads one at a time on a connection opened on first use. Read takes FLock, gives
 * the query a fresh TRowBound of cMaxHistoryRows, and drops the connection on an SQL error so the
 * next read reopens it.
 */
#include "server/store/HistoryReads.h"

#include "server/store/HistoryQueries.h"
#include "server/store/SqlDatabase.h"

const char* const THistoryReads::cNarrowThePeriod = "More than 50000 rows in this period; narrow the period.";

THistoryReads::THistoryReads(std::string aStoreName) : FStoreName(std::move(aStoreName)) {}

THistoryReads::~THistoryReads() = default;

TSqlDatabase& THistoryReads::Db() {
  // Opened at the first read, or at the first one after a reset.
  if (!FDb) FDb = std::make_unique<TSqlDatabase>(FStoreName);
  return *FDb;
}

template <class TRead>
auto THistoryReads::Read(TRead aRead) {
  std::lock_guard<std::mutex> lock(FLock);
  // A new bound per call, so the limit counts one request's rows only.
  TRowBound bound(cMaxHistoryRows, cNarrowThePeriod);
  try {
    return aRead(Db(), bound);
  } catch (const ESqlError&) {
    FDb.reset();  // the next read opens the connection afresh (a restarted PostgreSQL)
    throw;
  }
}

TAdminShopsShifts THistoryReads::Shifts(std::int32_t aShopID, TDateTime aFrom, TDateTime aTo) {
  return Read([&](TSqlDatabase& db, TRowBound& bound) { return ReadShifts(db, aShopID, aFrom, aTo, &bound); });
}

TGameSessionInfosData THistoryReads::GameSessions(std::int32_t aShopID, TDateTime aFrom, TDateTime aTo) {
  return Read([&](TSqlDatabase& db, TRowBound& bound) { return ReadGameSessions(db, aShopID, aFrom, aTo, &bound); });
}

TGameSpinsData THistoryReads::GameSpins(const std::string& aGameSessionID) {
  return Read([&](TSqlDatabase& db, TRowBound& bound) { return ReadGameSpins(db, aGameSessionID, &bound); });
}
