#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Records.h"
#include "Serializer.h"

class TncClientSource;

// A shop-server process on 127.0.0.1 with its own store file (or the store SetStore names). It binds port 0 and names
// the port in its "listening on" line; its output comes through a pipe, read as it is written.
class TServerProcess {
 public:
  static const char* Key() { return "process test key"; }
  // A fresh directory for the store and the log.
  TServerProcess();
  ~TServerProcess();

  // Starts serve with the extra arguments and waits (30 s at most) for its "listening on" line.
  void Start(const std::vector<std::string>& aExtraArgs = {"--demo"});
  int Terminate();  // SIGTERM and wait; the exit code (-1: did not exit normally)
  void Kill();      // SIGKILL and wait
  int Port() const { return FPort; }
  pid_t Pid() const { return FPid; }
  // The open-file limit (soft and hard) serve starts with; 0 keeps the test's own.
  void SetOpenFileLimit(unsigned long aLimit) { FOpenFileLimit = aLimit; }
  // Serve on aStore (a file name or a postgresql:// URL) from the next start on.
  void SetStore(const std::string& aStore) { FStore = aStore; }
  // The store's file name or URL: what --db is given.
  std::string DbFile() const { return FStore.empty() ? FDir + "/store.db" : FStore; }
  std::string Dir() const { return FDir; }
  // Everything the server wrote to its output since the first start, up to this moment: what it
  // logged before answering a request is here once the answer has arrived.
  std::string Log();
  // Runs shop-server with aArgs and waits; the exit code.
  static int RunTool(const std::vector<std::string>& aArgs, const std::string& aStderrFile);

 private:
  void ReadOutput();
  void DrainOutputLocked();
  void StopReadingOutput();

  std::string FDir;
  std::string FStore;
  pid_t FPid = 0;
  int FPort = 0;
  int FOutput = -1;           // read end of the server's stdout and stderr
  int FWake[2] = {-1, -1};    // tells the output reader to drain what is left and stop
  std::thread FOutputReader;  // keeps the pipe from filling up while nobody asks for Log()
  std::mutex FLogLock;
  std::condition_variable FLogChanged;
  std::string FLog;
  bool FOutputEnded = false;
  unsigned long FOpenFileLimit = 0;
};

// One console: a link client with the server's key, recording every push.
class TTestConsole {
 public:
  // aKey: the link key the console enciphers with (a settings file's).
  explicit TTestConsole(int aPort, const std::string& aKey = TServerProcess::Key());
  ~TTestConsole();

  TBytes Exec(std::int32_t aCmd, const TBytes& aData);
  template <class TAnswer, class TRequest>
  TAnswer Call(std::int32_t aCmd, const TRequest& aRequest) {
    return TSerializer::FromBytes<TAnswer>(Exec(aCmd, TSerializer::ToBytes(aRequest)));
  }
  // The token; empty when refused.
  std::string Login(const std::string& aLogin, const std::string& aPassword);
  void Disconnect();
  // The socket of the console's line (for its options and addresses); -1 without a line.
  int SocketHandle();

  // Waits up to aTimeout for a push of aCmd that aMatch accepts (taken from the
  // recorded pushes in order); false when none came.
  template <class T>
  bool WaitPush(std::int32_t aCmd, const std::function<bool(const T&)>& aMatch, T* aOut = nullptr,
                std::chrono::milliseconds aTimeout = std::chrono::milliseconds(10000)) {
    return WaitRaw(
        aCmd,
        [&](const TBytes& aData) {
          T rec = TSerializer::FromBytes<T>(aData);
          if (!aMatch(rec)) return false;
          if (aOut) *aOut = rec;
          return true;
        },
        aTimeout);
  }
  std::size_t PushCount();
  void ClearPushes();
  // While held, the console's reader is stuck in its push handler: it reads nothing.
  void HoldPushes(bool aHold);

 private:
  bool WaitRaw(std::int32_t aCmd, const std::function<bool(const TBytes&)>& aMatch, std::chrono::milliseconds aTimeout);

  std::unique_ptr<TncClientSource> FClient;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<std::pair<std::int32_t, TBytes>> FPushes;
  bool FHold = false;
};
