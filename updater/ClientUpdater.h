#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// What the console asks of the updater: its process number, its executable's name (without
// folder) and the checksum (Base64 SHA-256) of the file it downloaded as "Update<name>".
struct TUpdateRequest {
  pid_t ConsolePid = 0;
  std::string ExeName;
  std::string Checksum;
};

// A command line the updater cannot act on.
class EUpdaterUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The three arguments after the program name; raises EUpdaterUsage naming what is wrong.
TUpdateRequest ParseUpdaterArguments(const std::vector<std::string>& aArgs);

// How long the updater waits for the console to end, and how long it watches the new console
// for an early failure.
struct TUpdaterTimes {
  std::chrono::milliseconds ConsoleExit{60000};
  std::chrono::milliseconds NewConsoleWatch{10000};
};

// Exit codes of ClientUpdater.
enum TUpdaterResult : int {
  urUpdated = 0,              // the new console runs (or ended by itself without a failure)
  urUsage = 2,                // wrong arguments
  urRefused = 3,              // no update file, or it does not match the checksum: nothing changed
  urConsoleStillRunning = 4,  // the console did not end in time: nothing changed
  urNotReplaced = 5,          // the files could not be replaced: the previous console is started again
  urRolledBack = 6,           // the new console failed: the previous one is back and started
  urRollbackFailed = 7,       // the new console failed and the previous one could not be restored or started
};

// Installs "Update<name>" over <name> in aFolder once the console has ended: the file is copied
// (through a small buffer, whatever its size) into a temporary file beside it and checked against
// the checksum on the way, the running executable is kept as "<name>.previous" (with its mode) and
// the verified copy is renamed over it, so <name> is at every moment one whole program. The new
// console is started in its own session in aFolder and watched; when it cannot start or ends with
// a failure within the watch time, the previous executable is put back and started. When the files
// cannot be replaced, the previous console, still in place, is started again. In both cases
// "<name>.update-failed" records the checksum, so the console does not download it again.
class TClientUpdater {
 public:
  using TReport = std::function<void(const std::string& aLine)>;
  // aReport receives one line per event (default: standard error, prefixed "ClientUpdater: ").
  TClientUpdater(std::string aFolder, TUpdateRequest aRequest, TUpdaterTimes aTimes = {}, TReport aReport = {});
  TUpdaterResult Run();
  // The console started last (the new one, or the previous one after a rollback); 0 for none.
  pid_t StartedPid() const { return FStartedPid; }

 private:
  enum TStage { stStaged, stRefused, stCannotCopy };
  std::string Path(const std::string& aSuffix) const;
  // Copies Update<name> into a temporary file beside it, checking the checksum on the way.
  TStage StageVerified();
  void DropStaged();
  bool WaitForConsoleExit();
  bool KeepPrevious(mode_t& aMode, std::string& aWhy);
  bool InstallNew(mode_t aMode, std::string& aWhy);
  bool NewConsoleFailed(pid_t aPid, std::string& aWhy);
  // Writes "<name>.update-failed" and starts <name>; false when it could not be started.
  bool RecordAndStartPrevious(const std::string& aWhy);
  TUpdaterResult RollBack(const std::string& aWhy);
  TUpdaterResult NotReplaced(const std::string& aWhy);
  void Report(const std::string& aLine) const;

  std::string FFolder;
  TUpdateRequest FRequest;
  TUpdaterTimes FTimes;
  TReport FReport;
  pid_t FStartedPid = 0;
  std::string FStaged;      // the verified copy of the update, until it is installed
  std::string FStageError;  // why the copy could not be made
};
