#include "PostgresCluster.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "ChildProcess.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kUnprivileged = "nobody";
constexpr const char* kSuperuser = "shop";
constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr auto kStopLimit = std::chrono::seconds(30);

// Who runs the server: the test's own user, or nobody:nogroup when the test runs as root.
struct TRunAs {
  bool Drop = false;
  uid_t Uid = 0;
  gid_t Gid = 0;
};

TRunAs RunAs() {
  TRunAs who;
  if (geteuid() != 0) return who;
  const passwd* pw = getpwnam(kUnprivileged);
  if (!pw) throw std::runtime_error("PostgreSQL cluster: running as root and there is no user 'nobody' to run it as");
  who.Drop = true;
  who.Uid = pw->pw_uid;
  who.Gid = pw->pw_gid;
  return who;
}

// A fork of this thread that becomes aWho, asks for aDeathSignal when this thread ends, writes its
// output to aLogFd and runs aArgv[0]. Everything it needs is prepared before the fork.
pid_t Spawn(const std::vector<std::string>& aArgv, const TRunAs& aWho, int aDeathSignal, int aLogFd,
            const std::string& aWorkDir) {
  std::vector<std::string> args = aArgv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string home = "HOME=" + aWorkDir;
  std::vector<std::string> envs = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "LANG=C.UTF-8", "TZ=UTC", home};
  std::vector<char*> env;
  for (auto& e : envs) env.push_back(e.data());
  env.push_back(nullptr);
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("PostgreSQL cluster: fork failed: ") + std::strerror(errno));
  if (pid > 0) return pid;
  // The child: only async-signal-safe calls from here on.
  if (aWho.Drop && (setgroups(0, nullptr) != 0 || setgid(aWho.Gid) != 0 || setuid(aWho.Uid) != 0)) _exit(126);
  // After setuid: a change of credentials clears the death signal.
  ExecChild(parent, aDeathSignal, aLogFd, aWorkDir.c_str(), argv.data(), env.data());
}

int OpenLog(const std::string& aPath) {
  const int fd = open(aPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("PostgreSQL cluster: cannot open " + aPath + ": " + std::strerror(errno));
  return fd;
}

std::string ReadTail(const std::string& aPath, std::size_t aBytes) {
  std::ifstream in(aPath, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > aBytes ? text.substr(text.size() - aBytes) : text;
}

void ChownTree(const fs::path& aRoot, const TRunAs& aWho) {
  if (!aWho.Drop) return;
  if (lchown(aRoot.c_str(), aWho.Uid, aWho.Gid) != 0)
    throw std::runtime_error("PostgreSQL cluster: cannot hand " + aRoot.string() + " to nobody");
  for (const auto& entry : fs::recursive_directory_iterator(aRoot))
    if (lchown(entry.path().c_str(), aWho.Uid, aWho.Gid) != 0)
      throw std::runtime_error("PostgreSQL cluster: cannot hand " + entry.path().string() + " to nobody");
}

// Percent-encodes what a URL's query value may not hold as it is.
std::string UrlEncode(const std::string& aText) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : aText) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Where the clusters' folders go: TMPDIR when the socket's path fits there, else /tmp.
std::string TempBase() {
  const char* tmp = std::getenv("TMPDIR");
  // <base>/shop-pg-XXXXXX/socket/.s.PGSQL.5432 within the 107 bytes of a socket address.
  if (tmp && tmp[0] == '/' && std::strlen(tmp) < 60) return tmp;
  return "/tmp";
}

// The folders of clusters whose owner was killed (SIGKILL, a time-out) and could not remove them:
// their postmaster went with the owner, so only the files are left.
void RemoveAbandonedClusters(const std::string& aBase) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(aBase, ec)) {
    if (entry.path().filename().string().rfind("shop-pg-", 0) != 0) continue;
    if (!OwnerEnded(entry.path())) continue;
    std::ifstream postmaster(entry.path() / "data" / "postmaster.pid");
    long serverPid = 0;
    if (postmaster >> serverPid && serverPid > 0 && !ProcessIdentity(pid_t(serverPid)).empty()) continue;
    fs::remove_all(entry.path(), ec);
  }
}
}  // namespace

TPostgresCluster& TPostgresCluster::Shared() {
  static TPostgresCluster cluster;
  cluster.Start();
  return cluster;
}

std::string TPostgresCluster::BinDir() {
  int best = -1;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long version = std::strtol(name.c_str(), &end, 10);
    if (name.empty() || *end != '\0' || version <= best) continue;
    const fs::path bin = entry.path() / "bin";
    if (access((bin / "initdb").c_str(), X_OK) == 0 && access((bin / "postgres").c_str(), X_OK) == 0)
      best = int(version);
  }
  if (best < 0)
    throw std::runtime_error(
        "PostgreSQL server programs not found (/usr/lib/postgresql/<version>/bin/initdb and postgres): install the "
        "Debian package postgresql-15 (scripts/deps.sh lists it)");
  return "/usr/lib/postgresql/" + std::to_string(best) + "/bin";
}

TPostgresCluster::TPostgresCluster() : FOwner(getpid()) {
  RemoveAbandonedClusters(TempBase());
  std::string pattern = TempBase() + "/shop-pg-XXXXXX";
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("PostgreSQL cluster: mkdtemp in " + TempBase() + " failed: " + std::strerror(errno));
  FDir = pattern;
  std::ofstream(FDir + "/owner") << ProcessIdentity(FOwner) << "\n";
}

