#include "ClientUpdater.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

#include "Codec.h"

namespace {

using TClock = std::chrono::steady_clock;

// The largest update file taken; the console downloads at most 512 MiB.
constexpr off_t cMaxUpdateSize = off_t(1) << 30;

std::string ErrorText(int aError) { return std::strerror(aError); }

bool IsBase64Digest(const std::string& aText) {
  // SHA-256 in Base64: 43 characters of the alphabet and one '='.
  if (aText.size() != 44 || aText[43] != '=') return false;
  for (std::size_t i = 0; i < 43; ++i) {
    const char c = aText[i];
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) return false;
  }
  return true;
}

bool WriteAllTo(int aFd, const char* aData, std::size_t aSize) {
  while (aSize > 0) {
    const ssize_t n = write(aFd, aData, aSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    aData += n;
    aSize -= std::size_t(n);
  }
  return true;
}

void SyncFolder(const std::string& aFolder) {
  const int fd = open(aFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Writes aBytes to a new file beside aTarget, flushed to disk with aMode, and renames it over
// aTarget. Empty text on success, else the reason.
std::string ReplaceFile(const std::string& aFolder, const std::string& aTarget, const std::string& aBytes,
                        mode_t aMode) {
  std::string temp = aFolder + "/.ClientUpdater-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return "cannot create a file in " + aFolder + ": " + ErrorText(errno);
  std::string error;
  if (!WriteAllTo(fd, aBytes.data(), aBytes.size()))
    error = "cannot write " + temp + ": " + ErrorText(errno);
  else if (fchmod(fd, aMode) != 0)
    error = "cannot set the mode of " + temp + ": " + ErrorText(errno);
  else if (fsync(fd) != 0)
    error = "cannot flush " + temp + ": " + ErrorText(errno);
  if (close(fd) != 0 && error.empty()) error = "cannot write " + temp + ": " + ErrorText(errno);
  if (error.empty() && rename(temp.c_str(), aTarget.c_str()) != 0)
    error = "cannot rename " + temp + " to " + aTarget + ": " + ErrorText(errno);
  if (!error.empty()) {
    unlink(temp.c_str());
    return error;
  }
  SyncFolder(aFolder);
  return {};
}

// The whole file when it is a regular file of at most aLimit bytes; empty text on success.
std::string ReadFile(const std::string& aPath, off_t aLimit, std::string& aBytes) {
  const int fd = open(aPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "cannot open " + aPath + ": " + ErrorText(errno);
  struct stat st {};
  std::string error;
  if (fstat(fd, &st) != 0)
    error = "cannot read " + aPath + ": " + ErrorText(errno);
  else if (!S_ISREG(st.st_mode))
    error = aPath + " is not a regular file";
  else if (st.st_size > aLimit)
    error = aPath + " is larger than " + std::to_string(aLimit) + " bytes";
  aBytes.clear();
  char buffer[65536];
  while (error.empty()) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = "cannot read " + aPath + ": " + ErrorText(errno);
    if (n <= 0) break;
    aBytes.append(buffer, std::size_t(n));
    if (off_t(aBytes.size()) > aLimit) error = aPath + " is larger than " + std::to_string(aLimit) + " bytes";
  }
  close(fd);
  return error;
}

std::string Checksum(const std::string& aBytes) {
  const TBytes digest = GetHash(TBytes(aBytes.begin(), aBytes.end()), haSHA256, true);
  return std::string(digest.begin(), digest.end());
}

// A descriptor that becomes readable when the process ends (ended or zombie alike); -1 when there
// is no such process (ESRCH) or the kernel has no process descriptors.
int OpenProcess(pid_t aPid, int& aError) {
  const int fd = int(syscall(SYS_pidfd_open, aPid, 0));
  aError = fd < 0 ? errno : 0;
  return fd;
}

// Waits until process aPid has ended or aDeadline passed; true when it ended.
bool WaitForEnd(pid_t aPid, TClock::time_point aDeadline) {
  int error = 0;
  const int fd = OpenProcess(aPid, error);
  if (fd < 0) {
    if (error == ESRCH) return true;
    // No process descriptors: look at the process now and then.
    for (;;) {
      if (kill(aPid, 0) != 0 && errno == ESRCH) return true;
      if (TClock::now() >= aDeadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  bool ended = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - TClock::now()).count();
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, int(std::max<long long>(left, 0)));
    if (n < 0 && errno == EINTR) continue;
    ended = n > 0;
    break;
  }
  close(fd);
  return ended;
}

// Starts aExe with no arguments in aFolder, in a session of its own, standard input from
// /dev/null; its number, or -1 with aError set when it could not be started.
pid_t StartProgram(const std::string& aExe, const std::string& aFolder, std::string& aError) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    aError = "cannot start " + aExe + ": " + ErrorText(errno);
    return -1;
  }
  std::string exe = aExe;
  char* argv[] = {exe.data(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    setsid();
    int err = 0;
    if (chdir(aFolder.c_str()) != 0) {
      err = errno;
    } else {
      const int devnull = open("/dev/null", O_RDONLY);
      if (devnull >= 0 && devnull != STDIN_FILENO) {
        dup2(devnull, STDIN_FILENO);
        close(devnull);
      }
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      execv(exe.c_str(), argv);
      err = errno;
    }
    (void)!write(report[1], &err, sizeof err);
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    aError = "cannot start " + aExe + ": " + ErrorText(errno);
    close(report[0]);
    return -1;
  }
  int err = 0;
  ssize_t n;
  do n = read(report[0], &err, sizeof err);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == sizeof err) {
    // exec failed: the child has ended; collect it.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    aError = "cannot start " + aExe + ": " + ErrorText(err);
    return -1;
  }
  return pid;
}

std::string ExitText(int aStatus) {
  if (WIFSIGNALED(aStatus)) return std::string("killed by signal ") + strsignal(WTERMSIG(aStatus));
  return "ended with exit code " + std::to_string(WEXITSTATUS(aStatus));
}

}  // namespace

