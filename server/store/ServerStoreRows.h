#pragma once
// Small statement helpers the store's parts share.
#include <cstdint>
#include <string>

#include "server/store/SqlDatabase.h"

// PostgreSQL advisory lock keys of the store (held to the end of a transaction).
constexpr std::int64_t cSchemaLockKey = 0x73686f7001;  // creating or upgrading the tables
constexpr std::int64_t cTreeLockKey = 0x73686f7002;    // shared by movements, exclusive for tree changes

// The first column of the first row as a number, 0 when there is no row.
template <typename... A>
std::int32_t IntOrZero(TSqlDatabase& aDb, const char* aSql, const A&... aArgs) {
  TSqlStatement st(aDb, aSql);
  st.BindAll(aArgs...);
  return st.Step() ? st.Int(0) : 0;
}

// The first column of the first row as text, empty when there is no row.
template <typename... A>
std::string TextOrEmpty(TSqlDatabase& aDb, const char* aSql, const A&... aArgs) {
  TSqlStatement st(aDb, aSql);
  st.BindAll(aArgs...);
  return st.Step() ? st.Text(0) : std::string();
}

// Runs an INSERT … RETURNING id and gives the new row's id.
template <typename... A>
std::int64_t InsertedID(TSqlDatabase& aDb, const char* aSql, const A&... aArgs) {
  TSqlStatement st(aDb, aSql);
  st.BindAll(aArgs...);
  if (!st.Step()) throw ESqlError(std::string("No id returned by \"") + aSql + "\"");
  std::int64_t id = st.Int64(0);
  st.Exec();
  return id;
}

// Whether the statement yields a row.
template <typename... A>
bool HasRow(TSqlDatabase& aDb, const char* aSql, const A&... aArgs) {
  TSqlStatement st(aDb, aSql);
  st.BindAll(aArgs...);
  return st.Step();
}
