#pragma once
#include <QProcess>
#include <QString>
#include <memory>
#include <string>

#include "Bytes.h"

// Base64 SHA-256 of some bytes, computed apart from the console's own digest code.
std::string Sha256Base64(const QByteArray& aBytes);
QByteArray Sha256Raw(const QByteArray& aBytes);
TBytes ToTBytes(const QByteArray& aBytes);

// A plain HTTP server serving aFolder on 127.0.0.1: the system's Python (/usr/bin/python3, not
// the first python3 on PATH) runs http.server on port 0 and reports the port it got. The
// constructor waits for that report up to aTimeoutMs; Port() stays 0 when none came (Output()).
class THttpFolder {
 public:
  explicit THttpFolder(const QString& aFolder, int aTimeoutMs = 30000);
  ~THttpFolder();
  int Port() const { return FPort; }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(FPort); }
  QString Output() const { return QString::fromUtf8(FOutput); }

 private:
  QProcess FProcess;
  QByteArray FOutput;
  int FPort = 0;
};

// Ends the process whose number a pid file holds (a program the console started detached).
void KillFromPidFile(const QString& aPidFile);
