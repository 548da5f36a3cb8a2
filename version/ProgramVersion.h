#pragma once
#include <string>

// The version every program of the project reports: the project version and the source revision,
// e.g. "0.1 (027dbde1a2b3)".
const char* ProgramVersion();
// "<program> <version>": what --version prints and what the server logs at start.
std::string ProgramVersionLine(const std::string& aProgram);
