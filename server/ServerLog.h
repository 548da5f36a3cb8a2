#pragma once
#include <string>

// One line of the server's log on stderr (through the diagnostics sink, so tests
// can capture it): connection events and refused or failed requests.
void ServerLog(const std::string& aLine);
