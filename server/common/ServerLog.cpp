/*
 * Writes timestamped log lines through DebugOutput, escaping control bytes, cutting long lines and
 * folding a line that repeats within ten seconds into a count line. The last text, its time and
 * the repeat count are shared under GLogLock. Two thread-locals steer routing: GPeer, set by
 * TLogPeer scopes, prefixes link diagnostics with the peer, and GWriting marks a thread inside
 * Write so that diagnostics raised there bypass ServerLog.
 */
#include "server/common/ServerLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "link/DebugOutput.h"

namespace {
// A longer line is cut: nothing a peer sends makes the log grow faster than this per line.
constexpr std::size_t cMaxLineLength = 2000;
constexpr auto cRepeatWindow = std::chrono::seconds(10);

std::mutex GLogLock;
thread_local const std::string* GPeer = nullptr;
thread_local bool GWriting = false;
std::string GLastText;
std::chrono::steady_clock::time_point GLastTime;
unsigned GRepeats = 0;

std::string Stamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // The fraction comes from milliseconds since the epoch modulo 1000, giving stamps like
  // 2000-01-01T12:00:00.045Z.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  tm utc{};
  gmtime_r(&t, &utc);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(ms));
  return std::string(stamp) + millis;
}

void Write(const std::string& aText) {
  GWriting = true;
  DebugOutput(Stamp() + " shop-server: " + aText);
  GWriting = false;
}

void WriteRepeats() {
  if (GRepeats == 0) return;
  Write("(the line before was repeated " + std::to_string(GRepeats) + " more times)");
  GRepeats = 0;
}

// Escapes control characters only: the server's own texts are UTF-8.
std::string EscapeControls(const std::string& aText) {
  std::string out;
  out.reserve(aText.size());
  for (unsigned char c : aText) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  // The length is measured on the escaped text: at most 2000 bytes plus the marker.
  if (out.size() > cMaxLineLength) out = out.substr(0, cMaxLineLength) + "...(cut)";
  return out;
}
}  // namespace

std::string LogText(const std::string& aText, std::size_t aMax) {
  std::string out;
  std::size_t shown = 0;
  for (unsigned char c : aText) {
    // aMax counts source bytes, not output bytes: with aMax 2, "a\n b" becomes "a\x0A...(cut)".
    // Backslashes are escaped too, so an escape in the output is never ambiguous.
    if (shown == aMax) return out + "...(cut)";
    if (c < 0x20 || c >= 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
    ++shown;
  }
  return out;
}

void ServerLog(const std::string& aLine) {
  const std::string text = EscapeControls(aLine);
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(GLogLock);
  // GLastTime moves only when a line is written, so a line repeating every second is written again
  // every ten seconds.
  if (text == GLastText && now - GLastTime < cRepeatWindow) {
    ++GRepeats;
    return;
  }
  WriteRepeats();
  GLastText = text;
  GLastTime = now;
  Write(text);
}

void ServerLog(const std::string& aPeer, const std::string& aLine) { ServerLog(aPeer + ": " + aLine); }

void ServerLogFlush() {
  std::lock_guard<std::mutex> lock(GLogLock);
  // The pending count is written only once the window has passed; clearing GLastText makes the
  // next identical line print anew.
  if (GRepeats > 0 && std::chrono::steady_clock::now() - GLastTime >= cRepeatWindow) {
    WriteRepeats();
    GLastText.clear();
  }
}

// The previous pointer is restored on destruction, so nested scopes unwind correctly; aPeer must
// outlive the scope.
TLogPeer::TLogPeer(const std::string& aPeer) : FPrevious(GPeer) { GPeer = &aPeer; }
TLogPeer::~TLogPeer() { GPeer = FPrevious; }

void RouteDiagnosticsToServerLog() {
  // The shared pointer lets the lambda reach the old sink, which SetDebugOutputSink returns only
  // after the lambda exists.
  auto previous = std::make_shared<TDebugOutputSink>();
  *previous = SetDebugOutputSink([previous](const std::string& aLine) {
    // Output raised inside Write goes to the old sink or stderr, never back into ServerLog, which
    // would relock GLogLock on this thread.
    if (GWriting) {
      if (*previous)
        (*previous)(aLine);
      else
        std::fprintf(stderr, "%s\n", aLine.c_str());
      return;
    }
    if (GPeer)
      ServerLog(*GPeer, "link: " + aLine);
    else
      ServerLog("link: " + aLine);
  });
}
