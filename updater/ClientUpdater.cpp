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
#include <limits>
#include <memory>
#include <thread>

#include "Codec.h"
#include "EncHash.h"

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

// What CopyToTemp did: the temporary file on success; else the reason, and whether the source
// was at fault (missing, not a regular file, too large) rather than the copy.
struct TCopy {
  std::string Temp;
  std::string Error;
  bool SourceFault = false;
};

// Copies the regular file aSource of at most aLimit bytes through a small buffer into a new
// temporary file in aFolder, flushed to disk; aDigest, when given, is fed every byte copied. No
// temporary file stays behind on a failure.
TCopy CopyToTemp(const std::string& aSource, const std::string& aFolder, off_t aLimit, TncEnc_hash* aDigest) {
  TCopy copy;
  const int in = open(aSource.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) {
    copy.Error = "cannot open " + aSource + ": " + ErrorText(errno);
    copy.SourceFault = true;
    return copy;
  }
  struct stat st {};
  if (fstat(in, &st) != 0)
    copy.Error = "cannot read " + aSource + ": " + ErrorText(errno);
  else if (!S_ISREG(st.st_mode))
    copy.Error = aSource + " is not a regular file";
  else if (st.st_size > aLimit)
    copy.Error = aSource + " is larger than " + std::to_string(aLimit) + " bytes";
  if (!copy.Error.empty()) {
    close(in);
    copy.SourceFault = true;
    return copy;
  }
  std::string temp = aFolder + "/.ClientUpdater-XXXXXX";
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    close(in);
    copy.Error = "cannot create a file in " + aFolder + ": " + ErrorText(errno);
    return copy;
  }
  char buffer[65536];
  off_t total = 0;
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      copy.Error = "cannot read " + aSource + ": " + ErrorText(errno);
      copy.SourceFault = true;
      break;
    }
    if (n == 0) break;
    total += n;
    if (total > aLimit) {
      copy.Error = aSource + " is larger than " + std::to_string(aLimit) + " bytes";
      copy.SourceFault = true;
      break;
    }
    if (aDigest) aDigest->Feed(buffer, std::size_t(n));
    if (!WriteAllTo(out, buffer, std::size_t(n))) {
      copy.Error = "cannot write " + temp + ": " + ErrorText(errno);
      break;
    }
  }
  close(in);
  if (copy.Error.empty() && fsync(out) != 0) copy.Error = "cannot flush " + temp + ": " + ErrorText(errno);
  if (close(out) != 0 && copy.Error.empty()) copy.Error = "cannot write " + temp + ": " + ErrorText(errno);
  if (copy.Error.empty())
    copy.Temp = temp;
  else
    unlink(temp.c_str());
  return copy;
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

TClientUpdater::TStage TClientUpdater::StageVerified() {
  const std::string update = FFolder + "/Update" + FRequest.ExeName;
  std::unique_ptr<TncEnc_hash> digest = CreateHash(haSHA256);
  digest->Start();
  const TCopy copy = CopyToTemp(update, FFolder, cMaxUpdateSize, digest.get());
  if (!copy.Error.empty()) {
    if (copy.SourceFault) {
      Report(copy.Error + "; nothing changed");
      return stRefused;
    }
    FStageError = copy.Error;
    return stCannotCopy;
  }
  FStaged = copy.Temp;
  TBytes raw(std::size_t(digest->HashSize() / 8));
  digest->Finish(raw.data());
  const TBytes text = Base64EncodeBytes(raw);
  const std::string checksum(text.begin(), text.end());
  if (checksum != FRequest.Checksum) {
    Report(update + " does not match the checksum (" + checksum + " instead of " + FRequest.Checksum +
           "); nothing changed");
    return stRefused;
  }
  return stStaged;
}

void TClientUpdater::DropStaged() {
  if (FStaged.empty()) return;
  unlink(FStaged.c_str());
  FStaged.clear();
}

bool TClientUpdater::WaitForConsoleExit() {
  if (WaitForEnd(FRequest.ConsolePid, TClock::now() + FTimes.ConsoleExit)) return true;
  Report("the console (process " + std::to_string(FRequest.ConsolePid) + ") still runs after " +
         std::to_string(FTimes.ConsoleExit.count()) + " ms; nothing changed");
  return false;
}

