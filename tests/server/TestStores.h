#pragma once
// The kinds of store the server's suites run on, and new empty stores of each.
#include <gtest/gtest.h>

#include <string>

class TPostgresCluster;

// An SQLite file, or a database of the tests' own PostgreSQL cluster (one
// cluster per test program).
enum class TStoreKind { Sqlite, Postgres };
std::string StoreKindName(const ::testing::TestParamInfo<TStoreKind>& aInfo);
inline auto AllStoreKinds() { return ::testing::Values(TStoreKind::Sqlite, TStoreKind::Postgres); }

// The tests' PostgreSQL cluster, started on first use, its commits not waiting for the disk.
TPostgresCluster& StoreCluster();
// A file name in /tmp that does not exist yet.
std::string NewStoreFileName();
// A name for a new database of the cluster ("store_1", "store_2" …).
std::string NewDatabaseName();
// A new empty store of aKind: a file name that does not exist yet, or the URL of
// a new database. RemoveStore takes it away again (every connection closed).
std::string NewStoreName(TStoreKind aKind);
void RemoveStore(const std::string& aName);
// A new store of aKind holding the demo network: a copy of a template seeded
// once per test program and kind (a file copied, a database made from it).
std::string NewDemoStoreName(TStoreKind aKind);
// The database a postgresql:// URL names.
std::string DatabaseOf(const std::string& aUrl);
