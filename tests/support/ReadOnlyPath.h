#pragma once
// Makes a file or folder read-only while it lives: by its mode for a user; for root, whom modes do
// not bind, by the immutable attribute (as chattr +i does). An empty path is left alone.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

class TReadOnlyPath {
 public:
  TReadOnlyPath(std::string aPath, mode_t aLockedMode, mode_t aRestoredMode)
      : FPath(std::move(aPath)), FRestoredMode(aRestoredMode) {
    if (FPath.empty()) return;
    FDone = geteuid() == 0 ? SetImmutable(true) : chmod(FPath.c_str(), aLockedMode) == 0;
  }
  ~TReadOnlyPath() {
    if (!FDone) return;
    if (geteuid() == 0)
      SetImmutable(false);
    else
      chmod(FPath.c_str(), FRestoredMode);
  }
  TReadOnlyPath(const TReadOnlyPath&) = delete;
  TReadOnlyPath& operator=(const TReadOnlyPath&) = delete;
  bool Done() const { return FPath.empty() || FDone; }

 private:
  bool SetImmutable(bool aOn) {
    const int fd = open(FPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = aOn ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
  }
  std::string FPath;
  mode_t FRestoredMode;
  bool FDone = false;
};
