#include "AppUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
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
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(MakeInstallation("inst")); }
};

TEST_F(AppUtils, AppPathIsTheProgramsFolderAndTorLivesBesideIt) {
  EXPECT_EQ(AppPath(), FInstall + "/");
  EXPECT_EQ(AppPath("x.bin"), FInstall + "/x.bin");
  EXPECT_EQ(AppExeName(), FInstall + "/shop-console");
  EXPECT_EQ(TorFolder(), FTemp.path() + "/Tor");
}

TEST_F(AppUtils, FindFilesListsEveryMatchingEntryWithoutItsFolder) {
  for (const char* name : {"a.bin", "b.BIN", ".hidden.bin", "c.txt", "bin"}) WriteTextFile(FInstall + "/" + name, "x");
  QDir(FInstall).mkdir("folder.bin");
  const QStringList found = FindFiles(AppPath("*.bin"));
  EXPECT_EQ(QSet<QString>(found.begin(), found.end()), (QSet<QString>{"a.bin", ".hidden.bin", "folder.bin"}));
  EXPECT_TRUE(FindFiles(AppPath("*.none")).isEmpty());
  EXPECT_TRUE(FindFiles(FTemp.path() + "/missing/*.bin").isEmpty());
}

TEST_F(AppUtils, RunProcessStartsTheProgramWithEachArgumentWholeInItsWorkingFolder) {
  const QString record = FTemp.path() + "/record.txt";
  WriteRecordingScript(FInstall + "/Prog", record);
  const pid_t pid =
      RunProcess(FInstall + "/Prog", {"4711", "My Console", "a;b $(x) \"q\""}, FTemp.path(), swShowNormal);
  EXPECT_GT(pid, 0);
  ASSERT_TRUE(WaitForLines(record, 4));
  EXPECT_EQ(ReadTextFile(record), FTemp.path().toUtf8() + "\n4711\nMy Console\na;b $(x) \"q\"\n");
}

TEST_F(AppUtils, RunProcessRefusesWhatCannotStart) {
  WriteTextFile(FInstall + "/NotExecutable", "#!/bin/sh\n");
  WriteRecordingScript(FInstall + "/Prog", FTemp.path() + "/never.txt");
  const struct {
    QString Program, Folder;
  } cases[] = {
      {FInstall + "/Missing", FInstall},
      {FInstall + "/NotExecutable", FInstall},
      {FInstall, FInstall},
      {FInstall + "/Prog", FTemp.path() + "/no-such-folder"},
  };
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

TEST_F(AppUtils, LoadFileBytesReadsTheWholeFileAndNothingForAMissingOne) {
  TBytes big(200000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  SaveFileBytes(big, FInstall + "/big.dat");
  EXPECT_EQ(LoadFileBytes(FInstall + "/big.dat"), big);
  EXPECT_TRUE(LoadFileBytes(FInstall + "/missing.dat").empty());
  EXPECT_THROW(LoadFileBytes(FInstall), Exception);
}

struct stat StatOf(const QString& aPath) {
  struct stat st {};
  stat(QFile::encodeName(aPath).constData(), &st);
  return st;
}

TEST_F(AppUtils, SaveFileBytesReplacesTheFileWholeStampsItAndLeavesNothingBehind) {
  const QString file = FInstall + "/settings.bin";
  WriteTextFile(file, "old content that is longer than the new one");
  const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7));
  SaveFileBytes(TBytes{'n', 'e', 'w'}, file, QDateTimeToDateTime(when));
  EXPECT_EQ(ReadTextFile(file), "new");
  EXPECT_EQ(StatOf(file).st_mtim.tv_sec, when.toSecsSinceEpoch());
  EXPECT_EQ(StatOf(file).st_mode & 0777, 0600u);
  EXPECT_EQ(QDir(FInstall).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"settings.bin"});

  SaveFileBytes(TBytes{'x'}, FInstall + "/update", Now(), 0755);
  EXPECT_EQ(StatOf(FInstall + "/update").st_mode & 0777, 0755u);
}

TEST_F(AppUtils, SaveFileBytesWithNoBytesLeavesTheFileAndItsTimeAlone) {
  const QString file = FInstall + "/settings.bin";
  const QDateTime when(QDate(2020, 1, 2), QTime(3, 4, 5));
  SaveFileBytes(TBytes{1, 2, 3}, file, QDateTimeToDateTime(when));
  SaveFileBytes(TBytes{}, file, Now());
  EXPECT_EQ(LoadFileBytes(file), (TBytes{1, 2, 3}));
  EXPECT_EQ(StatOf(file).st_mtim.tv_sec, when.toSecsSinceEpoch());
  SaveFileBytes(TBytes{}, FInstall + "/never.bin");
  EXPECT_FALSE(QFileInfo::exists(FInstall + "/never.bin"));
}

TEST_F(AppUtils, SaveFileBytesIntoAMissingFolderFailsAndCreatesNothing) {
  EXPECT_THROW(SaveFileBytes(TBytes{1}, FInstall + "/missing/settings.bin"), Exception);
  EXPECT_FALSE(QFileInfo::exists(FInstall + "/missing"));
}

TEST_F(AppUtils, SaveFileBytesWritesInPlaceWhenOnlyTheFileIsWritable) {
  if (geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
  const QString folder = FInstall + "/locked";
  QDir().mkpath(folder);
  WriteTextFile(folder + "/settings.bin", "old");
  chmod(QFile::encodeName(folder).constData(), 0555);
  SaveFileBytes(TBytes{'n', 'e', 'w'}, folder + "/settings.bin");
  EXPECT_EQ(ReadTextFile(folder + "/settings.bin"), "new");
  chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST(DebuggerAttached, IsFalseWhenNothingTracesUsAndFollowsTheOverride) {
  EXPECT_FALSE(DebuggerAttached());
  SetDebuggerAttachedOverride(1);
  EXPECT_TRUE(DebuggerAttached());
  SetDebuggerAttachedOverride(-1);
  EXPECT_FALSE(DebuggerAttached());
}

}  // namespace
