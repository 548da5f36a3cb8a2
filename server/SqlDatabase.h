#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Exception.h"

struct sqlite3;
struct sqlite3_stmt;

// A store failure: SQLite's own message with the statement that failed.
class ESqlError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "ESqlError"; }
};

// One prepared statement. Values only ever reach SQL through Bind (no text is
// spliced into a statement), so outside input cannot change what a statement does.
class TSqlStatement {
 public:
  TSqlStatement(sqlite3* aDb, const char* aSql);
  ~TSqlStatement();
  TSqlStatement(const TSqlStatement&) = delete;
  TSqlStatement& operator=(const TSqlStatement&) = delete;

  // Bind by 1-based position; returns *this so calls chain.
  TSqlStatement& Bind(int aIndex, std::int64_t aValue);
  TSqlStatement& Bind(int aIndex, int aValue) { return Bind(aIndex, static_cast<std::int64_t>(aValue)); }
  TSqlStatement& Bind(int aIndex, double aValue);
  TSqlStatement& Bind(int aIndex, const std::string& aValue);
  TSqlStatement& Bind(int aIndex, const char* aValue) { return Bind(aIndex, std::string(aValue)); }
  TSqlStatement& Bind(int aIndex, const TBytes& aValue);
  TSqlStatement& BindNull(int aIndex);

  // Binds aArgs to positions 1, 2, ... in order.
  template <typename... A>
  TSqlStatement& BindAll(const A&... aArgs) {
    int i = 0;
    (Bind(++i, aArgs), ...);
    return *this;
  }

  // Next row: true while a row is available.
  bool Step();
  // Runs to completion (statements without rows).
  void Exec();

  std::int64_t Int64(int aColumn) const;
  std::int32_t Int(int aColumn) const { return static_cast<std::int32_t>(Int64(aColumn)); }
  double Double(int aColumn) const;
  std::string Text(int aColumn) const;
  TBytes Blob(int aColumn) const;
  bool IsNull(int aColumn) const;

 private:
  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
  std::string FSql;
};

// One SQLite connection. Not thread-safe: the owner serialises access.
class TSqlDatabase {
 public:
  explicit TSqlDatabase(const std::string& aFileName);
  ~TSqlDatabase();
  TSqlDatabase(const TSqlDatabase&) = delete;
  TSqlDatabase& operator=(const TSqlDatabase&) = delete;

  // Runs one or more statements without parameters (schema, pragmas).
  void ExecScript(const std::string& aSql);
  std::int64_t LastInsertRowId() const;
  int Changes() const;
  sqlite3* Handle() const { return FDb; }
  // Open transactions, the outermost included (TSqlTransaction keeps it).
  int TransactionDepth() const { return FDepth; }

  // Convenience for single statements.
  template <typename... A>
  void Exec(const char* aSql, const A&... aArgs) {
    TSqlStatement st(FDb, aSql);
    st.BindAll(aArgs...);
    st.Exec();
  }

 private:
  friend class TSqlTransaction;
  sqlite3* FDb = nullptr;
  int FDepth = 0;
};

// BEGIN IMMEDIATE on construction, ROLLBACK in the destructor unless Commit ran:
// a money movement is booked whole or not at all. Inside another transaction it
// is a savepoint of it, so a larger unit (seeding a network) stays one transaction.
class TSqlTransaction {
 public:
  explicit TSqlTransaction(TSqlDatabase& aDb);
  ~TSqlTransaction();
  void Commit();

 private:
  TSqlDatabase& FDb;
  int FLevel;
  bool FDone = false;
};
