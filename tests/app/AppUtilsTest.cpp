/*
 * Checks the installation path helpers, wildcard file listing, process launching and the debugger
 * check against a temporary installation that the fixture builds. The launch tests use a recording
 * script that writes its working folder and then each argument on its own line. Each of those
 * tests therefore waits for the expected number of lines before comparing the record file.
 */
#include "AppUtils.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include "Exception.h"
#include "NumberFormat.h"
#include "StartedProgramsWatch.h"
#include "TestFiles.h"

namespace {

// An installation folder <tmp>/inst/shop-console whose executable the utilities take as theirs.
class AppUtils : public TInstallationTest {
 protected:
  // ASSERT_NO_FATAL_FAILURE stops the test here if building the installation failed, so no test
  // body runs against a half-made folder.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(MakeInstallation("inst")); }
};

TEST_F(AppUtils, AppPathIsTheProgramsFolderAndTorLivesBesideIt) {
  EXPECT_EQ(AppPath(), FInstall + "/");
  EXPECT_EQ(AppPath("x.bin"), FInstall + "/x.bin");
  EXPECT_EQ(AppExeName(), FInstall + "/shop-console");
  // FInstall is <tmp>/inst, so the Tor folder sits in the temporary root beside the installation
  // folder, not inside it.
  EXPECT_EQ(TorFolder(), FTemp.path() + "/Tor");
}

TEST_F(AppUtils, FindFilesListsEveryMatchingEntryWithoutItsFolder) {
  // "b.BIN", "c.txt" and "bin" are the entries that must not match: the pattern is case-sensitive
  // and needs the ".bin" ending. A dot-file and a folder do match.
  for (const char* name : {"a.bin", "b.BIN", ".hidden.bin", "c.txt", "bin"}) WriteTextFile(FInstall + "/" + name, "x");
  QDir(FInstall).mkdir("folder.bin");
  const QStringList found = FindFiles(AppPath("*.bin"));
  // Compared as sets because the test does not pin the order of the listing.
  EXPECT_EQ(QSet<QString>(found.begin(), found.end()), (QSet<QString>{"a.bin", ".hidden.bin", "folder.bin"}));
  EXPECT_TRUE(FindFiles(AppPath("*.none")).isEmpty());
  // A pattern inside a folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(FindFiles(FTemp.path() + "/missing/*.bin").isEmpty());
}

TEST_F(AppUtils, RunProcessStartsTheProgramWithEachArgumentWholeInItsWorkingFolder) {
  const QString record = FTemp.path() + "/record.txt";
  WriteRecordingScript(FInstall + "/Prog", record);
  // The third argument carries a semicolon, a $( ) form and quotes. The record shows it arriving
  // as one unchanged argument, so no shell splits or expands it.
  const pid_t pid =
      RunProcess(FInstall + "/Prog", {"4711", "My Console", "a;b $(x) \"q\""}, FTemp.path(), swShowNormal);
  EXPECT_GT(pid, 0);
  // Four lines: the working folder, then the three arguments.
  ASSERT_TRUE(WaitForLines(record, 4));
  EXPECT_EQ(ReadTextFile(record), FTemp.path().toUtf8() + "\n4711\nMy Console\na;b $(x) \"q\"\n");
}

TEST_F(AppUtils, RunProcessRefusesWhatCannotStart) {
  WriteTextFile(FInstall + "/NotExecutable", "#!/bin/sh\n");
  WriteRecordingScript(FInstall + "/Prog", FTemp.path() + "/never.txt");
  // The cases are a missing file, a file without execute permission, a directory, and a runnable
  // program given a working folder that does not exist.
  const struct {
    QString Program, Folder;
  } cases[] = {
      {FInstall + "/Missing", FInstall},
      {FInstall + "/NotExecutable", FInstall},
      {FInstall, FInstall},
      {FInstall + "/Prog", FTemp.path() + "/no-such-folder"},
  };
  // The watch sees any child that started despite the exception, and WaitAllEnded lets never.txt
  // be checked only once no such child can still write it.
  TStartedProgramsWatch started;
  for (const auto& c : cases) {
    try {
      RunProcess(c.Program, {}, c.Folder, swHide);
      ADD_FAILURE() << "started " << c.Program.toStdString();
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Cannot start executable");
    }
  }
  ASSERT_TRUE(started.WaitAllEnded());
  // never.txt is absent, so Prog did not run even in the missing-folder case.
  EXPECT_FALSE(QFileInfo::exists(FTemp.path() + "/never.txt"));
}

TEST_F(AppUtils, RunTorStartsTorQuietWithItsConfigurationInTheTorFolder) {
  QDir().mkpath(FTemp.path() + "/Tor");
  const QString record = FTemp.path() + "/tor-args.txt";
  WriteRecordingScript(FTemp.path() + "/Tor/tor", record);
  RunTor();
  ASSERT_TRUE(WaitForLines(record, 4));
  EXPECT_EQ(ReadTextFile(record), FTemp.path().toUtf8() + "/Tor\n--quiet\n-f\nData/torrc\n");
}

TEST_F(AppUtils, RunTorWithoutTorRaisesCannotStartExecutable) {
  // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the Exception
  // type.
  EXPECT_THROW(
      {
        try {
          RunTor();
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "Cannot start executable");
          throw;
        }
      },
      Exception);
}

TEST(DebuggerAttached, IsFalseWhenNothingTracesUsAndFollowsTheOverride) {
  EXPECT_FALSE(DebuggerAttached());
  // 1 forces the answer to true. -1 brings it back to false here, as at the start.
  SetDebuggerAttachedOverride(1);
  EXPECT_TRUE(DebuggerAttached());
  SetDebuggerAttachedOverride(-1);
  EXPECT_FALSE(DebuggerAttached());
}

}  // namespace
