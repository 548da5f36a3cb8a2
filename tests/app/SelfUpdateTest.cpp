// The update chain end to end: an installation of the real console and updater, the reference
// server announcing another build, and a real HTTP server (Python's http.server) offering it.
#include <gtest/gtest.h>
#include <signal.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "AuthorizeTestSupport.h"
#include "ProgramVersion.h"
#include "ServerProcess.h"
#include "StartedProgramsWatch.h"
#include "TestFiles.h"
#include "TestWait.h"

namespace {

using namespace std::chrono_literals;

QByteArray ReadFile(const QString& aPath) {
  QFile file(aPath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& aPath, const QByteArray& aBytes) {
  QFile file(aPath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << aPath.toStdString();
  file.write(aBytes);
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther);
}

// The console build with another version text of the same length: another file, another checksum,
// and a program that says which build it is.
QByteArray OtherBuild(const QByteArray& aBuild, char aFirstDigit) {
  const QByteArray version(ProgramVersion());
  const qsizetype at = aBuild.indexOf(version);
  if (at < 0) return {};
  QByteArray other = aBuild;
  other[at] = aFirstDigit;
  return other;
}

// True once process aPid is gone or a zombie nobody collects.
bool Ended(pid_t aPid) {
  const QByteArray stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(aPid));
  if (stat.isEmpty()) return true;
  const qsizetype close = stat.lastIndexOf(')');
  return close > 0 && stat.mid(close + 2, 1) == "Z";
}

// <tmp>/Console with build A of shop-console, ClientUpdater and the settings of the demo
// installation; the server announces <tmp>/published/shop-console, the HTTP server offers <tmp>/www.
class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FTemp.isValid());
    FInstall = FTemp.path() + "/Console";
    FRuntime = FTemp.path() + "/runtime";
    for (const QString& folder : {FInstall, FRuntime, FTemp.path() + "/www", FTemp.path() + "/published"})
      ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(FRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FBuildA = ReadFile(SHOP_CONSOLE_EXE);
    FBuildB = OtherBuild(FBuildA, ProgramVersion()[0] == '9' ? '8' : '9');
    ASSERT_FALSE(FBuildB.isEmpty()) << "the version text is not in the console executable";
    WriteFile(FInstall + "/shop-console", FBuildA);
    WriteFile(FInstall + "/ClientUpdater", ReadFile(CLIENT_UPDATER_EXE));
    FHttp = std::make_unique<THttpFolder>(FTemp.path() + "/www");
    ASSERT_GT(FHttp->Port(), 0) << FHttp->Output().toStdString();
  }
  void TearDown() override {
    for (pid_t pid : FLeftRunning) {
      kill(pid, SIGKILL);
      WaitUntil([&] { return Ended(pid); });
    }
    FHttp.reset();
    FServer.Terminate();
  }
  // The server announces aAnnounced and the HTTP server offers aOffered under the same name.
  void Publish(const QByteArray& aAnnounced, const QByteArray& aOffered) {
    const QString announced = FTemp.path() + "/published/shop-console";
    WriteFile(announced, aAnnounced);
    WriteFile(FTemp.path() + "/www/shop-console", aOffered);
    FServer.Start({"--demo", "--publish", announced.toStdString(), "--update-url", FHttp->Url().toStdString()});
    const std::string log = FServer.Dir() + "/installation.log";
    ASSERT_EQ(TServerProcess::RunTool(
                  {"installation", "--db", FServer.DbFile(), "--user", "demo", "--out", FInstall.toStdString()}, log),
              0);
  }
  // Runs aProgram in the installation (offscreen, its own runtime folder for the single-instance
  // guard) with its output and that of what it starts in <tmp>/output.txt; the exit code.
  int RunInInstallation(const QString& aProgram, const QStringList& aArguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_RUNTIME_DIR", FRuntime);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(FInstall);
    process.setStandardOutputFile(Output(), QIODevice::Append);
    process.setStandardErrorFile(Output(), QIODevice::Append);
    process.start(aProgram, aArguments);
    if (!process.waitForFinished(120000)) {
      process.kill();
      process.waitForFinished();
      return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }
  QString Output() const { return FTemp.path() + "/output.txt"; }

  QTemporaryDir FTemp;
  QString FInstall, FRuntime;
  QByteArray FBuildA, FBuildB;
  std::unique_ptr<THttpFolder> FHttp;
  TServerProcess FServer;
  std::vector<pid_t> FLeftRunning;
};

