#pragma once
#include <string>
#include <vector>

class TSqlDatabase;

// What a check of a store found: a line for each rule it checked, and a line for
// each disagreement (none: the store is sound as far as these rules see).
struct TStoreCheckReport {
  std::vector<std::string> Checked;
  std::vector<std::string> Problems;
  bool Sound() const { return Problems.empty(); }
};

// Checks a store (an SQLite file or a PostgreSQL database) as it stands, in one
// read-only snapshot, so it runs beside a server that keeps booking:
//  - SQLite: PRAGMA integrity_check says "ok";
//  - the schema version is the one this server writes;
//  - the books, from the store's own tables, to the hundredth:
//    a player's money is its opening money plus its deposits, minus its
//    withdrawals, plus its spins' wins minus their losses, and never negative;
//    a shop's total in is the sum of its transactions' deposits, its total out
//    the sum of their withdrawals; a limited shop's credit is its opening
//    credit minus what went in plus what went out; an unlimited shop's credit
//    stays its opening credit.
class TStoreCheck {
 public:
  explicit TStoreCheck(TSqlDatabase& aDb) : FDb(aDb) {}
  TStoreCheckReport Run();

 private:
  void CheckIntegrity(TStoreCheckReport& aReport);
  bool CheckSchema(TStoreCheckReport& aReport);
  void CheckPlayers(TStoreCheckReport& aReport);
  void CheckShops(TStoreCheckReport& aReport);

  TSqlDatabase& FDb;
};
