#include "SqlDatabase.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ServerLog.h"
#include "ServerMetrics.h"

namespace {
// Every store error names its file: an operator must know which store to look at.
std::string StoreName(sqlite3* aDb) {
  const char* name = aDb ? sqlite3_db_filename(aDb, "main") : nullptr;
  return name && *name ? name : "(in memory)";
}

[[noreturn]] void Fail(sqlite3* aDb, const std::string& aWhat) {
  throw ESqlError("Store " + StoreName(aDb) + ": " + aWhat + ": " + (aDb ? sqlite3_errmsg(aDb) : "out of memory"));
}

// Compiled statements kept per connection; past this the least reused texts are
// simply compiled again (statements built from variable text never fill it).
constexpr std::size_t cMaxCachedStatements = 512;

// PostgreSQL's type numbers (pg_type.oid) of what a statement binds: every
// parameter is typed, so CASE and arithmetic never guess an integer for money.
constexpr Oid cPgInt8 = 20, cPgFloat8 = 701, cPgText = 25, cPgBytea = 17, cPgNumeric = 1700;

char TypeLetter(unsigned aType) {
  switch (aType) {
    case cPgInt8:
      return 'i';
    case cPgFloat8:
      return 'd';
    case cPgText:
      return 't';
    case cPgBytea:
      return 'b';
    case cPgNumeric:
      return 'n';
    default:
      return '0';
  }
}

// ?N placeholders as PostgreSQL's $N, outside quoted text and comments; aParams
// receives the highest N.
std::string PostgresPlaceholders(std::string_view aSql, int& aParams) {
  std::string out;
  out.reserve(aSql.size() + 8);
  aParams = 0;
  for (std::size_t i = 0; i < aSql.size(); ++i) {
    char c = aSql[i];
    if (c == '\'' || c == '"') {
      std::size_t end = aSql.find(c, i + 1);
      if (end == std::string_view::npos) end = aSql.size() - 1;
      out.append(aSql.substr(i, end - i + 1));
      i = end;
      continue;
    }
    if (c == '-' && i + 1 < aSql.size() && aSql[i + 1] == '-') {
      std::size_t end = aSql.find('\n', i);
      if (end == std::string_view::npos) end = aSql.size() - 1;
      out.append(aSql.substr(i, end - i + 1));
      i = end;
      continue;
    }
    if (c == '?' && i + 1 < aSql.size() && aSql[i + 1] >= '0' && aSql[i + 1] <= '9') {
      int n = 0;
      std::size_t j = i + 1;
      while (j < aSql.size() && aSql[j] >= '0' && aSql[j] <= '9') n = n * 10 + (aSql[j++] - '0');
      aParams = std::max(aParams, n);
      out += '$';
      out.append(aSql.substr(i + 1, j - i - 1));
      i = j - 1;
      continue;
    }
    out += c;
  }
  return out;
}

// A NUMERIC (or any decimal) text as whole hundredths, exactly; a third decimal
// rounds half away from zero. Texts with an exponent go through a double.
TCents ParseCents(const char* aText) {
  const char* p = aText;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::int64_t whole = 0, fraction = 0;
  while (*p >= '0' && *p <= '9') whole = whole * 10 + (*p++ - '0');
  int digits = 0;
  bool roundUp = false;
  if (*p == '.') {
    ++p;
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (digits < 2)
        fraction = fraction * 10 + (*p - '0'), ++digits;
      else if (digits++ == 2)
        roundUp = *p >= '5';
    }
  }
  if (*p != '\0') return TCents{std::llround(std::strtod(aText, nullptr) * 100)};
  for (; digits < 2; ++digits) fraction *= 10;
  std::int64_t cents = whole * 100 + fraction + (roundUp ? 1 : 0);
  return TCents{negative ? -cents : cents};
}

