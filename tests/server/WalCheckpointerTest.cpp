// The store's log stays bounded while a writer never pauses.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "TestStores.h"
#include "WalCheckpointer.h"

namespace {
void Exec(sqlite3* aDb, const char* aSql) {
  ASSERT_EQ(sqlite3_exec(aDb, aSql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(aDb);
}

long FileSize(const std::string& aName) {
  struct stat st {};
  return stat(aName.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}
}  // namespace

// Thousands of back-to-back commits, each a page or two of the log, come well
// inside the thread's first interval, so without the writer's own catch-up the log
// would hold every one of them.
TEST(WalCheckpointer, TheWritersLogStaysBoundedWhenWritesNeverPause) {
  const std::string file = NewStoreFileName();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  Exec(db,
       "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA wal_autocheckpoint=0;"
       "CREATE TABLE rows (id INTEGER PRIMARY KEY, body BLOB)");
  constexpr int cCatchUp = 100, cCommits = 3000;
  {
    TWalCheckpointer checkpointer(file, cCatchUp);
    checkpointer.WatchWriter(db);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO rows (body) VALUES (zeroblob(1500))", -1, &insert, nullptr),
              SQLITE_OK);
    long largest = 0;
    for (int i = 0; i < cCommits; ++i) {
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
      sqlite3_reset(insert);
      largest = std::max(largest, FileSize(file + "-wal"));
    }
    sqlite3_finalize(insert);
    // A frame is a page and its header; a commit here writes two or three.
    const long frame = 4096 + 24, bound = 4 * cCatchUp * frame;
    EXPECT_LE(largest, bound) << "the log grew to " << largest << " bytes";
    EXPECT_GT(cCommits * frame, 2 * bound);  // what the log would hold unchecked
  }
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM rows", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), cCommits);
  sqlite3_finalize(count);
  sqlite3_close(db);
  RemoveStore(file);
}
