#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "wire/Records.h"

class TSqlDatabase;

// The history a manager or cashier reads (shifts with their movements, game sessions,
// spins), on a connection of its own: an SQLite reader in WAL mode sees the last
// commit and never holds the writer, a PostgreSQL connection runs beside the
// store's. Each read is bounded at cMaxHistoryRows rows; past that the request is
// refused with cNarrowThePeriod, and nothing larger is read or encoded. The caller
// checks the rights (under the store's mutex) first. Thread-safe: reads take turns
// on the one connection.
class THistoryReads {
 public:
  static constexpr std::int64_t cMaxHistoryRows = 50000;
  static const char* const cNarrowThePeriod;

  // aStoreName: the store's file name or postgresql:// URL; the connection opens at the first read.
  explicit THistoryReads(std::string aStoreName);
  ~THistoryReads();

  TAdminShopsShifts Shifts(std::int32_t aShopID, TDateTime aFrom, TDateTime aTo);
  TGameSessionInfosData GameSessions(std::int32_t aShopID, TDateTime aFrom, TDateTime aTo);
  TGameSpinsData GameSpins(const std::string& aGameSessionID);

 private:
  TSqlDatabase& Db();
  template <class TRead>
  auto Read(TRead aRead);

  std::string FStoreName;
  std::mutex FLock;
  std::unique_ptr<TSqlDatabase> FDb;
};
