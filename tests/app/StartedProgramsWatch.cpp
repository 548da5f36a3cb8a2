/*
 * Watches for the end of programs started while it lives. The pipe's read end stays with the test,
 * and children inherit the write end. WaitAllEnded closes the test's own copy and waits for
 * end-of-file.
 */
#include "StartedProgramsWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

TStartedProgramsWatch::TStartedProgramsWatch() {
  int ends[2];
  // O_CLOEXEC on both ends keeps the read end out of every child.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  FRead = ends[0];
  FWrite = ends[1];
  // Only the write end goes to the programs started meanwhile.
  fcntl(FWrite, F_SETFD, 0);
}

TStartedProgramsWatch::~TStartedProgramsWatch() {
  if (FWrite >= 0) close(FWrite);
  close(FRead);
}

bool TStartedProgramsWatch::WaitAllEnded(std::chrono::milliseconds aTimeout) {
  if (FWrite >= 0) close(FWrite);
  FWrite = -1;
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  for (;;) {
    // The time left is recomputed on each pass, so interrupted polls never extend the deadline.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{FRead, POLLIN, 0};
    const int ready = poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char byte;
    // A byte read just loops; only end-of-file, a zero from read, means the last writer is gone.
    const ssize_t n = read(FRead, &byte, 1);
    if (n == 0) return true;  // no writer is left
    if (n < 0 && errno != EINTR) return false;
  }
}
