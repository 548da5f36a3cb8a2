/*
 * Runs shop-server as a child whose stdout and stderr share one non-blocking pipe, and provides a
 * link client that talks to it. A reader thread drains the pipe into FLog under FLogLock and
 * signals FLogChanged, on which Start waits for the "listening on" line that names the port. A
 * byte on the FWake pipe makes the reader drain once more and exit; StopReadingOutput sends it,
 * joins, then closes all three descriptors. TTestConsole records the server's pushes under its own
 * lock and can hold its push handler.
 */
#include "ServerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "CodePage.h"
#include "Commands.h"
#include "ncSources.h"
#include "server/store/ServerStore.h"

namespace {
// Runs shop-server with aArgs, its stdout and stderr going to aOutputFd; aOpenFiles, when set,
// is its open-file limit.
// The server dies with the test process, even when that is killed or aborts before its destructors run.
pid_t Spawn(const std::vector<std::string>& aArgs, int aOutputFd, unsigned long aOpenFiles = 0) {
  // The parent's pid is taken before the fork: when the parent ended before prctl took effect,
  // getppid differs, no death signal would ever come, and the child leaves with 125.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(125);
    if (aOpenFiles) {
      rlimit limit{aOpenFiles, aOpenFiles};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    // dup2 gives fds 1 and 2 without O_CLOEXEC, so they survive execv even though aOutputFd does
    // not.
    dup2(aOutputFd, 2);
    dup2(aOutputFd, 1);
    std::vector<char*> argv;
    // SHOP_SERVER names another server executable (a benchmark's reference build).
    const char* other = std::getenv("SHOP_SERVER");
    std::string exe = other && *other ? other : SHOP_SERVER_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = aArgs;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // 127 marks an executable that execv could not run.
    _exit(127);
  }
  return pid;
}

int Reap(pid_t aPid) {
  int status = 0;
  // Retries a wait interrupted by a signal; any other failure leaves status 0.
  while (waitpid(aPid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}
}  // namespace

TServerProcess::TServerProcess() {
  char dir[] = "/tmp/shop-server-process-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
  FDir = dir;
}

TServerProcess::~TServerProcess() {
  if (FPid > 0) Kill();
  StopReadingOutput();
  std::string cmd = "rm -rf '" + FDir + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

std::string TServerProcess::Log() {
  std::lock_guard<std::mutex> lock(FLogLock);
  DrainOutputLocked();
  return FLog;
}

void TServerProcess::DrainOutputLocked() {
  // After end of file, or once StopReadingOutput has set FOutput to -1, there is nothing to read.
  if (FOutput < 0 || FOutputEnded) return;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(FOutput, buffer, sizeof buffer);
    if (n > 0) {
      FLog.append(buffer, std::size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) FOutputEnded = true;
    return;  // EAGAIN: all there is for now
  }
}

void TServerProcess::ReadOutput() {
  for (;;) {
    pollfd p[2] = {{FOutput, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    // Waits without a timeout for output or a wake byte; a poll error other than EINTR ends the
    // reader.
    if (poll(p, 2, -1) < 0 && errno != EINTR) return;
    std::lock_guard<std::mutex> lock(FLogLock);
    DrainOutputLocked();
    FLogChanged.notify_all();
    // A wake byte ends the thread only after this pass has drained what was already in the pipe.
    if (FOutputEnded || (p[1].revents & POLLIN)) return;
  }
}

void TServerProcess::StopReadingOutput() {
  if (FOutputReader.joinable()) {
    // The byte wakes poll in ReadOutput; joining before closing keeps the reader from polling
    // closed descriptors.
    const char stop = 1;
    if (write(FWake[1], &stop, 1) != 1) {
    }
    FOutputReader.join();
  }
  for (int* fd : {&FOutput, &FWake[0], &FWake[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void TServerProcess::Start(const std::vector<std::string>& aExtraArgs) {
  StopReadingOutput();
  std::vector<std::string> args = {"serve", "--db", DbFile(), "--listen", "127.0.0.1:0", "--key", Key()};
  args.insert(args.end(), aExtraArgs.begin(), aExtraArgs.end());
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0 || pipe2(FWake, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // logged marks where this start's output begins in FLog, which spans every start, so a listening
  // line from an earlier start is not matched.
  std::size_t logged;
  {
    std::lock_guard<std::mutex> lock(FLogLock);
    logged = FLog.size();
    FOutputEnded = false;
  }
  FPid = Spawn(args, output[1], FOpenFileLimit);
  // The parent closes its copy of the write end, so the reader sees end of file once the server
  // exits.
  close(output[1]);
  FOutput = output[0];
  fcntl(FOutput, F_SETFL, fcntl(FOutput, F_GETFL) | O_NONBLOCK);
  FOutputReader = std::thread([this] { ReadOutput(); });

  // "listening on HOST:PORT", whatever the host (a wildcard one too).
  const std::string marker = "listening on ";
  std::unique_lock<std::mutex> lock(FLogLock);
  std::size_t at = std::string::npos, end = std::string::npos;
  const bool ready = FLogChanged.wait_for(lock, std::chrono::seconds(30), [&] {
    at = FLog.find(marker, logged);
    end = at == std::string::npos ? at : FLog.find('\n', at);
    return end != std::string::npos || FOutputEnded;
  });
  if (ready && end != std::string::npos) {
    FPort = std::atoi(FLog.c_str() + FLog.rfind(':', end) + 1);
    return;
  }
  // The log is copied and the lock released before Reap and StopReadingOutput, since joining the
  // reader while holding FLogLock would deadlock.
  const std::string log = FLog;
  lock.unlock();
  if (!ready) throw std::runtime_error("shop-server did not start within 30 s:\n" + log);
  Reap(FPid);
  FPid = 0;
  StopReadingOutput();
  throw std::runtime_error("shop-server ended at start:\n" + Log());
}

int TServerProcess::Terminate() {
  if (FPid <= 0) return -1;
  kill(FPid, SIGTERM);
  const int status = Reap(FPid);
  FPid = 0;
  StopReadingOutput();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TServerProcess::Kill() {
  if (FPid <= 0) return;
  kill(FPid, SIGKILL);
  Reap(FPid);
  FPid = 0;
  StopReadingOutput();
}

int TServerProcess::RunTool(const std::vector<std::string>& aArgs, const std::string& aStderrFile) {
  // Output is appended, so several runs can share one file.
  const int fd = open(aStderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + aStderrFile);
  const pid_t pid = Spawn(aArgs, fd);
  close(fd);
  const int status = Reap(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TTestConsole::TTestConsole(int aPort, const std::string& aKey) : FClient(std::make_unique<TncClientSource>()) {
  FClient->SetHost("127.0.0.1");
  FClient->SetPort(aPort);
  FClient->SetEncryption(etTwoFish);
  FClient->SetEncryptionKey(Utf8ToAnsi(aKey));
  FClient->SetCommandProcessorType(cpReaderContextOnly);
  FClient->SetCommandExecTimeout(20000);
  FClient->OnHandleCommand = [this](void*, TncSourceLine*, std::int32_t aCmd, const TBytes& aData, bool,
                                    const std::string&, const std::string&) -> TBytes {
    std::unique_lock<std::mutex> lock(FLock);
    // Blocks here while HoldPushes(true) is in force; the destructor releases it so the reader is
    // not left stuck.
    FChanged.wait(lock, [this] { return !FHold; });
    FPushes.emplace_back(aCmd, aData);
    FChanged.notify_all();
    return {};
  };
  FClient->SetActive(true);
}

TTestConsole::~TTestConsole() {
  HoldPushes(false);
  FClient.reset();
}

TBytes TTestConsole::Exec(std::int32_t aCmd, const TBytes& aData) { return FClient->ExecCommand(aCmd, aData); }

std::string TTestConsole::Login(const std::string& aLogin, const std::string& aPassword) {
  TAccount a;
  a.sLogin = aLogin;
  a.bPassword = PasswordDigest(aPassword);
  return Call<TConnectionSecurity>(cmdLogin, a).sSecurityToken;
}

void TTestConsole::Disconnect() { FClient->SetActive(false); }

int TTestConsole::SocketHandle() { return FClient->Line() ? FClient->Line()->Handle() : -1; }

std::size_t TTestConsole::PushCount() {
  std::lock_guard<std::mutex> lock(FLock);
  return FPushes.size();
}

void TTestConsole::ClearPushes() {
  std::lock_guard<std::mutex> lock(FLock);
  FPushes.clear();
}

void TTestConsole::HoldPushes(bool aHold) {
  std::lock_guard<std::mutex> lock(FLock);
  FHold = aHold;
  FChanged.notify_all();
}

bool TTestConsole::WaitRaw(std::int32_t aCmd, const std::function<bool(const TBytes&)>& aMatch,
                           std::chrono::milliseconds aTimeout) {
  std::unique_lock<std::mutex> lock(FLock);
  // seen indexes FPushes, so each push, including those recorded before the call, is tested once.
  std::size_t seen = 0;
  auto deadline = std::chrono::steady_clock::now() + aTimeout;
  for (;;) {
    for (; seen < FPushes.size(); ++seen)
      if (FPushes[seen].first == aCmd && aMatch(FPushes[seen].second)) return true;
    // After the deadline the loop still scans pushes that arrived meanwhile and gives up only once
    // none are left unseen.
    if (FChanged.wait_until(lock, deadline) == std::cv_status::timeout && seen == FPushes.size()) return false;
  }
}
