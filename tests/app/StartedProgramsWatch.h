#pragma once
#include <chrono>

// Sees the end of every program the test starts while the watch is open: each one inherits the
// write end of a pipe (the console's RunProcess leaves inherited descriptors alone), so once the
// test's own copy is closed, the read end reaches end-of-file when the last of them has ended.
// "Nothing was started" is then a fact the test waits for, not a pause it hopes is long enough.
class TStartedProgramsWatch {
 public:
  TStartedProgramsWatch();
  ~TStartedProgramsWatch();
  TStartedProgramsWatch(const TStartedProgramsWatch&) = delete;
  TStartedProgramsWatch& operator=(const TStartedProgramsWatch&) = delete;

  // Hands the pipe to no further program and waits until every program started since the watch
  // was made has ended; false when one still runs after aTimeout.
  bool WaitAllEnded(std::chrono::milliseconds aTimeout = std::chrono::seconds(10));

 private:
  int FRead = -1;
  int FWrite = -1;
};
