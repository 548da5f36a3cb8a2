// The store's log stays bounded while a writer never pauses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "TestStores.h"
#include "server/store/SqlDatabase.h"
#include "server/store/WalCheckpointer.h"

namespace {
long FileSize(const std::string& aName) {
  struct stat st {};
  return stat(aName.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}
}  // namespace

// Thousands of back-to-back commits, each a page or two of the log, come well
// inside the thread's first interval, so without the writer's own catch-up the log
// would hold every one of them (about 25 MB here).
TEST(WalCheckpointer, TheWritersLogStaysBoundedWhenWritesNeverPause) {
  constexpr int cCatchUp = 100, cCommits = 3000;
  constexpr long cFrame = 4096 + 24;  // a page and its header
  const std::string file = NewStoreFileName();
  {
    TSqlDatabase db(file);
    db.ExecScript(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF; PRAGMA wal_autocheckpoint=0;"
        "CREATE TABLE rows (id INTEGER PRIMARY KEY, body BLOB)");
    TWalCheckpointer checkpointer(file, cCatchUp);
    checkpointer.WatchWriter(db.Sqlite());
    long largest = 0;
    for (int i = 0; i < cCommits; ++i) {
      TSqlStatement(db, "INSERT INTO rows (body) VALUES (zeroblob(1500))").Exec();
      largest = std::max(largest, FileSize(file + "-wal"));
    }
    EXPECT_LE(largest, 4 * cCatchUp * cFrame) << "the log grew to " << largest << " bytes";
  }
  {
    // Nothing was lost to the log starting afresh.
    TSqlDatabase reopened(file);
    TSqlStatement count(reopened, "SELECT COUNT(*) FROM rows");
    ASSERT_TRUE(count.Step());
    EXPECT_EQ(count.Int64(0), cCommits);
  }
  RemoveStore(file);
}
