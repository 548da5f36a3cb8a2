// Loaded into shop-server with LD_PRELOAD by the durability tests: once the file
// named by SHOP_TEST_FAIL_SYNC exists, every fdatasync and fsync fails with EIO,
// as on a disk that lost its writes.
#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

#include <cstdlib>

namespace {
bool SyncsFail() {
  const char* flag = std::getenv("SHOP_TEST_FAIL_SYNC");
  return flag && access(flag, F_OK) == 0;
}

template <class F>
F Next(const char* aName) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, aName));
}
}  // namespace

extern "C" int fdatasync(int aFd) {
  if (SyncsFail()) {
    errno = EIO;
    return -1;
  }
  static auto real = Next<int (*)(int)>("fdatasync");
  return real(aFd);
}

extern "C" int fsync(int aFd) {
  if (SyncsFail()) {
    errno = EIO;
    return -1;
  }
  static auto real = Next<int (*)(int)>("fsync");
  return real(aFd);
}