bool TClientUpdater::KeepPrevious(mode_t& aMode, std::string& aWhy) {
  const std::string exe = Path("");
  const std::string previous = Path(".previous");
  struct stat st {};
  if (lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    aWhy = exe + " is not there to be replaced";
    return false;
  }
  aMode = st.st_mode & 07777;
  // A second name for the running executable, then renamed over any older .previous: the
  // previous program is kept whole, with its mode, and <name> is never missing.
  const std::string link = Path(".previous-new");
  unlink(link.c_str());
  if (::link(exe.c_str(), link.c_str()) != 0) {
    // No hard links here: a copy, streamed like the update.
    const TCopy copy = CopyToTemp(exe, FFolder, std::numeric_limits<off_t>::max(), nullptr);
    std::string error = copy.Error;
    if (error.empty() && chmod(copy.Temp.c_str(), aMode) != 0)
      error = "cannot set the mode of " + copy.Temp + ": " + ErrorText(errno);
    if (error.empty() && rename(copy.Temp.c_str(), previous.c_str()) != 0)
      error = "cannot rename " + copy.Temp + " to " + previous + ": " + ErrorText(errno);
    if (!error.empty()) {
      if (!copy.Temp.empty()) unlink(copy.Temp.c_str());
      aWhy = "cannot keep " + exe + " as " + previous + ": " + error;
      return false;
    }
    SyncFolder(FFolder);
    return true;
  }
  if (rename(link.c_str(), previous.c_str()) != 0) {
    aWhy = "cannot keep " + exe + " as " + previous + ": " + ErrorText(errno);
    unlink(link.c_str());
    return false;
  }
  SyncFolder(FFolder);
  return true;
}

bool TClientUpdater::InstallNew(mode_t aMode, std::string& aWhy) {
  // The verified copy itself is installed, not the file it was copied from.
  const std::string exe = Path("");
  if (chmod(FStaged.c_str(), aMode) != 0) {
    aWhy = "cannot set the mode of " + FStaged + ": " + ErrorText(errno);
    return false;
  }
  if (rename(FStaged.c_str(), exe.c_str()) != 0) {
    aWhy = "cannot rename " + FStaged + " to " + exe + ": " + ErrorText(errno);
    return false;
  }
  FStaged.clear();
  SyncFolder(FFolder);
  return true;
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

bool TClientUpdater::RecordAndStartPrevious(const std::string& aWhy) {
  const std::string exe = Path("");
  unlink((FFolder + "/Update" + FRequest.ExeName).c_str());
  const std::string error = ReplaceFile(FFolder, Path(".update-failed"), FRequest.Checksum + "\n", 0644);
  if (!error.empty()) Report("cannot record the failed update: " + error);
  std::string startError;
  const pid_t pid = StartProgram(exe, FFolder, startError);
  if (pid < 0) {
    Report(aWhy + "; the previous console is back but " + startError);
    return false;
  }
  FStartedPid = pid;
  Report(aWhy + "; the previous console is back and started (process " + std::to_string(pid) + ")");
  return true;
}

TUpdaterResult TClientUpdater::RollBack(const std::string& aWhy) {
  const std::string exe = Path("");
  if (rename(Path(".previous").c_str(), exe.c_str()) != 0) {
    Report(aWhy + "; cannot put " + Path(".previous") + " back: " + ErrorText(errno));
    return urRollbackFailed;
  }
  SyncFolder(FFolder);
  return RecordAndStartPrevious(aWhy) ? urRolledBack : urRollbackFailed;
}

TUpdaterResult TClientUpdater::NotReplaced(const std::string& aWhy) {
  DropStaged();
  // The console ended to make room for the update: it comes back as it was, and the record keeps
  // it from downloading the same build again at every start.
  RecordAndStartPrevious(aWhy + "; the console stays as it was");
  return urNotReplaced;
}

TUpdaterResult TClientUpdater::Run() {
  struct TDrop {
    TClientUpdater* Self;
    ~TDrop() { Self->DropStaged(); }
  } drop{this};
  const TStage stage = StageVerified();
  if (stage == stRefused) return urRefused;
  if (!WaitForConsoleExit()) return urConsoleStillRunning;
  if (stage == stCannotCopy) return NotReplaced(FStageError);
  mode_t mode = 0755;
  std::string why;
  if (!KeepPrevious(mode, why)) return NotReplaced(why);
  if (!InstallNew(mode, why)) return NotReplaced(why);

  const std::string exe = Path("");
  const pid_t pid = StartProgram(exe, FFolder, why);
  if (pid < 0 || NewConsoleFailed(pid, why)) return RollBack(why);
  FStartedPid = pid;
  unlink((FFolder + "/Update" + FRequest.ExeName).c_str());
  unlink(Path(".update-failed").c_str());  // an older failure is no longer what runs here
  Report(exe + " updated to " + FRequest.Checksum + " and started (process " + std::to_string(pid) + ")");
  return urUpdated;
}
