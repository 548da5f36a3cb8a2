/*
 * Finds the running executable and its folder, lists the entries of a folder that match a
 * wildcard, starts programs detached through a double fork, starts Tor from the sibling "Tor"
 * folder, polls a TCP port until it accepts, and detects a tracing debugger. AppPath builds on
 * AppExeName, TorFolder builds on AppPath, and RunTor uses both TorFolder and RunProcess. Two
 * file-scope overrides, the executable path and the debugger answer, change what every later call
 * returns until they are reset.
 */
#include "AppUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "Exception.h"
#include "FileBytes.h"
#include "Platform.h"

namespace {

// An empty text means no override; AppExeName checks it before anything else.
QString gExeOverride;

// QFile::encodeName gives the file system's 8-bit form, so paths with non-ASCII characters reach
// the POSIX calls as the system expects them.
std::string Native(const QString& aPath) { return QFile::encodeName(aPath).toStdString(); }

}  // namespace

QString AppExeName() {
  if (!gExeOverride.isEmpty()) return gExeOverride;
  const QString path = QCoreApplication::applicationFilePath();
  // When Qt yields nothing, the kernel's /proc/self/exe link is read instead.
  if (!path.isEmpty()) return path;
  char buf[4096];
  // readlink writes no terminating zero, so n gives the length; a failure (-1) gives an empty
  // text.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? QFile::decodeName(QByteArray(buf, int(n))) : QString();
}

void SetAppExeNameOverride(const QString& aExePath) { gExeOverride = aExePath; }

QString AppPath(const QString& aName) {
  // For example, "/opt/shop/console" gives "/opt/shop", then "/opt/shop/" plus aName; the root "/"
  // already ends with '/', so no slash is doubled.
  QString folder = QFileInfo(AppExeName()).absolutePath();
  if (!folder.endsWith('/')) folder += '/';
  return folder + aName;
}

QStringList FindFiles(const QString& aMask) {
  const QFileInfo mask(aMask);
  const std::string folder = Native(mask.path());
  const std::string pattern = Native(mask.fileName());
  QStringList names;
  DIR* dir = opendir(folder.c_str());
  // A missing or unreadable folder gives an empty list, not an error.
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // With flags 0, '*' and '?' also match a leading dot, so hidden names match too; subfolders
    // are not filtered out.
    if (fnmatch(pattern.c_str(), entry->d_name, 0) == 0) names << QFile::decodeName(entry->d_name);
  }
  closedir(dir);
  return names;
}

// ---- processes ----

