/*
 * Starts and tracks child processes for test helpers: ExecChild finishes a fork in the child,
 * StartKeeper runs the fork on a thread that then waits on the child, and ProcessIdentity with
 * OwnerEnded tell a live owner from a process that merely got its pid again.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

void ExecChild(pid_t aParent, int aDeathSignal, int aOutputFd, const char* aWorkDir, char* const aArgv[],
               char* const aEnv[]) {
  // A getppid other than aParent means the parent ended before prctl took hold, so no death signal
  // would ever come.
  if (prctl(PR_SET_PDEATHSIG, aDeathSignal) != 0 || getppid() != aParent) _exit(125);
  const int devNull = open("/dev/null", O_RDONLY);
  if (devNull >= 0) dup2(devNull, 0);
  dup2(aOutputFd, 1);
  dup2(aOutputFd, 2);
  // Nothing of the test's (sockets, pipes) stays open in the child for as long as it runs.
  syscall(SYS_close_range, 3U, ~0U, 0U);
  if (chdir(aWorkDir) != 0) _exit(124);
  execve(aArgv[0], aArgv, aEnv);
  _exit(127);
}

int ReapChild(pid_t aPid) {
  int status = 0;
  // Retries when a signal interrupts the wait; any other error gives -1.
  while (waitpid(aPid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

std::thread StartKeeper(std::function<pid_t()> aSpawn, std::atomic<pid_t>& aPid, std::atomic<bool>& aRunning) {
  std::promise<pid_t> started;
  auto spawned = started.get_future();
  // started lives on this frame; the keeper touches it only up to set_value or set_exception,
  // which get() below waits for.
  std::thread keeper([spawn = std::move(aSpawn), &aPid, &aRunning, &started] {
    pid_t pid = 0;
    try {
      pid = spawn();
    } catch (...) {
      started.set_exception(std::current_exception());
      return;
    }
    aPid = pid;
    aRunning = true;
    started.set_value(pid);
    ReapChild(pid);
    aRunning = false;
  });
  try {
    spawned.get();
  } catch (...) {
    keeper.join();
    throw;
  }
  return keeper;
}

std::string ProcessIdentity(pid_t aPid) {
  std::ifstream in("/proc/" + std::to_string(aPid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return {};
  // The command name in parentheses may hold ')' or spaces, so fields count from the last ')';
  // close + 2 skips it and the space, leaving the state first.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 2));
  std::string state, field;
  fields >> state;
  if (state == "Z") return {};
  // Reads fields 4 to 22, so field ends as the start time; a shorter line leaves the last field
  // read.
  for (int i = 4; i <= 22 && fields >> field; ++i) {
  }
  return std::to_string(aPid) + " " + field;
}

bool OwnerEnded(const std::filesystem::path& aDir) {
  std::ifstream owner(aDir / "owner");
  std::string pid, start;
  if (!(owner >> pid >> start)) return false;
  char* end = nullptr;
  const long ownerPid = std::strtol(pid.c_str(), &end, 10);
  // A pid with trailing text is rejected; an ended owner gives an empty identity, which never
  // matches.
  return *end == '\0' && ownerPid > 0 && ProcessIdentity(pid_t(ownerPid)) != pid + " " + start;
}
