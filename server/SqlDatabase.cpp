#include "SqlDatabase.h"

#include <sqlite3.h>

namespace {
// Every store error names its file: an operator must know which store to look at.
std::string StoreName(sqlite3* aDb) {
  const char* name = aDb ? sqlite3_db_filename(aDb, "main") : nullptr;
  return name && *name ? name : "(in memory)";
}

[[noreturn]] void Fail(sqlite3* aDb, const std::string& aWhat) {
  throw ESqlError("Store " + StoreName(aDb) + ": " + aWhat + ": " + (aDb ? sqlite3_errmsg(aDb) : "out of memory"));
}
}  // namespace

namespace {
// Compiled statements kept per connection; past this the least reused texts are
// simply compiled again (statements built from variable text never fill it).
constexpr std::size_t cMaxCachedStatements = 512;
}  // namespace

TSqlStatement::TSqlStatement(TSqlDatabase& aDb, std::string_view aSql) : FDb(aDb) {
  auto it = FDb.FCache.find(aSql);
  if (it == FDb.FCache.end()) it = FDb.FCache.emplace(std::string(aSql), std::vector<sqlite3_stmt*>()).first;
  FSql = &it->first;
  if (!it->second.empty()) {
    FStmt = it->second.back();
    it->second.pop_back();
    --FDb.FCached;
    return;
  }
  if (sqlite3_prepare_v2(FDb.FDb, FSql->data(), static_cast<int>(FSql->size()), &FStmt, nullptr) != SQLITE_OK)
    Fail(FDb.FDb, "prepare \"" + *FSql + "\"");
}

TSqlStatement::~TSqlStatement() {
  if (!FStmt) return;
  sqlite3_reset(FStmt);
  sqlite3_clear_bindings(FStmt);
  if (FDb.FCached >= cMaxCachedStatements) {
    sqlite3_finalize(FStmt);
    return;
  }
  FDb.FCache.find(*FSql)->second.push_back(FStmt);
  ++FDb.FCached;
}

TSqlStatement& TSqlStatement::Bind(int aIndex, std::int64_t aValue) {
  if (sqlite3_bind_int64(FStmt, aIndex, aValue) != SQLITE_OK) Fail(FDb.FDb, "bind");
  return *this;
}

TSqlStatement& TSqlStatement::Bind(int aIndex, double aValue) {
  if (sqlite3_bind_double(FStmt, aIndex, aValue) != SQLITE_OK) Fail(FDb.FDb, "bind");
  return *this;
}

TSqlStatement& TSqlStatement::Bind(int aIndex, const std::string& aValue) {
  if (sqlite3_bind_text(FStmt, aIndex, aValue.data(), static_cast<int>(aValue.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    Fail(FDb.FDb, "bind");
  return *this;
}

TSqlStatement& TSqlStatement::Bind(int aIndex, const TBytes& aValue) {
  if (sqlite3_bind_blob(FStmt, aIndex, aValue.data(), static_cast<int>(aValue.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    Fail(FDb.FDb, "bind");
  return *this;
}

TSqlStatement& TSqlStatement::Bind(int aIndex, TCents aValue) { return Bind(aIndex, aValue.Value); }

TSqlStatement& TSqlStatement::BindNull(int aIndex) {
  if (sqlite3_bind_null(FStmt, aIndex) != SQLITE_OK) Fail(FDb.FDb, "bind");
  return *this;
}

bool TSqlStatement::Step() {
  int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(FDb.FDb, "step \"" + *FSql + "\"");
}

void TSqlStatement::Exec() {
  while (Step()) {
  }
}

std::int64_t TSqlStatement::Int64(int aColumn) const { return sqlite3_column_int64(FStmt, aColumn); }
double TSqlStatement::Double(int aColumn) const { return sqlite3_column_double(FStmt, aColumn); }
TCents TSqlStatement::Cents(int aColumn) const { return TCents{sqlite3_column_int64(FStmt, aColumn)}; }

std::string TSqlStatement::Text(int aColumn) const {
  const unsigned char* p = sqlite3_column_text(FStmt, aColumn);
  int n = sqlite3_column_bytes(FStmt, aColumn);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

TBytes TSqlStatement::Blob(int aColumn) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(FStmt, aColumn));
  int n = sqlite3_column_bytes(FStmt, aColumn);
  return p ? TBytes(p, p + n) : TBytes();
}

bool TSqlStatement::IsNull(int aColumn) const { return sqlite3_column_type(FStmt, aColumn) == SQLITE_NULL; }

TSqlDatabase::TSqlDatabase(const std::string& aFileName) {
  int rc = sqlite3_open_v2(aFileName.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = FDb ? sqlite3_errmsg(FDb) : "out of memory";
    sqlite3_close(FDb);
    FDb = nullptr;
    throw ESqlError("Cannot open the store " + aFileName + ": " + msg);
  }
  sqlite3_busy_timeout(FDb, 10000);
}

TSqlDatabase::~TSqlDatabase() {
  for (auto& [sql, statements] : FCache)
    for (sqlite3_stmt* st : statements) sqlite3_finalize(st);
  sqlite3_close(FDb);
}

void TSqlDatabase::ExecScript(const std::string& aSql) {
  char* err = nullptr;
  if (sqlite3_exec(FDb, aSql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw ESqlError("Store " + StoreName(FDb) + ": SQL failed: " + msg);
  }
}

std::int64_t TSqlDatabase::LastInsertRowId() const { return sqlite3_last_insert_rowid(FDb); }
int TSqlDatabase::Changes() const { return sqlite3_changes(FDb); }

TSqlTransaction::TSqlTransaction(TSqlDatabase& aDb) : FDb(aDb), FLevel(aDb.FDepth) {
  // Compiled once per connection, as every statement: a money movement opens one or two.
  TSqlStatement(FDb, FLevel == 0 ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT s" + std::to_string(FLevel)).Exec();
  ++FDb.FDepth;
}

TSqlTransaction::~TSqlTransaction() {
  if (FDone) return;
  --FDb.FDepth;
  try {
    if (FLevel == 0)
      FDb.ExecScript("ROLLBACK");
    else
      FDb.ExecScript("ROLLBACK TO s" + std::to_string(FLevel) + "; RELEASE s" + std::to_string(FLevel));
  } catch (...) {
  }
}

void TSqlTransaction::Commit() {
  TSqlStatement(FDb, FLevel == 0 ? std::string("COMMIT") : "RELEASE s" + std::to_string(FLevel)).Exec();
  FDone = true;
  --FDb.FDepth;
}
