// The updater against a real folder: stand-in consoles are shell scripts that record where they
// started, the running console is a real process.
#include "ClientUpdater.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

#include "Codec.h"
#include "EncHash.h"
#include "TestWait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A missing or unreadable file reads as an empty string, since the failed stream gives an empty
// iterator range; tests rely on that for started.txt before any console has written it.
std::string ReadText(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The mode is set by chmod after writing, so it is exact and not cut down by the umask that
// applies when the stream creates the file; failures of either step are ignored.
void WriteText(const std::string& aPath, const std::string& aText, mode_t aMode = 0644) {
  std::ofstream(aPath, std::ios::binary | std::ios::trunc) << aText;
  chmod(aPath.c_str(), aMode);
}

// The result is what the tests pass to the updater as its checksum, and what they expect to find
// as the line in shop-console.update-failed.
std::string Digest(const std::string& aBytes) {
  const TBytes d = GetHash(TBytes(aBytes.begin(), aBytes.end()), haSHA256, true);
  return std::string(d.begin(), d.end());
}

// A stand-in console: appends "<label> <working folder>" to started.txt in its working folder,
// then runs aThen.
std::string Console(const std::string& aLabel, const std::string& aThen) {
  // The script appends to a relative started.txt, so the line lands in whatever working folder it
  // was started in; WaitStarted matches "<label> <FFolder>" and so also proves the updater started
  // it from the installation folder.
  return "#!/bin/sh\necho \"" + aLabel + " $(pwd)\" >> started.txt\n" + aThen + "\n";
}

// Returns the pid of a child running sleep 600, or -1 if fork fails, which Stop then ignores.
pid_t StartSleeper() {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Kills and then reaps, so when Stop returns the process is gone and no zombie of it is left; pids
// of 0 mark processes already stopped and are skipped.
void Stop(pid_t aPid) {
  if (aPid <= 0) return;
  kill(aPid, SIGKILL);
  waitpid(aPid, nullptr, 0);
}

// An installation folder with the old console "shop-console" (mode 0750) and a running process
// standing for it.
class ClientUpdater : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX with a unique suffix in place. The old console gets mode 0750 so
  // tests can check that an installed update takes that mode. FConsole and FConsolePid start
  // equal; tests zero FConsole after stopping it, while FConsolePid stays the number handed to the
  // updater.
  void SetUp() override {
    char pattern[] = "/tmp/client-updater-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    FFolder = pattern;
    WriteText(Path(""), cOld, 0750);
    FConsole = FConsolePid = StartSleeper();
  }
  // Besides running after each test, it is also called by hand inside a test's loop to reset the
  // folder. It stops the running console unless a test already did, then every console the updater
  // started, and removes the whole folder.
  void TearDown() override {
    Stop(FConsole);
    for (pid_t pid : FStarted) Stop(pid);
    FStarted.clear();
    fs::remove_all(FFolder);
  }
  std::string Path(const std::string& aSuffix) const { return FFolder + "/shop-console" + aSuffix; }
  std::string Update() const { return FFolder + "/Updateshop-console"; }
  std::string Started() const { return FFolder + "/started.txt"; }
  // Returns whether WaitUntil saw the line before giving up, so a console that never starts makes
  // this false rather than blocking.
  bool WaitStarted(const std::string& aLabel) {
    return WaitUntil([&] { return ReadText(Started()).find(aLabel + " " + FFolder + "\n") != std::string::npos; });
  }
  // The first time bounds the wait for the console pid to end (with 200ms against a running
  // console the result is urConsoleStillRunning), the second how long a freshly started console is
  // watched. A started console's pid is recorded so TearDown kills it.
  TUpdaterResult Run(const std::string& aChecksum, TUpdaterTimes aTimes = {10s, 300ms}) {
    TClientUpdater updater(FFolder, {FConsolePid, "shop-console", aChecksum}, aTimes, [this](const std::string& aLine) {
      std::lock_guard<std::mutex> lock(FLock);
      FReport += aLine + "\n";
    });
    const TUpdaterResult result = updater.Run();
    if (updater.StartedPid() > 0) FStarted.push_back(updater.StartedPid());
    return result;
  }
  std::string Report() {
    std::lock_guard<std::mutex> lock(FLock);
    return FReport;
  }

  // Sleeping keeps a restored old console running until TearDown, so WaitStarted("old") can see
  // its line.
  const std::string cOld = Console("old", "exec sleep 600");
  std::string FFolder;
  pid_t FConsole = 0;     // the running console, 0 once ended and collected
  pid_t FConsolePid = 0;  // its number, which the updater gets
  // Pids of consoles the updater started, stopped in TearDown.
  std::vector<pid_t> FStarted;
  std::mutex FLock;
  // Report lines from the updater, each ending in a newline; guarded by FLock.
  std::string FReport;
};

// The update is written with mode 0600, so the 0750 check shows the mode comes from the replaced
// console and not from the update file.
TEST_F(ClientUpdater, InstallsTheUpdateOnceTheConsoleEndedKeepsThePreviousWithItsModeAndStartsIt) {
  const std::string update = Console("new", "exec sleep 600");
  WriteText(Update(), update, 0600);
  WriteText(Path(".update-failed"), Digest("an older build") + "\n");
  // Run waits for the console pid to end (up to 10 s), so it runs on another thread while this one
  // ends the console.
  auto result = std::async(std::launch::async, [&] { return Run(Digest(update)); });
  Stop(FConsole);
  FConsole = 0;
  ASSERT_EQ(result.get(), urUpdated) << Report();

  EXPECT_EQ(ReadText(Path("")), update);
  EXPECT_EQ(ReadText(Path(".previous")), cOld);
  struct stat current {
  }, previous{};
  ASSERT_EQ(stat(Path("").c_str(), &current), 0);
  ASSERT_EQ(stat(Path(".previous").c_str(), &previous), 0);
  EXPECT_EQ(current.st_mode & 07777, 0750u) << "the new console takes the mode of the one it replaces";
  EXPECT_EQ(previous.st_mode & 07777, 0750u);
  EXPECT_FALSE(fs::exists(Update()));
  EXPECT_FALSE(fs::exists(Path(".update-failed"))) << "an older failure no longer describes what runs here";
  ASSERT_TRUE(WaitStarted("new")) << ReadText(Started());
  // The old console must not have been restarted alongside the new one.
  EXPECT_EQ(ReadText(Started()).find("old"), std::string::npos);
  // Nothing but the installation's own files is left behind.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(FFolder)) names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"shop-console", "shop-console.previous", "started.txt"}));
}

TEST_F(ClientUpdater, TheNewConsolesFirstSecondsDecideBetweenKeepingTheUpdateAndGoingBack) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    bool Kept;
    std::string Why;
  };
  const TCase cases[] = {
      {"keeps running", Console("new", "exec sleep 600"), true, ""},
      {"ends without a failure", Console("new", "exit 0"), true, ""},
      {"ends with a failure", Console("new", "exit 3"), false, "exit code 3"},
      {"crashes", Console("new", "kill -SEGV $$"), false, "signal"},
      {"is no program", "not a program\n", false, "cannot start"},
  };
  // Each case starts from a fresh folder; the console is ended before Run, so the updater does not
  // wait for it.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    // SetUp does not touch FReport, so the previous case's lines are cleared here.
    FReport.clear();
    Stop(FConsole);
    FConsole = 0;
    // Written with the default mode 0644; once installed it takes 0750. The last case's bytes have
    // no #! line.
    WriteText(Update(), c.Bytes);
    // A console that keeps running is watched briefly; a failure ends the watch at once.
    const TUpdaterResult result = Run(Digest(c.Bytes), {10s, c.Kept ? 300ms : 30s});
    if (c.Kept) {
      EXPECT_EQ(result, urUpdated) << Report();
      EXPECT_EQ(ReadText(Path("")), c.Bytes);
      EXPECT_EQ(ReadText(Path(".previous")), cOld);
      EXPECT_FALSE(fs::exists(Path(".update-failed")));
      EXPECT_TRUE(WaitStarted("new"));
    } else {
      EXPECT_EQ(result, urRolledBack) << Report();
      EXPECT_NE(Report().find(c.Why), std::string::npos) << Report();
      EXPECT_EQ(ReadText(Path("")), cOld);
      EXPECT_FALSE(fs::exists(Path(".previous")));
      EXPECT_FALSE(fs::exists(Update()));
      EXPECT_EQ(ReadText(Path(".update-failed")), Digest(c.Bytes) + "\n");
      EXPECT_TRUE(WaitStarted("old")) << ReadText(Started());
    }
  }
}

