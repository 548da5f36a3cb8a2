#pragma once
// Small statement helpers the store's parts share.
#include <cstdint>
#include <string>

#include "SqlDatabase.h"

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

// Whether the statement yields a row.
template <typename... A>
bool HasRow(TSqlDatabase& aDb, const char* aSql, const A&... aArgs) {
  TSqlStatement st(aDb, aSql);
  st.BindAll(aArgs...);
  return st.Step();
}
