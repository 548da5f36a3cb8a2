#pragma once
#include <sys/types.h>
#include <QString>
#include <QStringList>

// Program folder and process utilities of the console program (files: FileBytes.h).

// The folder of the running executable with a trailing '/', followed by aName; with an empty
// name, the folder itself.
QString AppPath(const QString& aName = QString());
// The running executable's full path.
QString AppExeName();
// Tests place the program elsewhere: every later AppPath/AppExeName follows aExePath
// (an empty text restores the real executable).
void SetAppExeNameOverride(const QString& aExePath);

// The names (without folder) of the entries of the mask's folder that match its last part
// ('*' and '?' wildcards; hidden entries and folders included), in directory order.
QStringList FindFiles(const QString& aMask);

enum TShowMode { swHide, swShowNormal };
// Starts aProgram detached (its own session, no shell: every argument arrives exactly as given)
// in aWorkingFolder and returns its process number once it has started. Raises
// Exception "Cannot start executable" when it cannot be started.
pid_t RunProcess(const QString& aProgram, const QStringList& aArguments, const QString& aWorkingFolder,
                 TShowMode aShowMode);
// The Tor folder: "Tor" in the parent of the program's folder.
QString TorFolder();
// Starts <Tor folder>/tor --quiet -f Data/torrc with the Tor folder as working folder; not waited for.
pid_t RunTor();
// True once aHost:aPort accepts a TCP connection; gives up after aTimeoutMs, running
// pending window events between attempts.
bool WaitForPort(const QString& aHost, int aPort, int aTimeoutMs);

// True when a debugger traces the process (TracerPid in /proc/self/status).
bool DebuggerAttached();
// Tests: 1 or 0 fixes the answer, -1 restores the real check.
void SetDebuggerAttachedOverride(int aAttached);
