#pragma once
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// A PostgreSQL server of the tests' own: a cluster in a fresh temporary folder, reached only through
// a Unix socket in that folder (nothing listens on TCP, so parallel test processes never meet),
// trusting every local connection. The postmaster is a child of this process and dies with it,
// even on SIGKILL: it gets SIGQUIT when the thread that started it ends.
//
// When the process runs as root (CI does) initdb and postgres run as nobody:nogroup, which owns the
// folder. The programs come from the highest /usr/lib/postgresql/<version>/bin (Debian's
// postgresql-<version>). initdb runs once per build tree: later clusters copy its result.
class TPostgresCluster {
 public:
  // One cluster for the whole test process, started on first use and stopped, its folder removed,
  // when the process exits.
  static TPostgresCluster& Shared();

  TPostgresCluster();
  ~TPostgresCluster();  // immediate shutdown (SIGQUIT), then the folder is removed
  TPostgresCluster(const TPostgresCluster&) = delete;
  TPostgresCluster& operator=(const TPostgresCluster&) = delete;

  // Creates the cluster and starts the postmaster, waiting until it accepts connections (throws
  // with the server log's tail when it does not). Does nothing when it is running.
  void Start();
  // Fast shutdown (SIGINT) and wait for the postmaster; SIGKILL if it has not gone within 30 s.
  void Stop();
  bool Running() const { return FRunning.load(); }

  // A fresh empty database, owned by the cluster's superuser; its URL. Without a name it gets a
  // unique one ("test_1", "test_2"…); a name is lower-case letters, digits and underscores.
  std::string CreateDatabase(const std::string& aName = {});
  // The URL of database aDatabase: postgresql://shop@/aDatabase?host=<folder>/socket&port=<port>.
  std::string Url(const std::string& aDatabase) const;
  // The maintenance database ("postgres"): for looking at or ending other connections.
  std::string AdminUrl() const { return Url("postgres"); }

  // Runs one or more SQL commands on aUrl; throws with the server's message when one fails.
  static void Execute(const std::string& aUrl, const std::string& aSql);

  std::string Dir() const { return FDir; }
  std::string SocketDir() const { return FDir + "/socket"; }
  int Port() const { return 5432; }  // names the socket file only
  pid_t PostmasterPid() const { return FPid.load(); }
  std::string User() const { return "shop"; }
  // The last aBytes of the server's log.
  std::string LogTail(std::size_t aBytes = 4000) const;
  // The folder of initdb and postgres; throws naming the missing package when there is none.
  static std::string BinDir();

 private:
  void PrepareData();
  void SpawnPostmaster();
  void StopWith(int aSignal);

  std::string FDir;
  pid_t FOwner = 0;            // the process that made the cluster; a forked child never stops it
  std::atomic<pid_t> FPid{0};  // the postmaster
  std::atomic<bool> FRunning{false};
  std::thread FKeeper;  // started the postmaster and reaps it: its parent, for the death signal
  std::mutex FLock;
  int FNextDatabase = 0;
};
