#pragma once
#include <string>
#include <vector>

// The operator's commands beside serve: backup, check and sessions.
//   backup --db FILE (--out FILE | --into DIR [--keep N])
//   check --db FILE|URL
// Whether aArgs (the arguments after the program name) start with one of them.
bool IsOpsCommand(const std::vector<std::string>& aArgs);
// Runs it and returns the exit code: 0 done and sound, 1 a doubt or a failure
// (said on standard error). Raises EUsage for a wrong command line.
int RunOpsCommand(const std::vector<std::string>& aArgs);
// Their part of the usage text.
const char* OpsUsageText();