TUpdateRequest ParseUpdaterArguments(const std::vector<std::string>& aArgs) {
  if (aArgs.size() != 3)
    throw EUpdaterUsage("expected 3 arguments (process number, executable name, checksum), got " +
                        std::to_string(aArgs.size()));
  TUpdateRequest r;
  const std::string& pid = aArgs[0];
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(pid.c_str(), &end, 10);
  if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])) || *end != '\0' || errno != 0 || value < 2 ||
      value > 0x3fffffff)
    throw EUpdaterUsage("\"" + pid + "\" is not a process number");
  r.ConsolePid = pid_t(value);
  r.ExeName = aArgs[1];
  if (r.ExeName.empty() || r.ExeName.size() > 200 || r.ExeName.find('/') != std::string::npos ||
      r.ExeName.find('\0') != std::string::npos || r.ExeName[0] == '.')
    throw EUpdaterUsage("\"" + r.ExeName + "\" is not the name of a file in this folder");
  r.Checksum = aArgs[2];
  if (!IsBase64Digest(r.Checksum)) throw EUpdaterUsage("\"" + r.Checksum + "\" is not a Base64 SHA-256 digest");
  return r;
}

TClientUpdater::TClientUpdater(std::string aFolder, TUpdateRequest aRequest, TUpdaterTimes aTimes, TReport aReport)
    : FFolder(std::move(aFolder)), FRequest(std::move(aRequest)), FTimes(aTimes), FReport(std::move(aReport)) {}

std::string TClientUpdater::Path(const std::string& aSuffix) const {
  return FFolder + "/" + FRequest.ExeName + aSuffix;
}

void TClientUpdater::Report(const std::string& aLine) const {
  if (FReport)
    FReport(aLine);
  else
    std::cerr << "ClientUpdater: " << aLine << std::endl;
}

bool TClientUpdater::ReadVerified(std::string& aBytes) {
  const std::string update = FFolder + "/Update" + FRequest.ExeName;
  const std::string error = ReadFile(update, cMaxUpdateSize, aBytes);
  if (!error.empty()) {
    Report(error + "; nothing changed");
    return false;
  }
  const std::string checksum = Checksum(aBytes);
  if (checksum != FRequest.Checksum) {
    Report(update + " does not match the checksum (" + checksum + " instead of " + FRequest.Checksum +
           "); nothing changed");
    return false;
  }
  return true;
}

