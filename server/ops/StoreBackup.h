#pragma once
#include <string>

// Copies the SQLite store aStore, which a server may be writing, into the new
// file aOut with SQLite's online backup API: the copy is the store as one
// transaction left it (pages are read in one read transaction; the server's
// writes go on into its log meanwhile). The copy is a self-contained file
// (rollback journal, no -wal beside it), written as aOut + ".partial", synced,
// then renamed to aOut; an existing aOut is never overwritten. Raises Exception
// naming what failed; nothing is left under aOut then.
void BackUpSqliteStore(const std::string& aStore, const std::string& aOut);