// The console is never stopped here, so each case ends with the old console in place and no new
// one started.
TEST_F(ClientUpdater, AnUpdateThatIsMissingOrDoesNotMatchOrAConsoleThatStaysChangesNothing) {
  const std::string update = Console("new", "exec sleep 600");
  struct TCase {
    const char* Name;
    bool Write;
    std::string Checksum;
    TUpdaterResult Result;
    std::string Why;
  };
  const TCase cases[] = {
      {"no update file", false, Digest(update), urRefused, "cannot open"},
      {"another checksum", true, Digest("another build"), urRefused, "does not match"},
      {"the console does not end", true, Digest(update), urConsoleStillRunning, "still runs"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FReport.clear();
    // Removes the update a previous case wrote, so the first case really finds none.
    std::remove(Update().c_str());
    if (c.Write) WriteText(Update(), update);
    // The console runs throughout: a refusal comes before waiting for it.
    EXPECT_EQ(Run(c.Checksum, {200ms, 300ms}), c.Result);
    EXPECT_NE(Report().find(c.Why), std::string::npos) << Report();
    EXPECT_EQ(ReadText(Path("")), cOld);
    EXPECT_FALSE(fs::exists(Path(".previous")));
    EXPECT_FALSE(fs::exists(Path(".update-failed")));
    EXPECT_TRUE(FStarted.empty());
  }
}

// A non-empty directory at shop-console.previous blocks moving the running console aside.
TEST_F(ClientUpdater, FilesThatCannotBeReplacedBringThePreviousConsoleBackAndRecordTheFailure) {
  const std::string update = Console("new", "exec sleep 600");
  WriteText(Update(), update);
  // A folder where the previous program is to be kept: the running one cannot be set aside.
  fs::create_directories(Path(".previous") + "/in the way");
  auto result = std::async(std::launch::async, [&] { return Run(Digest(update)); });
  Stop(FConsole);
  FConsole = 0;
  ASSERT_EQ(result.get(), urNotReplaced) << Report();
  EXPECT_NE(Report().find("cannot keep"), std::string::npos) << Report();
  EXPECT_EQ(ReadText(Path("")), cOld);
  // As after a failed start: the console is back, and it does not download this build again.
  EXPECT_EQ(ReadText(Path(".update-failed")), Digest(update) + "\n");
  ASSERT_TRUE(WaitStarted("old")) << ReadText(Started());
  EXPECT_EQ(ReadText(Started()).find("new"), std::string::npos);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(FFolder)) names.insert(entry.path().filename());
  // The blocking directory is left as it was; the update file is gone.
  EXPECT_EQ(names, (std::set<std::string>{"shop-console", "shop-console.previous", "shop-console.update-failed",
                                          "started.txt"}));
}

