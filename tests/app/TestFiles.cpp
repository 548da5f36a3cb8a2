/*
 * File helpers for the tests, and the base fixture that makes an installation folder in a
 * temporary directory and points the program's own executable path at its shop-console.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFile>

#include "AppUtils.h"
#include "TestWait.h"

void WriteTextFile(const QString& aPath, const QByteArray& aContent, bool aExecutable) {
  QFile file(aPath);
  // A file that cannot be opened stops the whole test program rather than failing one test.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write %s", qPrintable(aPath));
  file.write(aContent);
  file.close();
  if (aExecutable) file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

QByteArray ReadTextFile(const QString& aPath) {
  QFile file(aPath);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool WaitForLines(const QString& aPath, int aMinLines, int aTimeoutMs) {
  // Rereads and counts the newlines of the whole file on each poll.
  return WaitUntil([&] { return ReadTextFile(aPath).count('\n') >= aMinLines; }, std::chrono::milliseconds(aTimeoutMs));
}

// The script records its working folder and then each argument on its own line; two arguments give
// three lines, which WaitForLines(path, 3, ...) waits for.
void WriteRecordingScript(const QString& aScriptPath, const QString& aRecordPath) {
  // Written to a temporary name and moved, so a reader never sees half the record.
  WriteTextFile(aScriptPath,
                "#!/bin/sh\n"
                "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
                    aRecordPath.toUtf8() +
                    ".tmp'\n"
                    "mv '" +
                    aRecordPath.toUtf8() + ".tmp' '" + aRecordPath.toUtf8() + "'\n",
                true);
}

void TInstallationTest::MakeInstallation(const QString& aName, const QByteArray* aExe) {
  ASSERT_TRUE(FTemp.isValid());
  FInstall = FTemp.path() + "/" + aName;
  QDir().mkpath(FInstall);
  if (aExe) WriteTextFile(FInstall + "/shop-console", *aExe, true);
  // The program then takes FInstall as its installation folder.
  SetAppExeNameOverride(FInstall + "/shop-console");
}

// The override is process-wide, so it is reset after every test.
void TInstallationTest::TearDown() { SetAppExeNameOverride(QString()); }
