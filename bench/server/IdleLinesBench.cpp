// The cost of idle lines: a shop-server process on loopback, N lines that connect and
// say nothing, then the server's resident memory and thread count (read from
// /proc/<pid>/status). SHOP_SERVER names another server executable to compare.
//
//   server_idle_lines_bench --benchmark_filter=IdleLines
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcessStatus.h"

namespace {
std::string ReadFile(const std::string& aName) {
  std::ifstream in(aName);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts a server child process in a fresh temporary directory and learns its port from the
// child's log; the destructor kills the child and removes the directory.
class TServer {
 public:
  TServer() {
    char dir[] = "/tmp/shop-idle-bench-XXXXXX";
    // mkdtemp rewrites the template in place, and the result is copied into FDir before the local
    // buffer goes out of scope.
    FDir = mkdtemp(dir);
    const char* exe = std::getenv("SHOP_SERVER");
    // The SHOP_SERVER environment variable takes precedence over the executable fixed at build
    // time.
    const std::string program = exe ? exe : SHOP_SERVER_EXE;
    const std::string log = FDir + "/server.log";
    FPid = fork();
    if (FPid == 0) {
      // In the child, stderr goes to the log so that the parent can find the listening line there.
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      const std::string db = FDir + "/store.db";
      // Port 0 lets the system choose the port, which is why the parent has to read it from the
      // log.
      execl(program.c_str(), program.c_str(), "serve", "--db", db.c_str(), "--listen", "127.0.0.1:0", "--key",
            "bench key", "--demo", static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves the child without running the destructors and
      // exit handlers it inherited from the parent.
      _exit(127);
    }
    const std::string marker = "listening on 127.0.0.1:";
    for (int i = 0; i < 600 && !FPort; ++i) {
      const std::string text = ReadFile(log);
      const auto at = text.find(marker);
      if (at != std::string::npos)
        FPort = std::atoi(text.c_str() + at + marker.size());
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~TServer() {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    const std::string cmd = "rm -rf '" + FDir + "'";
    // The empty body only consumes the return value of std::system.
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  pid_t Pid() const { return FPid; }
  int Port() const { return FPort; }

 private:
  std::string FDir;
  pid_t FPid = 0;
  int FPort = 0;
};

int Connect(int aPort) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(aPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The soft limit on open files is raised to the hard limit so that thousands of sockets fit in
// this process.
void BM_IdleLines(benchmark::State& state) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  const int lines = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TServer server;
    // The before figures are taken once the server listens but before any line connects.
    const long rssBefore = ProcessStatusField(server.Pid(), "VmRSS");
    const long threadsBefore = ProcessStatusField(server.Pid(), "Threads");
    std::vector<int> handles;
    for (int i = 0; i < lines; ++i) {
      const int fd = Connect(server.Port());
      // Failed connects are dropped, so the lines counter reports only sockets that actually
      // connected.
      if (fd >= 0) handles.push_back(fd);
    }
    // The server takes the lines in its own time: let its thread count settle.
    long threads = -1;
    // Stops when two readings 100 ms apart agree, after at most 100 readings (about 10 s); threads
    // keeps the last reading.
    for (int i = 0; i < 100; ++i) {
      const long now = ProcessStatusField(server.Pid(), "Threads");
      if (now == threads) break;
      threads = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    state.counters["lines"] = static_cast<double>(handles.size());
    state.counters["rss_kB_before"] = static_cast<double>(rssBefore);
    state.counters["rss_kB"] = static_cast<double>(ProcessStatusField(server.Pid(), "VmRSS"));
    state.counters["threads_before"] = static_cast<double>(threadsBefore);
    state.counters["threads"] = static_cast<double>(threads);
    // The lines close here, and the server is killed when server leaves scope at the end of the
    // iteration.
    for (int fd : handles) close(fd);
  }
}
}  // namespace

BENCHMARK(BM_IdleLines)->Arg(5000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