TEST_F(SelfUpdate, BuildADownloadsBuildBAndTheUpdaterStartsItInItsPlace) {
  ASSERT_NO_FATAL_FAILURE(Publish(FBuildB, FBuildB));
  ASSERT_EQ(RunInInstallation(FInstall + "/shop-console", {}), 0) << ReadFile(Output()).toStdString();

  // Build A never asks for the logins (it ends after starting the updater): build B does.
  EXPECT_TRUE(
      WaitUntil([&] { return FServer.Log().find("login list of installation \"demo\"") != std::string::npos; }, 60s))
      << FServer.Log() << ReadFile(Output()).toStdString();
  const QRegularExpression started("ClientUpdater: .*/shop-console updated to " +
                                   QRegularExpression::escape(QString::fromStdString(Sha256Base64(FBuildB))) +
                                   " and started \\(process (\\d+)\\)");
  QRegularExpressionMatch match;
  ASSERT_TRUE(WaitUntil([&] { return (match = started.match(QString::fromUtf8(ReadFile(Output())))).hasMatch(); }, 60s))
      << ReadFile(Output()).toStdString();
  const pid_t buildB = match.captured(1).toInt();
  FLeftRunning.push_back(buildB);
  EXPECT_FALSE(Ended(buildB));

  EXPECT_TRUE(ReadFile(FInstall + "/shop-console") == FBuildB);
  EXPECT_TRUE(ReadFile(FInstall + "/shop-console.previous") == FBuildA);
  EXPECT_FALSE(QFile::exists(FInstall + "/Updateshop-console"));
  EXPECT_FALSE(QFile::exists(FInstall + "/shop-console.update-failed"));

  // The installed program is build B; it answers --version while build B holds the
  // single-instance guard.
  QFile::remove(Output());
  ASSERT_EQ(RunInInstallation(FInstall + "/shop-console", {"--version"}), 0);
  QByteArray versionB = QByteArray(ProgramVersion());
  versionB[0] = FBuildB[FBuildA.indexOf(ProgramVersion())];
  EXPECT_EQ(ReadFile(Output()), "shop-console " + versionB + "\n");
}

TEST_F(SelfUpdate, ABuildThatFailsAtStartIsUndoneAndTheConsoleGoesOnToItsLoginsWithoutASecondDownload) {
  // The console's start-up with its message boxes on standard output as the installed console.
  const QByteArray console = ReadFile(CONSOLE_PROBE);
  WriteFile(FInstall + "/shop-console", console);
  const QByteArray broken = "#!/bin/sh\nexit 1\n";
  ASSERT_NO_FATAL_FAILURE(Publish(broken, broken));
  ASSERT_EQ(RunInInstallation(FInstall + "/shop-console", {}), 0) << ReadFile(Output()).toStdString();

  const QRegularExpression restarted(
      "ClientUpdater: the new console ended with exit code 1; the previous console is back and started "
      "\\(process (\\d+)\\)");
  QRegularExpressionMatch match;
  ASSERT_TRUE(
      WaitUntil([&] { return (match = restarted.match(QString::fromUtf8(ReadFile(Output())))).hasMatch(); }, 60s))
      << ReadFile(Output()).toStdString();
  FLeftRunning.push_back(match.captured(1).toInt());
  EXPECT_TRUE(
      WaitUntil([&] { return FServer.Log().find("login list of installation \"demo\"") != std::string::npos; }, 60s))
      << FServer.Log() << ReadFile(Output()).toStdString();

  const QByteArray output = ReadFile(Output());
  EXPECT_EQ(output.count("|The update failed and was undone. Contact your administrator.\n"), 1)
      << output.toStdString();
  EXPECT_EQ(output.count("ClientUpdater: "), 1) << output.toStdString();
  EXPECT_TRUE(ReadFile(FInstall + "/shop-console") == console);
  EXPECT_EQ(ReadFile(FInstall + "/shop-console.update-failed"), QByteArray::fromStdString(Sha256Base64(broken)) + "\n");
  EXPECT_EQ(QDir(FInstall).entryList(QDir::Files, QDir::Name),
            (QStringList{"ClientUpdater", "Settings.bin", "shop-console", "shop-console.update-failed"}));
}

TEST_F(SelfUpdate, ADownloadThatDiffersFromTheAnnouncedBuildReplacesNothingAndStartsNothing) {
  ASSERT_NO_FATAL_FAILURE(Publish(FBuildB, OtherBuild(FBuildA, ProgramVersion()[0] == '7' ? '6' : '7')));
  // The console's start-up with its message boxes on standard output, taking the installation's
  // shop-console as itself.
  TStartedProgramsWatch started;
  EXPECT_EQ(RunInInstallation(CONSOLE_PROBE, {FInstall + "/shop-console"}), 0);
  ASSERT_TRUE(started.WaitAllEnded(30s));
  const QByteArray output = ReadFile(Output());
  EXPECT_TRUE(output.contains("BOX|Error!|Cant download update.")) << output.toStdString();
  EXPECT_TRUE(output.contains("checksum")) << output.toStdString();
  EXPECT_FALSE(output.contains("ClientUpdater")) << output.toStdString();
  EXPECT_TRUE(ReadFile(FInstall + "/shop-console") == FBuildA);
  EXPECT_EQ(QDir(FInstall).entryList(QDir::Files, QDir::Name),
            (QStringList{"ClientUpdater", "Settings.bin", "shop-console"}));
}

}  // namespace