TPostgresCluster::~TPostgresCluster() {
  if (getpid() != FOwner) return;
  // The folder goes next, so nothing is worth a shutdown checkpoint: immediate shutdown.
  StopWith(SIGQUIT);
  std::error_code ec;
  fs::remove_all(FDir, ec);
}

void TPostgresCluster::PrepareData() {
  const std::string data = FDir + "/data";
  if (fs::exists(data + "/PG_VERSION")) return;
  const TRunAs who = RunAs();
  const std::string bin = BinDir();
  fs::create_directories(SocketDir());
  // initdb runs once per build tree; every later cluster starts from a copy of its result.
  std::string cache;
#ifdef SHOP_POSTGRES_TEMPLATE_DIR
  cache = std::string(SHOP_POSTGRES_TEMPLATE_DIR) + "/pg" + fs::path(bin).parent_path().filename().string() + "-1";
#endif
  std::error_code ec;
  if (!cache.empty() && fs::exists(cache + "/PG_VERSION", ec)) {
    fs::copy(cache, data, fs::copy_options::recursive);
  } else {
    ChownTree(FDir, who);
    const int log = OpenLog(FDir + "/initdb.log");
    const std::vector<std::string> argv = {
        bin + "/initdb",    "-D", data, "-U", kSuperuser, "-A", "trust", "-E", "UTF8", "--locale=C.UTF-8", "--no-sync",
        "--no-instructions"};
    pid_t pid;
    try {
      pid = Spawn(argv, who, SIGKILL, log, FDir);
    } catch (...) {
      close(log);
      throw;
    }
    close(log);
    const int status = ReapChild(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("PostgreSQL cluster: initdb failed:\n" + ReadTail(FDir + "/initdb.log", 4000));
    // The socket in the cluster's own folder is the only way in.
    std::ofstream(data + "/pg_hba.conf", std::ios::trunc) << "local all all trust\n";
    if (!cache.empty()) {
      // Whole or not at all: a copy under a private name, then one rename; a cluster that lost the
      // race keeps its own and drops the copy.
      const std::string partial = cache + ".partial-" + std::to_string(getpid());
      fs::create_directories(fs::path(cache).parent_path(), ec);
      fs::copy(data, partial, fs::copy_options::recursive, ec);
      if (ec || rename(partial.c_str(), cache.c_str()) != 0) fs::remove_all(partial, ec);
    }
  }
  fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
  ChownTree(FDir, who);
}

void TPostgresCluster::SpawnPostmaster() {
  const TRunAs who = RunAs();
  const std::vector<std::string> argv = {
      BinDir() + "/postgres", "-D", FDir + "/data",       "-k", SocketDir(),           "-p",
      std::to_string(Port()), "-c", "listen_addresses=",  "-c", "shared_buffers=16MB", "-c",
      "max_connections=100",  "-c", "max_wal_size=256MB", "-c", "timezone=UTC"};
  const int log = OpenLog(FDir + "/postgres.log");
  // The keeper thread is the postmaster's parent: the death signal comes when it ends.
  try {
    FKeeper = StartKeeper([this, argv, who, log] { return Spawn(argv, who, SIGQUIT, log, FDir); }, FPid, FRunning);
  } catch (...) {
    close(log);
    throw;
  }
  close(log);
}

void TPostgresCluster::Start() {
  std::lock_guard<std::mutex> lock(FLock);
  if (FRunning) return;
  if (FKeeper.joinable()) FKeeper.join();  // a postmaster that ended on its own
  PrepareData();
  SpawnPostmaster();
  const std::string url = AdminUrl();
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (PQping(url.c_str()) != PQPING_OK) {
    if (!FRunning) throw std::runtime_error("PostgreSQL cluster: the server ended while starting:\n" + LogTail());
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(FPid, SIGKILL);
      FKeeper.join();
      throw std::runtime_error("PostgreSQL cluster: the server did not accept connections within 60 s:\n" + LogTail());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void TPostgresCluster::Stop() { StopWith(SIGINT); }

void TPostgresCluster::StopWith(int aSignal) {
  std::lock_guard<std::mutex> lock(FLock);
  if (getpid() != FOwner || !FKeeper.joinable()) return;
  if (FRunning) {
    kill(FPid, aSignal);
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    while (FRunning && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (FRunning) kill(FPid, SIGKILL);
  }
  FKeeper.join();
}

std::string TPostgresCluster::Url(const std::string& aDatabase) const {
  return "postgresql://" + std::string(kSuperuser) + "@/" + UrlEncode(aDatabase) + "?host=" + UrlEncode(SocketDir()) +
         "&port=" + std::to_string(Port());
}

std::string TPostgresCluster::CreateDatabase(const std::string& aName) {
  std::string name = aName;
  if (name.empty()) {
    std::lock_guard<std::mutex> lock(FLock);
    name = "test_" + std::to_string(++FNextDatabase);
  }
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      throw std::invalid_argument("PostgreSQL cluster: a database name is lower-case letters, digits and '_': " + name);
  Execute(AdminUrl(), "CREATE DATABASE \"" + name + "\"");
  return Url(name);
}

void TPostgresCluster::Execute(const std::string& aUrl, const std::string& aSql) {
  PGconn* conn = PQconnectdb(aUrl.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    const std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("PostgreSQL: cannot connect to " + aUrl + ": " + message);
  }
  PGresult* result = PQexec(conn, aSql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  const std::string message = PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(conn);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw std::runtime_error("PostgreSQL: " + aSql + ": " + message);
}

std::string TPostgresCluster::LogTail(std::size_t aBytes) const { return ReadTail(FDir + "/postgres.log", aBytes); }
