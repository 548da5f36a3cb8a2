#pragma once
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

// What the test helpers that run programs of their own (PostgreSQL, tor) share: starting a
// child that dies with the thread that started it, reaping it, and telling whether the
// process that owns a working folder still runs.

// The end of a forked child: asks for aDeathSignal when the thread that forked it ends (exit
// code 125 when aParent is already gone), reads stdin from /dev/null, writes stdout and stderr
// to aOutputFd, closes every other descriptor, changes to aWorkDir (exit code 124 when it
// cannot) and runs aArgv[0] with aEnv (exit code 127 when that fails). Only async-signal-safe
// calls: everything it needs is prepared before the fork.
[[noreturn]] void ExecChild(pid_t aParent, int aDeathSignal, int aOutputFd, const char* aWorkDir, char* const aArgv[],
                            char* const aEnv[]);

// Starts a keeper thread that runs aSpawn (a fork that asks for a death signal) and reaps the
// child: its parent, so the death signal comes when the thread ends, and it lives exactly as long
// as the child. aPid and aRunning are set while the child runs. Returns once the child is started;
// when aSpawn throws, the thread is joined and the exception rethrown here.
std::thread StartKeeper(std::function<pid_t()> aSpawn, std::atomic<pid_t>& aPid, std::atomic<bool>& aRunning);

// Waits for the child to end: its wait status, -1 when it cannot be waited for.
int ReapChild(pid_t aPid);

// A process by its pid and start time (field 22 of /proc/PID/stat), so that a reused pid is not
// taken for it; empty when it is gone or a zombie.
std::string ProcessIdentity(pid_t aPid);

// Whether the file "owner" in aDir (a ProcessIdentity) names a process that has ended: the folder
// was left behind by an owner that was killed. False when the file is missing or unreadable.
bool OwnerEnded(const std::filesystem::path& aDir);
