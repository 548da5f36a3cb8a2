#include "AuthorizeTestSupport.h"

#include <signal.h>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include "TestFiles.h"
#include "TestWait.h"

std::string Sha256Base64(const QByteArray& aBytes) {
  return QCryptographicHash::hash(aBytes, QCryptographicHash::Sha256).toBase64().toStdString();
}

QByteArray Sha256Raw(const QByteArray& aBytes) { return QCryptographicHash::hash(aBytes, QCryptographicHash::Sha256); }

TBytes ToTBytes(const QByteArray& aBytes) { return TBytes(aBytes.begin(), aBytes.end()); }

THttpFolder::THttpFolder(const QString& aFolder, int aTimeoutMs) {
  FProcess.setWorkingDirectory(aFolder);
  FProcess.setProcessChannelMode(QProcess::MergedChannels);
  FProcess.start("/usr/bin/python3", {"-u", "-m", "http.server", "--bind", "127.0.0.1", "0"});
  // "Serving HTTP on 127.0.0.1 port <n> (...)": read until it comes, the program ends or the
  // deadline passes, however slowly the interpreter starts.
  const QRegularExpression port(QStringLiteral("port (\\d+)"));
  QDeadlineTimer deadline(aTimeoutMs);
  while (!deadline.hasExpired()) {
    if (!FProcess.waitForReadyRead(int(deadline.remainingTime())) && FProcess.state() != QProcess::Running) break;
    FOutput += FProcess.readAll();
    const auto match = port.match(QString::fromUtf8(FOutput));
    if (match.hasMatch()) {
      FPort = match.captured(1).toInt();
      break;
    }
  }
}

THttpFolder::~THttpFolder() {
  FProcess.kill();
  FProcess.waitForFinished();
}

void KillFromPidFile(const QString& aPidFile) {
  WaitUntil([&] { return QFile::exists(aPidFile); }, std::chrono::seconds(5));
  const int pid = ReadTextFile(aPidFile).trimmed().toInt();
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Gone before the test removes the folders it writes to.
  WaitUntil([&] { return kill(pid, 0) != 0; });
}