std::string CentsText(std::int64_t aCents) {
  std::uint64_t magnitude = aCents < 0 ? 0 - static_cast<std::uint64_t>(aCents) : static_cast<std::uint64_t>(aCents);
  std::string fraction = std::to_string(magnitude % 100);
  if (fraction.size() < 2) fraction.insert(0, "0");
  return (aCents < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

std::string DoubleText(double aValue) {
  if (std::isnan(aValue)) return "NaN";
  if (std::isinf(aValue)) return aValue < 0 ? "-Infinity" : "Infinity";
  char text[64];
  auto r = std::to_chars(text, text + sizeof text, aValue);
  return std::string(text, r.ptr);
}

void IgnoreNotice(void*, const char*) {}
}  // namespace

bool IsPostgresUrl(std::string_view aName) {
  return aName.rfind("postgresql://", 0) == 0 || aName.rfind("postgres://", 0) == 0;
}

std::string StoreDisplayName(const std::string& aName) {
  if (!IsPostgresUrl(aName)) return aName;
  std::string out = aName;
  // postgresql://user:password@host/db: the user stays, the password goes.
  std::size_t start = out.find("://") + 3;
  std::size_t authorityEnd = out.find_first_of("/?", start);
  if (authorityEnd == std::string::npos) authorityEnd = out.size();
  std::size_t at = out.rfind('@', authorityEnd - 1);
  if (at != std::string::npos && at >= start) {
    std::size_t colon = out.find(':', start);
    if (colon != std::string::npos && colon < at) out.erase(colon, at - colon);
  }
  // …?password=… among the parameters.
  std::size_t query = out.find('?');
  if (query != std::string::npos) {
    std::string kept = out.substr(0, query);
    std::string params = out.substr(query + 1);
    char separator = '?';
    std::size_t from = 0;
    while (from <= params.size()) {
      std::size_t end = params.find('&', from);
      if (end == std::string::npos) end = params.size();
      std::string param = params.substr(from, end - from);
      if (!param.empty() && param.rfind("password=", 0) != 0) {
        kept += separator;
        kept += param;
        separator = '&';
      }
      from = end + 1;
    }
    out = kept;
  }
  return out;
}

TSqlStatement::TSqlStatement(TSqlDatabase& aDb, std::string_view aSql) : FDb(aDb) {
  if (FDb.FPg) {
    auto it = FDb.FPgTexts.find(aSql);
    if (it == FDb.FPgTexts.end()) {
      TSqlDatabase::TPgText text;
      text.Sql = PostgresPlaceholders(aSql, text.Params);
      it = FDb.FPgTexts.emplace(std::string(aSql), std::move(text)).first;
    }
    FSql = &it->first;
    FParams.resize(static_cast<std::size_t>(it->second.Params));
    return;
  }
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
  if (FResult) PQclear(FResult);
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

void TSqlStatement::BindPg(int aIndex, unsigned aType, std::string aValue, bool aBinary) {
  if (aIndex < 1 || static_cast<std::size_t>(aIndex) > FParams.size())
    throw ESqlError("Store " + FDb.FName + ": bind: no parameter ?" + std::to_string(aIndex) + " in \"" + *FSql + "\"");
  FParams[static_cast<std::size_t>(aIndex - 1)] = TPgParam{aType, std::move(aValue), aBinary};
}

TSqlStatement& TSqlStatement::Bind(int aIndex, std::int64_t aValue) {
  if (FDb.FPg) {
    BindPg(aIndex, cPgInt8, std::to_string(aValue));
    return *this;
  }
  if (sqlite3_bind_int64(FStmt, aIndex, aValue) != SQLITE_OK) Fail(FDb.FDb, "bind");
  return *this;
}

TSqlStatement& TSqlStatement::Bind(int aIndex, double aValue) {
  if (FDb.FPg) {
    BindPg(aIndex, cPgFloat8, DoubleText(aValue));
    return *this;
  }
  if (sqlite3_bind_double(FStmt, aIndex, aValue) != SQLITE_OK) Fail(FDb.FDb, "bind");
  return *this;
}

TSqlStatement& TSqlStatement::Bind(int aIndex, const std::string& aValue) {
  if (FDb.FPg) {
    // Sent with its length: a text PostgreSQL cannot hold (a zero byte, broken
    // UTF-8) is refused whole, never cut.
    BindPg(aIndex, cPgText, aValue, true);
    return *this;
  }
  if (sqlite3_bind_text(FStmt, aIndex, aValue.data(), static_cast<int>(aValue.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    Fail(FDb.FDb, "bind");
  return *this;
}

TSqlStatement& TSqlStatement::Bind(int aIndex, const TBytes& aValue) {
  if (FDb.FPg) {
    BindPg(aIndex, cPgBytea, std::string(aValue.begin(), aValue.end()), true);
    return *this;
  }
  if (sqlite3_bind_blob(FStmt, aIndex, aValue.data(), static_cast<int>(aValue.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    Fail(FDb.FDb, "bind");
  return *this;
}

TSqlStatement& TSqlStatement::Bind(int aIndex, TCents aValue) {
  if (FDb.FPg) {
    BindPg(aIndex, cPgNumeric, CentsText(aValue.Value));
    return *this;
  }
  return Bind(aIndex, aValue.Value);
}

TSqlStatement& TSqlStatement::BindNull(int aIndex) {
  if (FDb.FPg) {
    BindPg(aIndex, 0, std::string());
    return *this;
  }
  if (sqlite3_bind_null(FStmt, aIndex) != SQLITE_OK) Fail(FDb.FDb, "bind");
  return *this;
}

bool TSqlStatement::StepPg() {
  if (!FResult) {
    FDb.RequireConnection();
    TSqlDatabase::TPgText& text = FDb.FPgTexts.find(*FSql)->second;
    const auto n = FParams.size();
    std::string types(n, '0');
    std::vector<Oid> oids(n);
    std::vector<const char*> values(n);
    std::vector<int> lengths(n), formats(n);
    for (std::size_t i = 0; i < n; ++i) {
      const TPgParam& p = FParams[i];
      types[i] = TypeLetter(p.Type);
      oids[i] = p.Type;
      values[i] = p.Type == 0 ? nullptr : p.Value.c_str();
      lengths[i] = static_cast<int>(p.Value.size());
      formats[i] = p.Binary ? 1 : 0;
    }
    auto prepared = text.Prepared.find(types);
    if (prepared == text.Prepared.end() && FDb.FPgPrepared < cMaxCachedStatements) {
      std::string name = "s" + std::to_string(++FDb.FPgPrepared);
      PGresult* r = PQprepare(FDb.FPg, name.c_str(), text.Sql.c_str(), static_cast<int>(n), oids.data());
      if (PQresultStatus(r) != PGRES_COMMAND_OK) FDb.FailPg(r, "prepare \"" + *FSql + "\"");
      PQclear(r);
      prepared = text.Prepared.emplace(types, std::move(name)).first;
    }
    FResult = prepared != text.Prepared.end()
                  ? PQexecPrepared(FDb.FPg, prepared->second.c_str(), static_cast<int>(n), values.data(),
                                   lengths.data(), formats.data(), 0)
                  : PQexecParams(FDb.FPg, text.Sql.c_str(), static_cast<int>(n), oids.data(), values.data(),
                                 lengths.data(), formats.data(), 0);
    ExecStatusType status = PQresultStatus(FResult);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      PGresult* failed = FResult;
      FResult = nullptr;
      FDb.FailPg(failed, "step \"" + *FSql + "\"");
    }
    FRow = -1;
  }
  return ++FRow < PQntuples(FResult);
}

bool TSqlStatement::Step() {
  if (FDb.FPg) return StepPg();
  int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(FDb.FDb, "step \"" + *FSql + "\"");
}

void TSqlStatement::Exec() {
  while (Step()) {
  }
}

const char* TSqlStatement::PgValue(int aColumn) const {
  if (!FResult || FRow < 0 || FRow >= PQntuples(FResult) || aColumn < 0 || aColumn >= PQnfields(FResult) ||
      PQgetisnull(FResult, FRow, aColumn))
    return nullptr;
  return PQgetvalue(FResult, FRow, aColumn);
}

std::int64_t TSqlStatement::Int64(int aColumn) const {
  if (!FDb.FPg) return sqlite3_column_int64(FStmt, aColumn);
  const char* v = PgValue(aColumn);
  if (!v) return 0;
  if (v[0] == 't' && v[1] == '\0') return 1;  // a boolean
  if (v[0] == 'f' && v[1] == '\0') return 0;
  char* end = nullptr;
  long long n = std::strtoll(v, &end, 10);
  // A fraction (a NUMERIC sum, a double) is cut toward zero, as SQLite reads a REAL as an integer.
  if (*end == '.' || *end == 'e' || *end == 'E') return static_cast<std::int64_t>(std::strtod(v, nullptr));
  return n;
}

double TSqlStatement::Double(int aColumn) const {
  if (!FDb.FPg) return sqlite3_column_double(FStmt, aColumn);
  const char* v = PgValue(aColumn);
  return v ? std::strtod(v, nullptr) : 0.0;
}

TCents TSqlStatement::Cents(int aColumn) const {
  if (!FDb.FPg) return TCents{sqlite3_column_int64(FStmt, aColumn)};
  const char* v = PgValue(aColumn);
  return v ? ParseCents(v) : TCents{};
}

std::string TSqlStatement::Text(int aColumn) const {
  if (FDb.FPg) {
    const char* v = PgValue(aColumn);
    return v ? std::string(v, static_cast<std::size_t>(PQgetlength(FResult, FRow, aColumn))) : std::string();
  }
  const unsigned char* p = sqlite3_column_text(FStmt, aColumn);
  int n = sqlite3_column_bytes(FStmt, aColumn);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

TBytes TSqlStatement::Blob(int aColumn) const {
  if (FDb.FPg) {
    const char* v = PgValue(aColumn);
    if (!v) return {};
    std::size_t n = 0;
    unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &n);
    if (!bytes) throw ESqlError("Store " + FDb.FName + ": out of memory reading a value");
    TBytes out(bytes, bytes + n);
    PQfreemem(bytes);
    return out;
  }
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(FStmt, aColumn));
  int n = sqlite3_column_bytes(FStmt, aColumn);
  return p ? TBytes(p, p + n) : TBytes();
}

bool TSqlStatement::IsNull(int aColumn) const {
  if (FDb.FPg) return PgValue(aColumn) == nullptr;
  return sqlite3_column_type(FStmt, aColumn) == SQLITE_NULL;
}

TSqlDatabase::TSqlDatabase(const std::string& aName) : FName(aName) {
  if (IsPostgresUrl(aName)) {
    OpenPostgres(aName);
    return;
  }
  int rc =
      sqlite3_open_v2(aName.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = FDb ? sqlite3_errmsg(FDb) : "out of memory";
    sqlite3_close(FDb);
    FDb = nullptr;
    throw ESqlError("Cannot open the store " + aName + ": " + msg);
  }
  sqlite3_busy_timeout(FDb, 10000);
}

void TSqlDatabase::OpenPostgres(const std::string& aUrl) {
  // Earlier keywords are defaults the URL may override. Nobody waits forever:
  // not for a database that does not answer (connecting, a dead line found by
  // keep-alives), not for a statement, and no server that stopped in the middle
  // of a transaction holds the others' locks for long.
  static const char* const cDefaults[][2] = {
      {"connect_timeout", "10"},
      {"keepalives_idle", "30"},
      {"keepalives_interval", "10"},
      {"keepalives_count", "3"},
      {"tcp_user_timeout", "60000"},
      {"options", "-c statement_timeout=60000 -c idle_in_transaction_session_timeout=60000"},
      {"application_name", "shop-server"},
      {"client_encoding", "UTF8"},
  };
  std::vector<const char*> keys, values;
  for (const auto& d : cDefaults) {
    keys.push_back(d[0]);
    values.push_back(d[1]);
  }
  keys.insert(keys.end(), {"dbname", nullptr});
  values.insert(values.end(), {aUrl.c_str(), nullptr});
  FPg = PQconnectdbParams(keys.data(), values.data(), 1);
  if (!FPg || PQstatus(FPg) != CONNECTION_OK) {
    std::string msg = FPg ? PQerrorMessage(FPg) : "out of memory";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    PQfinish(FPg);
    FPg = nullptr;
    throw ESqlError("Cannot open the store " + StoreDisplayName(aUrl) + ": " + msg);
  }
  PQsetNoticeProcessor(FPg, IgnoreNotice, nullptr);
  const char* host = PQhost(FPg);
  FName = std::string(host && *host ? host : "localhost") + ":" + PQport(FPg) + "/" + PQdb(FPg);
}

TSqlDatabase::~TSqlDatabase() {
  for (auto& [sql, statements] : FCache)
    for (sqlite3_stmt* st : statements) sqlite3_finalize(st);
  if (FDb) sqlite3_close(FDb);
  if (FPg) PQfinish(FPg);
}

sqlite3* TSqlDatabase::Sqlite() const {
  if (!FDb) throw ESqlError("The store " + FName + " is not an SQLite file");
  return FDb;
}

bool TSqlDatabase::HasTable(const std::string& aName) {
  TSqlStatement st(*this, FPg ? "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() "
                                "AND table_name = ?1"
                              : "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  st.Bind(1, aName);
  return st.Step();
}

bool TSqlDatabase::ConnectionLost() const { return FPg && PQstatus(FPg) != CONNECTION_OK; }

void TSqlDatabase::RequireConnection() {
  if (PQstatus(FPg) == CONNECTION_OK) return;
  if (FDepth > 0) throw ESqlError("Store " + FName + ": the connection was lost during a transaction");
  ServerLog("reconnecting to the store " + FName);
  PQreset(FPg);
  // A new connection has none of the old one's prepared statements.
  for (auto& [sql, text] : FPgTexts) text.Prepared.clear();
  FPgPrepared = 0;
  if (PQstatus(FPg) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(FPg);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    ServerLog("cannot reconnect to the store " + FName + ": " + LogText(msg));
    throw ESqlError("Store " + FName + ": cannot reconnect: " + msg);
  }
  ServerMetrics().StoreReconnected(TServerMetrics::scQueries);
  PQsetNoticeProcessor(FPg, IgnoreNotice, nullptr);
}

void TSqlDatabase::FailPg(pg_result* aResult, const std::string& aWhat) {
  std::string msg = aResult ? PQresultErrorMessage(aResult) : "";
  if (msg.empty()) msg = PQerrorMessage(FPg);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  PQclear(aResult);
  if (PQstatus(FPg) != CONNECTION_OK) {
    ServerLog("lost the connection to the store " + FName + ": " + LogText(msg));
    msg = "the connection was lost: " + msg;
  }
  throw ESqlError("Store " + FName + ": " + aWhat + ": " + msg);
}

void TSqlDatabase::ExecScript(const std::string& aSql) {
  if (FPg) {
    if (FDepth == 0) RequireConnection();
    PGresult* r = PQexec(FPg, aSql.c_str());
    ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) FailPg(r, "SQL failed");
    // COMMIT of a transaction a failed statement aborted answers ROLLBACK.
    bool rolledBack = aSql == "COMMIT" && std::strcmp(PQcmdStatus(r), "ROLLBACK") == 0;
    PQclear(r);
    if (rolledBack) throw ESqlError("Store " + FName + ": the transaction failed and was rolled back");
    return;
  }
  char* err = nullptr;
  if (sqlite3_exec(FDb, aSql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw ESqlError("Store " + StoreName(FDb) + ": SQL failed: " + msg);
  }
}

TSqlTransaction::TSqlTransaction(TSqlDatabase& aDb) : FDb(aDb), FLevel(aDb.FDepth), FStarted(TClock::now()) {
  if (FLevel == 0) ++FDb.FBegun;
  const std::string sql = FLevel > 0         ? "SAVEPOINT s" + std::to_string(FLevel)
                          : FDb.IsPostgres() ? "BEGIN ISOLATION LEVEL READ COMMITTED"
                                             : "BEGIN IMMEDIATE";
  // SQLite's are compiled once per connection, as every statement: a money movement opens one or two.
  if (FDb.IsPostgres())
    FDb.ExecScript(sql);
  else
    TSqlStatement(FDb, sql).Exec();
  ++FDb.FDepth;
}

TSqlTransaction::~TSqlTransaction() {
  if (FDone) return;
  --FDb.FDepth;
  // A lost PostgreSQL connection took its transaction with it; the next request connects again.
  if (FDb.FPg && PQstatus(FDb.FPg) != CONNECTION_OK) return;
  try {
    if (FLevel == 0)
      FDb.ExecScript("ROLLBACK");
    else
      FDb.ExecScript("ROLLBACK TO s" + std::to_string(FLevel) + "; RELEASE s" + std::to_string(FLevel));
  } catch (...) {
  }
}

void TSqlTransaction::Commit() {
  const std::string sql = FLevel == 0 ? std::string("COMMIT") : "RELEASE s" + std::to_string(FLevel);
  try {
    if (FDb.IsPostgres())
      FDb.ExecScript(sql);
    else
      TSqlStatement(FDb, sql).Exec();
  } catch (const ESqlError& e) {
    // The COMMIT went out and no answer came back: it may or may not have been booked.
    if (FLevel == 0 && FDb.FPg && PQstatus(FDb.FPg) != CONNECTION_OK)
      throw ESqlError(std::string(e.what()) + " (whether the transaction was committed is unknown)");
    throw;
  }
  FDone = true;
  --FDb.FDepth;
  if (FLevel == 0) ServerMetrics().Transaction(std::chrono::duration<double>(TClock::now() - FStarted).count());
}
