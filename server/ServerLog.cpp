/*
 * Stamps each log line with the local date and time and the server's name, then hands it to
 * DebugOutput.
 */
#include "ServerLog.h"

#include <ctime>

#include "DebugOutput.h"

void ServerLog(const std::string& aLine) {
  std::time_t t = std::time(nullptr);
  tm local{};
  // localtime_r fills this caller-owned tm, so concurrent log calls share no static buffer.
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  DebugOutput(std::string(stamp) + " shop-server: " + aLine);
}
