/*
 * Test helpers that compute SHA-256 digests, find a loopback port that is free when checked, serve
 * a folder over HTTP with Python's http.server, and stop a detached process named in a pid file.
 * The server process lives as long as its THttpFolder object, which kills it on destruction.
 */
#include "AuthorizeTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include "TestFiles.h"

std::string Sha256Base64(const QByteArray& aBytes) {
  return QCryptographicHash::hash(aBytes, QCryptographicHash::Sha256).toBase64().toStdString();
}

QByteArray Sha256Raw(const QByteArray& aBytes) { return QCryptographicHash::hash(aBytes, QCryptographicHash::Sha256); }

TBytes ToTBytes(const QByteArray& aBytes) { return TBytes(aBytes.begin(), aBytes.end()); }

// Binding to port 0 makes the kernel pick a free port, which getsockname reads back; the socket is
// then closed, so another process could take that port first.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

THttpFolder::THttpFolder(const QString& aFolder) {
  FProcess.setWorkingDirectory(aFolder);
  FProcess.setProcessChannelMode(QProcess::MergedChannels);
  // With port 0 the server picks its own port, and -u unbuffers its output so the port line
  // arrives promptly.
  FProcess.start("/usr/bin/python3", {"-u", "-m", "http.server", "--bind", "127.0.0.1", "0"});
  QByteArray output;
  QDeadlineTimer deadline(20000);
  const QRegularExpression port(QStringLiteral("port (\\d+)"));
  // A busy machine may keep the server silent for more than a second: only the deadline or its
  // end stops the wait.
  while (!deadline.hasExpired() && FProcess.state() != QProcess::NotRunning) {
    if (!FProcess.waitForReadyRead(1000)) continue;
    output += FProcess.readAll();
    const auto match = port.match(QString::fromUtf8(output));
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
  QDeadlineTimer deadline(5000);
  while (!QFile::exists(aPidFile) && !deadline.hasExpired()) QThread::msleep(10);
  const int pid = ReadTextFile(aPidFile).trimmed().toInt();
  // A missing file or text that is not a number gives 0 from toInt, so no signal is sent.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Gone before the test removes the folders it writes to.
  QDeadlineTimer gone(10000);
  while (kill(pid, 0) == 0 && !gone.hasExpired()) QThread::msleep(10);
}
