/*
 * Tests LoadFileBytes and SaveFileBytes on real files, each test in its own fresh temporary
 * folder. Local helpers write and read through QFile, and StatOf supplies the modification time
 * and permission bits. The tests check content, the time stamp, the mode and that no other entry
 * is left in the folder. One test locks a folder with TReadOnlyPath so that the save must write
 * into the existing file.
 */
#include "FileBytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <string>

#include "Exception.h"
#include "NumberFormat.h"
#include "ReadOnlyPath.h"

namespace {

// A fresh folder per test; NumberFormat's date conversions are the independent oracle for the stamps.
class FileBytes : public ::testing::Test {
 protected:
  // A failed assertion here stops the test before its body runs.
  void SetUp() override {
    ASSERT_TRUE(FTemp.isValid());
    FInstall = FTemp.path();
  }

  QTemporaryDir FTemp;
  QString FInstall;
};

// An assertion failure returns only from this helper; the calling test still continues.
void WriteTextFile(const QString& aPath, const QByteArray& aContent) {
  QFile file(aPath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << aPath.toStdString();
  file.write(aContent);
}

// A file that cannot be opened reads as empty.
QByteArray ReadTextFile(const QString& aPath) {
  QFile file(aPath);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

TEST_F(FileBytes, LoadFileBytesReadsTheWholeFileAndNothingForAMissingOne) {
  TBytes big(200000);
  // The uint8_t cast wraps the values: for example, index 40 gives 280, which becomes 24.
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
  SaveFileBytes(big, FInstall + "/big.dat");
  EXPECT_EQ(LoadFileBytes(FInstall + "/big.dat"), big);
  EXPECT_TRUE(LoadFileBytes(FInstall + "/missing.dat").empty());
  // A folder throws, whereas a missing file gives no bytes.
  EXPECT_THROW(LoadFileBytes(FInstall), Exception);
}

// stat's result is not checked, so a missing file yields a zeroed struct with mode 0.
struct stat StatOf(const QString& aPath) {
  struct stat st {};
  stat(QFile::encodeName(aPath).constData(), &st);
  return st;
}

TEST_F(FileBytes, SaveFileBytesReplacesTheFileWholeStampsItAndLeavesNothingBehind) {
  const QString file = FInstall + "/settings.bin";
  // The old content is longer than the new, so a leftover tail would show up if the file were not
  // replaced whole.
  WriteTextFile(file, "old content that is longer than the new one");
  const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7));
  SaveFileBytes(TBytes{'n', 'e', 'w'}, file, QDateTimeToDateTime(when));
  EXPECT_EQ(ReadTextFile(file), "new");
  // Times are compared in whole seconds against Qt's own conversion of the same date.
  EXPECT_EQ(StatOf(file).st_mtim.tv_sec, when.toSecsSinceEpoch());
  EXPECT_EQ(StatOf(file).st_mode & 0777, 0600u);
  // Hidden entries are listed too, so a temporary file left behind would show up here.
  EXPECT_EQ(QDir(FInstall).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"settings.bin"});

  // An explicit mode overrides the default 0600.
  SaveFileBytes(TBytes{'x'}, FInstall + "/update", Now(), 0755);
  EXPECT_EQ(StatOf(FInstall + "/update").st_mode & 0777, 0755u);
}

TEST_F(FileBytes, SaveFileBytesWithNoBytesLeavesTheFileAndItsTimeAlone) {
  const QString file = FInstall + "/settings.bin";
  const QDateTime when(QDate(2020, 1, 2), QTime(3, 4, 5));
  SaveFileBytes(TBytes{1, 2, 3}, file, QDateTimeToDateTime(when));
  // Empty bytes change neither the content nor the time stamp.
  SaveFileBytes(TBytes{}, file, Now());
  EXPECT_EQ(LoadFileBytes(file), (TBytes{1, 2, 3}));
  EXPECT_EQ(StatOf(file).st_mtim.tv_sec, when.toSecsSinceEpoch());
  SaveFileBytes(TBytes{}, FInstall + "/never.bin");
  EXPECT_FALSE(QFileInfo::exists(FInstall + "/never.bin"));
}

TEST_F(FileBytes, SaveFileBytesIntoAMissingFolderFailsAndCreatesNothing) {
  EXPECT_THROW(SaveFileBytes(TBytes{1}, FInstall + "/missing/settings.bin"), Exception);
  EXPECT_FALSE(QFileInfo::exists(FInstall + "/missing"));
}

TEST_F(FileBytes, SaveFileBytesWritesInPlaceWhenOnlyTheFileIsWritable) {
  const QString folder = FInstall + "/locked";
  QDir().mkpath(folder);
  WriteTextFile(folder + "/settings.bin", "old content");
  // Nobody may create files in the folder: without write permission for a user, immutable for root.
  const TReadOnlyPath locked(QFile::encodeName(folder).toStdString(), 0555, 0755);
  ASSERT_TRUE(locked.Done()) << "cannot lock " << folder.toStdString() << ": " << std::strerror(errno);
  // This probe proves that the folder really refuses new files before the save is tried.
  ASSERT_FALSE(QFile(folder + "/probe").open(QIODevice::WriteOnly)) << "the folder still takes new files";
  SaveFileBytes(TBytes{'n', 'e', 'w'}, folder + "/settings.bin");
  EXPECT_EQ(ReadTextFile(folder + "/settings.bin"), "new");
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"settings.bin"});
}

TEST_F(FileBytes, SaveFileBytesWithoutATimeStampsTheCurrentTime) {
  // before and after bracket the save, in whole seconds.
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  SaveFileBytes(TBytes{'n', 'o', 'w'}, FInstall + "/now.bin");
  const qint64 after = QDateTime::currentSecsSinceEpoch();
  EXPECT_GE(StatOf(FInstall + "/now.bin").st_mtim.tv_sec, before);
  EXPECT_LE(StatOf(FInstall + "/now.bin").st_mtim.tv_sec, after);
  EXPECT_EQ(StatOf(FInstall + "/now.bin").st_mode & 0777, 0600u);
}

}  // namespace
