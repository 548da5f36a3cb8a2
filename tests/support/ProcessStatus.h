#pragma once
#include <sys/types.h>

#include <string>

// What /proc tells of another process, for tests and benchmarks that watch the server.

// A numeric field of /proc/PID/status ("VmRSS" in kB, "Threads"); -1 when it cannot be read.
long ProcessStatusField(pid_t aPid, const std::string& aField);
// User and system CPU time the process has used, in seconds.
double ProcessCpuSeconds(pid_t aPid);