// Peak resident memory of this process since the last reset, in kB; -1 when unknown.
long PeakKb() {
  // VmHWM is the peak resident set size in kB; stol skips the spaces after the label.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// The update's checksum is computed here by streaming it through a 64 KiB buffer into a SHA-256
// hash and Base64-encoding the 32-byte result, so the test itself never holds the 64 MiB.
TEST_F(ClientUpdater, ALargeUpdateIsCopiedThroughASmallBuffer) {
  // A stand-in console followed by 64 MiB of comment, written a block at a time.
  std::string head = Console("new", "exec sleep 600");
  {
    std::ofstream out(Update(), std::ios::binary);
    out << head;
    const std::string block(1 << 20, '#');
    for (int i = 0; i < 64; ++i) out << block;
  }
  std::unique_ptr<TncEnc_hash> hash = CreateHash(haSHA256);
  hash->Start();
  {
    std::ifstream in(Update(), std::ios::binary);
    std::vector<char> buffer(1 << 16);
    // The last read of a partial block fails but leaves gcount above zero, so the tail is hashed
    // too.
    while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0)
      hash->Feed(buffer.data(), std::size_t(in.gcount()));
  }
  TBytes digest(32);
  hash->Finish(digest.data());
  const TBytes text = Base64EncodeBytes(digest);
  const std::string checksum(text.begin(), text.end());
  Stop(FConsole);
  FConsole = 0;
  // On Linux writing 5 to clear_refs resets VmHWM to the current resident size, so the peak
  // afterwards measures only what Run adds.
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) GTEST_SKIP() << "the peak cannot be reset here";
  const long before = PeakKb();
  ASSERT_EQ(Run(checksum), urUpdated) << Report();
  [[maybe_unused]] const long growth = PeakKb() - before;
  // Holding the file (and a copy for its digest) would add 128 MiB and more.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (The sanitizers' runtimes keep memory of their own per access and allocation.)
  EXPECT_LT(growth, 16 * 1024) << "peak resident memory grew by " << growth << " kB";
