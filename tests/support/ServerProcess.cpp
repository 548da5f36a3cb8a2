#include "ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "CodePage.h"
#include "Commands.h"
#include "ServerStore.h"
#include "ncSources.h"

namespace {
pid_t Spawn(const std::vector<std::string>& aArgs, const std::string& aStderrFile, unsigned long aOpenFiles = 0) {
  pid_t pid = fork();
  if (pid == 0) {
    if (aOpenFiles) {
      rlimit limit{aOpenFiles, aOpenFiles};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    int fd = open(aStderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 2);
      dup2(fd, 1);
    }
    std::vector<char*> argv;
    std::string exe = SHOP_SERVER_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> copy = aArgs;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}
}  // namespace

TServerProcess::TServerProcess() {
  char dir[] = "/tmp/shop-server-process-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
  FDir = dir;
}

TServerProcess::~TServerProcess() {
  if (FPid > 0) Kill();
  std::string cmd = "rm -rf '" + FDir + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

std::string TServerProcess::Log() const {
  std::ifstream in(FDir + "/server.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void TServerProcess::Start(const std::vector<std::string>& aExtraArgs) {
  std::size_t logged = Log().size();
  std::vector<std::string> args = {"serve", "--db", DbFile(), "--listen", "127.0.0.1:0", "--key", Key()};
  args.insert(args.end(), aExtraArgs.begin(), aExtraArgs.end());
  FPid = Spawn(args, FDir + "/server.log", FOpenFileLimit);
  const std::string marker = "listening on 127.0.0.1:";
  for (int i = 0; i < 600; ++i) {
    std::string log = Log().substr(logged);
    auto at = log.find(marker);
    if (at != std::string::npos) {
      FPort = std::atoi(log.c_str() + at + marker.size());
      return;
    }
    int status;
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = 0;
      throw std::runtime_error("shop-server ended at start:\n" + Log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("shop-server did not start:\n" + Log());
}

int TServerProcess::Terminate() {
  if (FPid <= 0) return -1;
  kill(FPid, SIGTERM);
  int status = 0;
  waitpid(FPid, &status, 0);
  FPid = 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TServerProcess::Kill() {
  if (FPid <= 0) return;
  kill(FPid, SIGKILL);
  int status;
  waitpid(FPid, &status, 0);
  FPid = 0;
}

int TServerProcess::RunTool(const std::vector<std::string>& aArgs, const std::string& aStderrFile) {
  pid_t pid = Spawn(aArgs, aStderrFile);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TTestConsole::TTestConsole(int aPort) : FClient(std::make_unique<TncClientSource>()) {
  FClient->SetHost("127.0.0.1");
  FClient->SetPort(aPort);
  FClient->SetEncryption(etTwoFish);
  FClient->SetEncryptionKey(Utf8ToAnsi(TServerProcess::Key()));
  FClient->SetCommandProcessorType(cpReaderContextOnly);
  FClient->SetCommandExecTimeout(20000);
  FClient->OnHandleCommand = [this](void*, TncSourceLine*, std::int32_t aCmd, const TBytes& aData, bool,
                                    const std::string&, const std::string&) -> TBytes {
    std::unique_lock<std::mutex> lock(FLock);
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
  std::size_t seen = 0;
  auto deadline = std::chrono::steady_clock::now() + aTimeout;
  for (;;) {
    for (; seen < FPushes.size(); ++seen)
      if (FPushes[seen].first == aCmd && aMatch(FPushes[seen].second)) return true;
    if (FChanged.wait_until(lock, deadline) == std::cv_status::timeout && seen == FPushes.size()) return false;
  }
}