bool TClientUpdater::WaitForConsoleExit() {
  if (WaitForEnd(FRequest.ConsolePid, TClock::now() + FTimes.ConsoleExit)) return true;
  Report("the console (process " + std::to_string(FRequest.ConsolePid) + ") still runs after " +
         std::to_string(FTimes.ConsoleExit.count()) + " ms; nothing changed");
  return false;
}

bool TClientUpdater::KeepPrevious(mode_t& aMode) {
  const std::string exe = Path("");
  const std::string previous = Path(".previous");
  struct stat st {};
  if (lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Report(exe + " is not there to be replaced; nothing changed");
    return false;
  }
  aMode = st.st_mode & 07777;
  // A second name for the running executable, then renamed over any older .previous: the
  // previous program is kept whole, with its mode, and <name> is never missing.
  const std::string link = Path(".previous-new");
  unlink(link.c_str());
  if (::link(exe.c_str(), link.c_str()) != 0) {
    std::string bytes;
    std::string error = ReadFile(exe, off_t(1) << 40, bytes);
    if (error.empty()) error = ReplaceFile(FFolder, previous, bytes, aMode);
    if (!error.empty()) {
      Report("cannot keep " + exe + " as " + previous + ": " + error + "; nothing changed");
      return false;
    }
    return true;
  }
  if (rename(link.c_str(), previous.c_str()) != 0) {
    Report("cannot keep " + exe + " as " + previous + ": " + ErrorText(errno) + "; nothing changed");
    unlink(link.c_str());
    return false;
  }
  SyncFolder(FFolder);
  return true;
}

bool TClientUpdater::InstallNew(const std::string& aBytes, mode_t aMode) {
  // The verified bytes themselves are installed, not the file name they were read from.
  const std::string error = ReplaceFile(FFolder, Path(""), aBytes, aMode);
  if (error.empty()) return true;
  Report(error + "; the console stays as it was");
  return false;
}

bool TClientUpdater::NewConsoleFailed(pid_t aPid, std::string& aWhy) {
  if (!WaitForEnd(aPid, TClock::now() + FTimes.NewConsoleWatch)) return false;
  int status = 0;
  while (waitpid(aPid, &status, 0) < 0 && errno == EINTR) {
  }
  // Ending by itself without a failure (nothing to do, the user closed it) is no reason to go back.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return false;
  aWhy = "the new console " + ExitText(status);
  return true;
}

TUpdaterResult TClientUpdater::RollBack(const std::string& aWhy) {
  const std::string exe = Path("");
  if (rename(Path(".previous").c_str(), exe.c_str()) != 0) {
    Report(aWhy + "; cannot put " + Path(".previous") + " back: " + ErrorText(errno));
    return urRollbackFailed;
  }
  SyncFolder(FFolder);
  unlink((FFolder + "/Update" + FRequest.ExeName).c_str());
  const std::string error = ReplaceFile(FFolder, Path(".update-failed"), FRequest.Checksum + "\n", 0644);
  if (!error.empty()) Report("cannot record the failed update: " + error);
  std::string startError;
  const pid_t pid = StartProgram(exe, FFolder, startError);
  if (pid < 0) {
    Report(aWhy + "; the previous console is back but " + startError);
    return urRollbackFailed;
  }
  FStartedPid = pid;
  Report(aWhy + "; the previous console is back and started (process " + std::to_string(pid) + ")");
  return urRolledBack;
}

TUpdaterResult TClientUpdater::Run() {
  std::string bytes;
  if (!ReadVerified(bytes)) return urRefused;
  if (!WaitForConsoleExit()) return urConsoleStillRunning;
  mode_t mode = 0755;
  if (!KeepPrevious(mode)) return urNotReplaced;
  if (!InstallNew(bytes, mode)) return urNotReplaced;

  const std::string exe = Path("");
  std::string why;
  const pid_t pid = StartProgram(exe, FFolder, why);
  if (pid < 0 || NewConsoleFailed(pid, why)) return RollBack(why);
  FStartedPid = pid;
  unlink((FFolder + "/Update" + FRequest.ExeName).c_str());
  unlink(Path(".update-failed").c_str());  // an older failure is no longer what runs here
  Report(exe + " updated to " + FRequest.Checksum + " and started (process " + std::to_string(pid) + ")");
  return urUpdated;
}
