#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/ncSources.h"

class TncServerSource;

// The server's reader thread: accepts connections and reads every line.
class TncServerProcessor : public TncTCPProcessor {
 public:
  explicit TncServerProcessor(TncServerSource* aServer);
  ~TncServerProcessor() override;
  void SocketProcess() override {}

 protected:
  void ProcessEvent() override;

 private:
  TncServerSource* FServer;
};

// The server end of a command source: a listening socket and many lines.
// Incoming commands are handled by the worker pool (or in the reader with
// cpReaderContextOnly) with the line they came on. Dispatch is per line: a
// command pushed to one line and waiting for its answer never holds back the
// requests of another.
class TncServerSource : public TncSourceBase {
 public:
  TncServerSource();
  ~TncServerSource() override;

  // Listening on BindAddress:Port; Port 0 picks a free port (see BoundPort).
  bool GetActive() const;
  void SetActive(bool aValue);
  int GetPort() const;
  void SetPort(int aValue);
  std::string GetBindAddress() const;
  void SetBindAddress(const std::string& aValue);  // default "0.0.0.0"; "localhost" is 127.0.0.1
  int BoundPort() const;
  bool GetNoDelay() const;
  void SetNoDelay(bool aValue);
  bool GetKeepAlive() const;
  void SetKeepAlive(bool aValue);

  // Sends a command to aLine (a line of this server that is still connected;
  // otherwise the silent abort). With aRequiresResult it waits for the answer:
  // an error answer raises its text, no traffic on that line for
  // CommandExecTimeout raises "Command Execution Timeout", a lost line the silent abort.
  TBytes ExecCommand(TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData, bool aRequiresResult = true,
                     bool aAsyncExecute = false, const std::string& aPeerComponentHandler = "",
                     const std::string& aSourceComponentHandler = "");
  // The lines connected now.
  std::vector<TncSourceLine*> Lines() const;
  // Closes one line (OnDisconnected follows).
  void DisconnectLine(TncSourceLine* aLine);

 protected:
  bool ProcessLineEvents(TncSourceLine* aLine, int aWaitMs) override;
  bool WaiterReadsItself(TncSourceLine* aLine) const override;
  std::shared_ptr<void> KeepLine(TncSourceLine* aLine) override;

 private:
  friend class TncServerProcessor;
  void ReaderPass();
  void Accept();
  bool ReadLine(const std::shared_ptr<TncSourceLine>& aLine, int aWaitMs);
  void RemoveInactiveLines();
  void Wake();
  void CloseRetired();
  std::shared_ptr<TncSourceLine> FindLine(TncSourceLine* aLine) const;

  mutable std::mutex FLinesLock;
  std::map<TncSourceLine*, std::shared_ptr<TncSourceLine>> FLines;
  std::vector<std::uint8_t> FReadBuf;
  std::recursive_mutex FActiveLock;
  std::atomic<int> FListenHandle{-1};
  std::vector<int> FClosing;  // listening sockets the reader closes at its next pass
  int FWakePipe[2] = {-1, -1};
  std::atomic<int> FBoundPort{0};
  int FPort = 17233;
  std::string FBindAddress = "0.0.0.0";
  bool FNoDelay = true;
  bool FKeepAlive = true;
  std::unique_ptr<TncServerProcessor> FProcessor;
  std::atomic<std::thread::id> FReaderThread{};
};