#endif
  // 64u << 20 is 67108864 bytes of comment after the script head; the full file must have been
  // copied.
  EXPECT_EQ(fs::file_size(Path("")), head.size() + (64u << 20));
  EXPECT_TRUE(WaitStarted("new"));
}

// A name with a space is accepted. Each rejected list breaks one rule: too few or too many
// arguments, a pid that is empty, negative, 1, not all digits or too large, a name that is empty,
// has a path part or starts with a dot, and a checksum that is empty, one character short or has a
// non-Base64 first character.
TEST(ClientUpdaterArguments, TakeAProcessNumberAPlainFileNameAndABase64Digest) {
  const std::string digest = Digest("x");
  const TUpdateRequest r = ParseUpdaterArguments({"1234", "shop console", digest});
  EXPECT_EQ(r.ConsolePid, 1234);
  EXPECT_EQ(r.ExeName, "shop console");
  EXPECT_EQ(r.Checksum, digest);

  const std::vector<std::vector<std::string>> bad = {
      {"1234", "shop-console"},
      {"1234", "shop-console", digest, "extra"},
      {"", "shop-console", digest},
      {"-5", "shop-console", digest},
      {"1", "shop-console", digest},
      {"12x", "shop-console", digest},
      {"99999999999", "shop-console", digest},
      {"1234", "", digest},
      {"1234", "../shop-console", digest},
      {"1234", "bin/shop-console", digest},
      {"1234", ".shop-console", digest},
      {"1234", "shop-console", ""},
      {"1234", "shop-console", digest.substr(1)},
      {"1234", "shop-console", "!" + digest.substr(1)},
  };
  for (const auto& args : bad)
    EXPECT_THROW(ParseUpdaterArguments(args), EUpdaterUsage) << ::testing::PrintToString(args);
}

// Only two arguments are given. std::system returns a wait status, hence WIFEXITED before the exit
// code is compared with urUsage; standard error goes to a temporary file named after this process.
TEST(ClientUpdaterProgram, AWrongCommandLineEndsWithCode2AndTheUsageOnStandardError) {
  const std::string err = fs::temp_directory_path() / ("client-updater-usage-" + std::to_string(getpid()));
  const std::string command = std::string(CLIENT_UPDATER_EXE) + " 1234 shop-console 2>" + err;
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), urUsage);
  EXPECT_NE(ReadText(err).find("Usage: ClientUpdater PID NAME CHECKSUM"), std::string::npos) << ReadText(err);
  std::remove(err.c_str());
}

}  // namespace
