#pragma once
#include <QByteArray>
#include <QString>

// Small file helpers of the start-up tests.
void WriteTextFile(const QString& aPath, const QByteArray& aContent, bool aExecutable = false);
QByteArray ReadTextFile(const QString& aPath);
// Waits (bounded) until aPath exists and holds at least aMinLines complete lines.
bool WaitForLines(const QString& aPath, int aMinLines, int aTimeoutMs = 10000);
// A stand-in program: a shell script that writes its working folder and then each of its
// arguments, one per line, into aRecordPath.
void WriteRecordingScript(const QString& aScriptPath, const QString& aRecordPath);
