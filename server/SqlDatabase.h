#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Bytes.h"
#include "Exception.h"

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;
struct pg_result;

// A store failure: the database's own message with the statement that failed.
class ESqlError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "ESqlError"; }
};

class TSqlDatabase;

// An amount of money as the books keep it: whole hundredths, never a binary
// fraction. Bound and read as such; a store keeps it exactly in its own form
// (SQLite an integer of hundredths, PostgreSQL a NUMERIC with two decimals).
struct TCents {
  std::int64_t Value = 0;
};

// Whether aName names a PostgreSQL database (postgresql://… or postgres://…)
// rather than an SQLite file.
bool IsPostgresUrl(std::string_view aName);
// A store's name fit for a log line or an error text: a file name as it is, a
// PostgreSQL URL without any password it carries.
std::string StoreDisplayName(const std::string& aName);

// One statement. Values only ever reach SQL through Bind (no text is spliced
// into a statement), so outside input cannot change what a statement does.
// Placeholders are numbered: ?1, ?2 … (PostgreSQL's $1, $2 … are written for it).
// The compiled form is kept by the connection, so a statement text is compiled
// once per connection (SQLite: borrowed from the cache and given back, reset,
// when the statement goes; PostgreSQL: prepared once per text and parameter types).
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
  struct TPgParam {
    unsigned Type = 0;  // 0: NULL, its type left to the statement
    std::string Value;
    bool Binary = false;
  };
  void BindPg(int aIndex, unsigned aType, std::string aValue, bool aBinary = false);
  bool StepPg();
  const char* PgValue(int aColumn) const;

  TSqlDatabase& FDb;
  sqlite3_stmt* FStmt = nullptr;
  const std::string* FSql = nullptr;  // the cache's key: lives as long as the connection
  // PostgreSQL: the values bound, then the whole result, read row by row.
  std::vector<TPgParam> FParams;
  pg_result* FResult = nullptr;
  int FRow = -1;
};

// One connection to the store: an SQLite file, or a PostgreSQL database when the
// name is a postgresql:// URL (its password, if any, from PGPASSFILE or ~/.pgpass;
// a password in the URL is never shown). Not thread-safe: the owner serialises access.
class TSqlDatabase {
 public:
  explicit TSqlDatabase(const std::string& aName);
  ~TSqlDatabase();
  TSqlDatabase(const TSqlDatabase&) = delete;
  TSqlDatabase& operator=(const TSqlDatabase&) = delete;

  bool IsPostgres() const { return FPg != nullptr; }
  // The file, or host/database: what error texts and log lines name.
  const std::string& Name() const { return FName; }
  // Runs one or more statements without parameters (schema, pragmas).
  void ExecScript(const std::string& aSql);
  // The SQLite connection, for what only SQLite has (checkpoints, change counts);
  // raises ESqlError on a PostgreSQL store.
  sqlite3* Sqlite() const;
  // Whether the store has table aName.
  bool HasTable(const std::string& aName);
  // A PostgreSQL connection found lost (a statement failed with it): whatever the last
  // statement sent may or may not have been done.
  bool ConnectionLost() const;
  // Open transactions, the outermost included (TSqlTransaction keeps it).
  int TransactionDepth() const { return FDepth; }
  // Outermost transactions begun on this connection so far: tells one from the next.
  std::uint64_t TransactionsBegun() const { return FBegun; }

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
  // A PostgreSQL statement text as the server reads it and its prepared forms,
  // one per list of parameter types (their names are "s1", "s2" …).
  struct TPgText {
    std::string Sql;
    int Params = 0;
    std::unordered_map<std::string, std::string> Prepared;
  };
  void OpenPostgres(const std::string& aUrl);
  // A PostgreSQL connection found lost outside a transaction is made again;
  // inside one the transaction fails (raises ESqlError).
  void RequireConnection();
  [[noreturn]] void FailPg(pg_result* aResult, const std::string& aWhat);

  // Compiled statements not in use, by their text. A text in use twice at once
  // (a statement run inside another's loop) gets a second compiled copy.
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>, THash, std::equal_to<>> FCache;
  std::size_t FCached = 0;
  sqlite3* FDb = nullptr;
  pg_conn* FPg = nullptr;
  std::unordered_map<std::string, TPgText, THash, std::equal_to<>> FPgTexts;
  std::uint64_t FPgPrepared = 0;
  std::string FName;
  int FDepth = 0;
  std::uint64_t FBegun = 0;
};

// A transaction on construction (SQLite BEGIN IMMEDIATE: the one writer;
// PostgreSQL READ COMMITTED: the store takes its row locks), ROLLBACK in the
// destructor unless Commit ran: a money movement is booked whole or not at all.
// Inside another transaction it is a savepoint of it, so a larger unit (seeding
// a network) stays one transaction. A COMMIT whose outcome is unknown (the
// connection went) raises ESqlError: it is never reported as done.
class TSqlTransaction {
 public:
  explicit TSqlTransaction(TSqlDatabase& aDb);
  ~TSqlTransaction();
  void Commit();

 private:
  using TClock = std::chrono::steady_clock;
  TSqlDatabase& FDb;
  int FLevel;
  TClock::time_point FStarted;  // the store's metrics time it to its commit
  bool FDone = false;
};
