#pragma once
#include <string>

// The server's log on stderr (through the diagnostics sink, so tests can capture
// it). Every line starts with its UTC time; a line is never split by what it
// carries (control characters are escaped); the same line repeated within a few
// seconds is written once, followed by a count of the repeats.
void ServerLog(const std::string& aLine);
// A line about one peer: "<time> shop-server: <peer>: <text>".
void ServerLog(const std::string& aPeer, const std::string& aLine);
// Outside text (login names, handler names, error texts from peers) made safe to
// log: control characters and non-ASCII bytes escaped as \xNN, cut to aMax characters.
std::string LogText(const std::string& aText, std::size_t aMax = 200);
// Writes the count of repeats held back, if any (the server calls it now and then).
void ServerLogFlush();

// While one lives, lines logged by this thread that name no peer (the link's
// diagnostics) name aPeer.
class TLogPeer {
 public:
  explicit TLogPeer(const std::string& aPeer);
  ~TLogPeer();
  TLogPeer(const TLogPeer&) = delete;
  TLogPeer& operator=(const TLogPeer&) = delete;

 private:
  const std::string* FPrevious;
};

// Sends the link's diagnostics (the debugger output) through the server's log.
void RouteDiagnosticsToServerLog();
