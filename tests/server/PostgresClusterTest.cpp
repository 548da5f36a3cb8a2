// The tests' own PostgreSQL: databases that are fresh and apart, the settings the store's tests rely
// on, and no server left behind, whether the owner stops it or is killed.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "PostgresCluster.h"
#include "ProcessStatus.h"
#include "TestWait.h"

namespace {
// The first column of the first row of aSql on aUrl.
std::string Query(const std::string& aUrl, const std::string& aSql) {
  // Each call opens its own connection and closes it before returning, so nothing is held between
  // queries. If the connection fails, libpq's message is copied, the handle is freed, and the
  // message is thrown.
  PGconn* conn = PQconnectdb(aUrl.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    const std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error(message);
  }
  PGresult* result = PQexec(conn, aSql.c_str());
  std::string value;
  const bool ok = PQresultStatus(result) == PGRES_TUPLES_OK;
  // Only a result with rows counts here. A query with no rows, or with a null first cell, gives an
  // empty string instead of throwing.
  if (ok && PQntuples(result) > 0 && !PQgetisnull(result, 0, 0)) value = PQgetvalue(result, 0, 0);
  // The message is copied before PQclear frees the result it lives in.
  const std::string message = PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(conn);
  if (!ok) throw std::runtime_error(message);
  return value;
}

// Gone, or dead and waiting only to be reaped by whoever inherited it.
bool ProcessGone(pid_t aPid) {
  std::ifstream in("/proc/" + std::to_string(aPid) + "/stat");
  std::string stat;
  // A missing stat file means the process no longer exists.
  if (!std::getline(in, stat)) return true;
  // The state letter comes two characters after the last ')', because the command name can itself
  // hold ')'. For example, in "1234 (postgres) Z" the ')' is at 14, so 'Z' is read at 16.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

std::vector<pid_t> ChildrenOf(pid_t aParent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names in /proc are processes, so entries such as "self" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ProcessStatusField(pid_t(std::stol(name)), "PPid") == aParent) children.push_back(pid_t(std::stol(name)));
  }
  return children;
}
}  // namespace

TEST(PostgresCluster, ServesFreshDatabasesThatAreApart) {
  TPostgresCluster& cluster = TPostgresCluster::Shared();
  const std::string first = cluster.CreateDatabase();
  const std::string second = cluster.CreateDatabase();
  ASSERT_NE(first, second);
  ASSERT_EQ(first.rfind("postgresql://", 0), 0u) << first;

  TPostgresCluster::Execute(first,
                            "CREATE TABLE shops (id INTEGER PRIMARY KEY, name TEXT); "
                            "INSERT INTO shops VALUES (1, 'Центральный')");
  EXPECT_EQ(Query(first, "SELECT name FROM shops WHERE id = 1"), "Центральный");
  EXPECT_EQ(Query(second, "SELECT COALESCE(to_regclass('shops')::text, 'none')"), "none");
  EXPECT_EQ(Query(second, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "0");
  EXPECT_NE(Query(first, "SELECT current_database()"), Query(second, "SELECT current_database()"));

  EXPECT_EQ(Query(cluster.CreateDatabase("store_named"), "SELECT current_database()"), "store_named");
  // The quote and semicolon must be refused with invalid_argument before anything reaches the
  // server.
  EXPECT_THROW(cluster.CreateDatabase("x\"; DROP DATABASE postgres; --"), std::invalid_argument);
  // Asking for a name that was created above must fail rather than hand out the same database
  // twice.
  EXPECT_THROW(cluster.CreateDatabase("store_named"), std::runtime_error);  // exists already
}

TEST(PostgresCluster, KeepsDurabilityAndListensOnNoTcpPort) {
  TPostgresCluster& cluster = TPostgresCluster::Shared();
  struct TSetting {
    const char* Name;
    const char* Value;
  };
  // The crash tests count on honest durability; parallel test processes on no shared port.
  const TSetting settings[] = {{"fsync", "on"},
                               {"synchronous_commit", "on"},
                               {"full_page_writes", "on"},
                               {"listen_addresses", ""},
                               {"server_encoding", "UTF8"}};
  // Each setting is read back with SHOW on the admin connection and compared as text.
  for (const auto& s : settings) EXPECT_EQ(Query(cluster.AdminUrl(), std::string("SHOW ") + s.Name), s.Value) << s.Name;
  // PostgreSQL refuses root: under root the server runs as an unprivileged user.
  EXPECT_NE(ProcessStatusField(cluster.PostmasterPid(), "Uid"), 0);
}

TEST(PostgresCluster, StopsAndRemovesItsFolderWhenDestroyed) {
  std::string dir;
  pid_t postmaster = 0;
  {
    TPostgresCluster cluster;
    cluster.Start();
    dir = cluster.Dir();
    postmaster = cluster.PostmasterPid();
    EXPECT_EQ(Query(cluster.CreateDatabase(), "SELECT 1"), "1");
    // PG_VERSION shows the cluster's data folder was initialised inside Dir().
    EXPECT_TRUE(std::filesystem::exists(dir + "/data/PG_VERSION"));
  }
  // The check runs after the block, once the destructor has stopped the server and removed its
  // folder.
  EXPECT_TRUE(ProcessGone(postmaster));
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(PostgresCluster, PostmasterDiesWhenItsOwnerIsKilledAndItsFolderIsClearedLater) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t helper = fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    // The helper's stdout becomes the pipe's write end. If execl fails, exit code 127 ends the
    // child without running the test's code.
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(POSTGRES_CLUSTER_HELPER, POSTGRES_CLUSTER_HELPER, nullptr);
    _exit(127);
  }
  // Closing the parent's write end lets read return 0 if the helper dies before it prints.
  close(out[1]);
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  // Reading stops at the first newline, at end of file, or after 60 seconds with no data.
  while (line.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, std::size_t(n));
  }
  close(out[0]);
  int postmaster = 0;
  std::string dir;
  std::istringstream(line) >> postmaster >> dir;
  // A missing pid means the helper failed, so it is killed and reaped before the test fails.
  if (postmaster <= 0) {
    kill(helper, SIGKILL);
    waitpid(helper, nullptr, 0);
    FAIL() << "the helper did not report its cluster: " << line;
  }
  // The postmaster's own children too: the background workers and any backend.
  ASSERT_TRUE(WaitUntil([&] { return ChildrenOf(postmaster).size() >= 3; })) << "no background workers";
  std::vector<pid_t> servers = ChildrenOf(postmaster);
  servers.push_back(postmaster);

  // SIGKILL skips the helper's destructor, so only the server's own reaction to losing its parent
  // can end it.
  kill(helper, SIGKILL);
  waitpid(helper, nullptr, 0);
  const auto allGone = [&] {
    for (pid_t pid : servers)
      if (!ProcessGone(pid)) return false;
    return true;
  };
  // A zombie counts as gone, because processes re-parented elsewhere cannot be reaped by this
  // test.
  EXPECT_TRUE(WaitUntil(allGone, std::chrono::seconds(30))) << "a server process of " << dir << " outlived its owner";
  // Its folder stays behind until the next cluster of any test process clears it.
  ASSERT_TRUE(std::filesystem::exists(dir + "/data"));
  // Constructing a cluster without Start must already remove the folder left behind by the killed
  // owner.
  TPostgresCluster next;
  EXPECT_FALSE(std::filesystem::exists(dir));
}
