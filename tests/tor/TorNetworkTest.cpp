// Nothing of a Tor test outlives it: a stand-in test process starts a tor and is killed with
// SIGKILL (no destructor runs), and the tor must end by itself, as the private network's tors and
// the tor a console starts apart do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TestWait.h"
#include "TorNetwork.h"

namespace {

// Running, not a zombie waiting for a parent that is gone.
bool Running(pid_t aPid) {
  std::ifstream in("/proc/" + std::to_string(aPid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

void WriteFile(const std::string& aPath, const std::string& aText) { std::ofstream(aPath) << aText; }

// The stand-in test process (a fork of this one): makes a network folder, starts a tor there the
// way aDetached says, writes "<tor pid> <folder>" to aReport and waits to be killed.
[[noreturn]] void StandIn(bool aDetached, int aReport) {
  TTorNetwork network;
  const std::string dir = network.Dir() + "/lone";
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  // No network to join: the tor only has to run.
  const std::string torrc = "SocksPort 0\nDataDirectory " + dir + "\nLog notice file " + dir +
                            "/notice.log\n__OwningControllerProcess " + std::to_string(getpid()) + "\n";
  WriteFile(dir + "/torrc", torrc);
  pid_t tor = 0;
  if (!aDetached) {
    static TTorNetwork::TNode node("lone", dir);  // never destroyed: the process is killed
    node.Start();
    tor = node.Pid();
  } else {
    // As the console starts its tor: in a session of its own, nobody's child.
    int pids[2];
    if (pipe(pids) != 0) _exit(1);
    if (fork() == 0) {
      setsid();
      const pid_t grandchild = fork();
      if (grandchild == 0) {
        execl("/usr/bin/tor", "tor", "--quiet", "-f", (dir + "/torrc").c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      if (write(pids[1], &grandchild, sizeof grandchild) != sizeof grandchild) _exit(1);
      _exit(0);
    }
    if (read(pids[0], &tor, sizeof tor) != sizeof tor) _exit(1);
  }
  const std::string report = std::to_string(tor) + " " + network.Dir() + "\n";
  if (write(aReport, report.data(), report.size()) != ssize_t(report.size())) _exit(1);
  for (;;) pause();
}

TEST(TorNetwork, ItsTorsEndWhenTheTestProcessIsKilled) {
  struct TCase {
    const char* Name;
    bool Detached;
    std::chrono::seconds Limit;
  };
  const TCase cases[] = {
      // The keeper thread's death signal: at once.
      {"a node of the network", false, std::chrono::seconds(5)},
      // __OwningControllerProcess: tor looks for its owner every 15 s or so.
      {"a tor started apart, its torrc naming the test process", true, std::chrono::seconds(40)},
  };
  // Without tor a stand-in's tor would end at once, and the test would prove nothing.
  ASSERT_EQ(access("/usr/bin/tor", X_OK), 0) << "/usr/bin/tor is missing: the Debian package tor (scripts/deps.sh)";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
      close(report[0]);
      StandIn(c.Detached, report[1]);
    }
    close(report[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; text.find('\n') == std::string::npos && (n = read(report[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, std::size_t(n));
    close(report[0]);
    pid_t tor = 0;
    std::string folder;
    std::istringstream(text) >> tor >> folder;
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    ASSERT_GT(tor, 0) << "the stand-in started no tor";
    const bool ended = WaitUntil([&] { return !Running(tor); }, c.Limit);
    if (!ended) kill(tor, SIGKILL);
    EXPECT_TRUE(ended);
    // The next network removes the folder the killed one left.
    WaitUntil([&] { return !Running(tor); });
    { TTorNetwork next; }
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
  }
}

}  // namespace
