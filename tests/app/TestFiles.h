#pragma once
#include <gtest/gtest.h>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Small file helpers of the start-up tests.
void WriteTextFile(const QString& aPath, const QByteArray& aContent, bool aExecutable = false);
QByteArray ReadTextFile(const QString& aPath);
// Waits (bounded) until aPath exists and holds at least aMinLines complete lines.
bool WaitForLines(const QString& aPath, int aMinLines, int aTimeoutMs = 10000);
// A stand-in program: a shell script that writes its working folder and then each of its
// arguments, one per line, into aRecordPath.
void WriteRecordingScript(const QString& aScriptPath, const QString& aRecordPath);

// A test with a temporary folder holding an installation folder <tmp>/<aName>, whose
// "shop-console" the application's utilities take as the running program until TearDown.
class TInstallationTest : public ::testing::Test {
 protected:
  // aExe: the program's content, written as an executable file; null: no file is written.
  void MakeInstallation(const QString& aName, const QByteArray* aExe = nullptr);
  void TearDown() override;

  QTemporaryDir FTemp;
  QString FInstall;
};
