#include "FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "Exception.h"
#include "NumberFormat.h"

namespace {

std::string Native(const QString& aPath) { return QFile::encodeName(aPath).toStdString(); }

std::string SystemError(int aErrno) { return std::strerror(aErrno); }

[[noreturn]] void FileError(const char* aWhat, const QString& aFileName, int aErrno) {
  throw Exception(std::string(aWhat) + " \"" + aFileName.toStdString() + "\". " + SystemError(aErrno));
}

void WriteAndSync(int aFd, const TBytes& aBytes, const QString& aFileName) {
  if (!WriteAll(aFd, aBytes.data(), aBytes.size()) || fsync(aFd) != 0) {
    const int err = errno;
    close(aFd);
    FileError("Cannot write file", aFileName, err);
  }
  if (close(aFd) != 0) FileError("Cannot write file", aFileName, errno);
}

// The local time a TDateTime stands for: whole days since 30 December 1899, the fraction the time
// of day (its sign follows the days before that date).

void Stamp(const QString& aFileName, const std::string& aTarget, qint64 aMsSinceEpoch) {
  // Only the last-write time changes; the last-access time is left alone.
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(std::floor(double(aMsSinceEpoch) / 1000.0));
  times[1].tv_nsec = long((aMsSinceEpoch - qint64(times[1].tv_sec) * 1000) * 1000000);
  if (utimensat(AT_FDCWD, aTarget.c_str(), times, 0) != 0) FileError("Cannot set the time of file", aFileName, errno);
}

// Writes aBytes over aFileName (see SaveFileBytes); returns false when there was nothing to write.
bool Replace(const TBytes& aBytes, const QString& aFileName, mode_t aMode) {
  if (aBytes.empty()) return false;
  const QFileInfo info(aFileName);
  const std::string target = Native(aFileName);
  const std::string folder = Native(info.absolutePath());
  if (info.fileName().isEmpty()) FileError("Cannot create file", aFileName, EISDIR);
  struct stat folderStat {};
  if (stat(folder.c_str(), &folderStat) != 0) FileError("Cannot create file", aFileName, errno);

  // The temporary name starts with a dot and ends in random letters, so no "*.bin" search sees it.
  std::string temp = folder + "/." + Native(info.fileName()) + ".saveXXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd >= 0) {
    fchmod(fd, aMode);
    try {
      WriteAndSync(fd, aBytes, aFileName);
    } catch (...) {
      unlink(temp.c_str());
      throw;
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
      const int err = errno;
      unlink(temp.c_str());
      FileError("Cannot create file", aFileName, err);
    }
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      fsync(dirFd);
      close(dirFd);
    }
  } else {
    const int createErr = errno;
    // A folder we may not create in, holding a file we may write: replace the content in place.
    const int inPlace = (createErr == EACCES || createErr == EPERM || createErr == EROFS)
                            ? open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)
                            : -1;
    if (inPlace < 0) FileError("Cannot create file", aFileName, createErr);
    WriteAndSync(inPlace, aBytes, aFileName);
  }
  return true;
}

}  // namespace

TBytes LoadFileBytes(const QString& aFileName) {
  const std::string name = Native(aFileName);
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    throw Exception("Cannot open file \"" + aFileName.toStdString() + "\". " + SystemError(errno));
  }
  TBytes data;
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      throw Exception("Cannot read file \"" + aFileName.toStdString() + "\". " + SystemError(err));
    }
    if (n == 0) break;
    data.insert(data.end(), buf, buf + n);
  }
  close(fd);
  return data;
}

void SaveFileBytes(const TBytes& aBytes, const QString& aFileName) {
  if (Replace(aBytes, aFileName, 0600)) {
    Stamp(aFileName, Native(aFileName), QDateTime::currentDateTime().toMSecsSinceEpoch());
  }
}

void SaveFileBytes(const TBytes& aBytes, const QString& aFileName, TDateTime aTime, mode_t aMode) {
  if (Replace(aBytes, aFileName, aMode)) {
    Stamp(aFileName, Native(aFileName), DateTimeToQDateTime(aTime).toMSecsSinceEpoch());
  }
}

bool WriteAll(int aFd, const void* aData, std::size_t aSize) {
  const char* p = static_cast<const char*>(aData);
  while (aSize > 0) {
    const ssize_t n = write(aFd, p, aSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    aSize -= std::size_t(n);
  }
  return true;
}
