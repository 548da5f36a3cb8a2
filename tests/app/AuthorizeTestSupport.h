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

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort();

// A plain HTTP server (python3 -m http.server) serving aFolder on 127.0.0.1.
class THttpFolder {
 public:
  explicit THttpFolder(const QString& aFolder);
  ~THttpFolder();
  int Port() const { return FPort; }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(FPort); }

 private:
  QProcess FProcess;
  int FPort = 0;
};

// Ends the process whose number a pid file holds (a program the console started detached).
void KillFromPidFile(const QString& aPidFile);
