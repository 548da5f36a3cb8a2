#include "SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>

const char* const TSingleInstanceGuard::cLockName = "ShopConsoleSingleInstance7f3c9a1e5b2d48c6a0e4f17b92d35c8eAppLock";
static_assert(sizeof("ShopConsoleSingleInstance7f3c9a1e5b2d48c6a0e4f17b92d35c8eAppLock") == 65);

QString TSingleInstanceGuard::RuntimeFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) return QFile::decodeName(runtime);
  // Without a session's runtime folder: a private one in the temporary folder, checked to be
  // the user's own (as Qt checks it).
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return folder.isEmpty() ? QDir::tempPath() : folder;
}

TSingleInstanceGuard::~TSingleInstanceGuard() { Release(); }

bool TSingleInstanceGuard::Acquire(const QString& aFolder) {
  Release();
  const QByteArray path = QFile::encodeName(aFolder + '/' + cLockName);
  const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // no lock file possible (read-only runtime folder): do not refuse to run
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    close(fd);
    return false;
  }
  FHandle = fd;
  return true;
}

void TSingleInstanceGuard::Release() {
  if (FHandle >= 0) close(FHandle);
  FHandle = -1;
}