namespace {

// Retries on EINTR and stops at end of file or on an error; a count below aSize means the writer
// closed early.
ssize_t ReadFull(int aFd, void* aData, size_t aSize) {
  char* p = static_cast<char*>(aData);
  size_t done = 0;
  while (done < aSize) {
    const ssize_t n = read(aFd, p + done, aSize - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return ssize_t(done);
}

}  // namespace

pid_t RunProcess(const QString& aProgram, const QStringList& aArguments, const QString& aWorkingFolder, TShowMode) {
  // Everything the children need is prepared before fork: after it only async-signal-safe calls.
  const std::string program = Native(aProgram);
  const std::string folder = Native(aWorkingFolder);
  std::vector<std::string> args{program};
  for (const QString& a : aArguments) args.push_back(a.toStdString());
  std::vector<char*> argv;
  // argv points into the strings of args, which the forked children inherit as copies, so they are
  // still valid at execv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Because of O_CLOEXEC, a successful execv closes the grandchild's write end, and that closing
  // is how the parent tells success from failure.
  int pidPipe[2], errPipe[2];
  if (pipe2(pidPipe, O_CLOEXEC) != 0) throw Exception("Cannot start executable");
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(pidPipe[0]);
    close(pidPipe[1]);
    throw Exception("Cannot start executable");
  }
  // Double fork: the program belongs to no one once started, so nothing waits for it and it
  // outlives the console (Tor does); the pipes report its number and whether exec succeeded.
  const pid_t child = fork();
  if (child == 0) {
    close(pidPipe[0]);
    close(errPipe[0]);
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      // A new session detaches the program from the console's terminal and process group.
      setsid();
      int err = 0;
      if (!folder.empty() && chdir(folder.c_str()) != 0) {
        err = errno;
      } else {
        // Only standard input is redirected; standard output and error stay inherited.
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
          dup2(devnull, STDIN_FILENO);
          if (devnull != STDIN_FILENO) close(devnull);
        }
        // The program starts with the usual signal state, whatever the console changed.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &standard, nullptr);
        execv(program.c_str(), argv.data());
        err = errno;
      }
      // Reached only when chdir or execv failed: the errno goes back to the parent, and 127 is the
      // exit code.
      WriteAll(errPipe[1], &err, sizeof err);
      _exit(127);
    }
    const pid_t reported = grandchild;
    WriteAll(pidPipe[1], &reported, sizeof reported);
    // The intermediate child exits at once, so the parent's waitpid returns quickly and the
    // grandchild has no waiting parent; a failed second fork reports -1, which fails the check
    // started > 0.
    _exit(grandchild < 0 ? 1 : 0);
  }
  close(pidPipe[1]);
  close(errPipe[1]);
  pid_t started = -1;
  int execError = 0;
  bool ok = child > 0;
  if (ok) {
    int status = 0;
    // Reaps the intermediate child so that no zombie remains.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The read on errPipe blocks until the grandchild either execs, which gives end of file and
    // zero bytes, or writes a full int, which means failure.
    ok = ReadFull(pidPipe[0], &started, sizeof started) == sizeof started && started > 0;
    // EOF without a number: exec replaced the program (the pipe closed on exec).
    if (ok && ReadFull(errPipe[0], &execError, sizeof execError) == sizeof execError) ok = false;
  }
  close(pidPipe[0]);
  close(errPipe[0]);
  if (!ok) throw Exception("Cannot start executable");
  return started;
}

QString TorFolder() {
  QString folder = AppPath();
  // AppPath() ends with '/', and chopping it lets path() give the parent: "/opt/shop/bin/" becomes
  // "/opt/shop/", then "/opt/shop/Tor".
  folder.chop(1);
  QString parent = QFileInfo(folder).path();
  if (!parent.endsWith('/')) parent += '/';
  return parent + "Tor";
}

pid_t RunTor() {
  const QString folder = TorFolder();
  // "Data/torrc" is relative, so it resolves inside the Tor folder, which is also the working
  // folder.
  return RunProcess(folder + "/tor", {"--quiet", "-f", "Data/torrc"}, folder, swHide);
}

bool WaitForPort(const QString& aHost, int aPort, int aTimeoutMs) {
  // The deadline is tested only after a full round, so at least one attempt is made even with a
  // timeout of 0, and a round can overrun it by up to a second per address.
  QDeadlineTimer deadline(aTimeoutMs);
  const std::string host = aHost.toStdString();
  const std::string port = std::to_string(aPort);
  for (;;) {
    addrinfo hints{};
    // Only IPv4 addresses are tried.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0) {
      for (addrinfo* a = found; a; a = a->ai_next) {
        // The socket is non-blocking so that poll can bound the connect to one second.
        const int fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        bool accepted = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!accepted && errno == EINPROGRESS) {
          pollfd p{fd, POLLOUT, 0};
          if (poll(&p, 1, 1000) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            // After a non-blocking connect, becoming writable means it finished; SO_ERROR tells
            // success from refusal.
            accepted = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
          }
        }
        close(fd);
        if (accepted) {
          freeaddrinfo(found);
          return true;
        }
      }
      freeaddrinfo(found);
    }
    if (deadline.hasExpired()) return false;
    ProcessMessages();
    QThread::msleep(100);
  }
}

namespace {
// -1 means no override; 0 or 1 is returned as false or true.
int gDebuggerOverride = -1;
}

void SetDebuggerAttachedOverride(int aAttached) { gDebuggerOverride = aAttached; }

bool DebuggerAttached() {
  if (gDebuggerOverride >= 0) return gDebuggerOverride != 0;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind(…, 0) is a prefix test; +10 skips "TracerPid:", atoi skips the whitespace, and any
    // non-zero number means a tracer is attached. If the file or the line is missing, the answer
    // is false.
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  }
  return false;
}
