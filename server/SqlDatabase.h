#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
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

class TSqlDatabase;

// An amount of money as the books keep it: whole hundredths, never a binary
// fraction. Bound and read as such; a store keeps it exactly in its own form.
struct TCents {
  std::int64_t Value = 0;
};

// One prepared statement. Values only ever reach SQL through Bind (no text is
// spliced into a statement), so outside input cannot change what a statement does.
// The compiled form is borrowed from the connection's cache and given back, reset,
// when the statement goes, so a statement text is compiled once per connection.
class TSqlStatement {
 public:
  TSqlStatement(TSqlDatabase& aDb, std::string_view aSql);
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
  TSqlStatement& Bind(int aIndex, TCents aValue);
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
  TCents Cents(int aColumn) const;
  std::string Text(int aColumn) const;
  TBytes Blob(int aColumn) const;
  bool IsNull(int aColumn) const;

 private:
  TSqlDatabase& FDb;
  sqlite3_stmt* FStmt = nullptr;
  const std::string* FSql = nullptr;  // the cache's key: lives as long as the connection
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
    TSqlStatement st(*this, aSql);
    st.BindAll(aArgs...);
    st.Exec();
  }

 private:
  friend class TSqlTransaction;
  friend class TSqlStatement;
  struct THash {
    using is_transparent = void;
    std::size_t operator()(std::string_view aText) const { return std::hash<std::string_view>()(aText); }
  };
  // Compiled statements not in use, by their text. A text in use twice at once
  // (a statement run inside another's loop) gets a second compiled copy.
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>, THash, std::equal_to<>> FCache;
  std::size_t FCached = 0;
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
