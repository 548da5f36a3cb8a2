/*
 * Guards the store file with an exclusive, non-blocking flock taken in the constructor and
 * released in the destructor by closing the descriptor.
 */
#include "server/store/StoreLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "wire/Exception.h"

TStoreLock::TStoreLock(const std::string& aFileName) {
  FHandle = open(aFileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (FHandle < 0)
    throw Exception("Cannot open the store " + aFileName + " for writing: " + std::strerror(errno) +
                    " (the server needs to write its store and the folder it is in)");
  int rc;
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting; only a
  // signal interruption (EINTR) is retried.
  do {
    rc = flock(FHandle, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int err = errno;
    // A throwing constructor gets no destructor call, so the descriptor is closed here.
    close(FHandle);
    FHandle = -1;
    if (err == EWOULDBLOCK)
      throw Exception("Another shop-server is using the store " + aFileName + ": one server per store");
    throw Exception("Cannot lock the store " + aFileName + ": " + std::strerror(err));
  }
}

TStoreLock::~TStoreLock() {
  if (FHandle >= 0) close(FHandle);
}
