#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Exception.h"
#include "SessionLimits.h"

// Wrong command line: the message says what is wrong; the program adds the usage text.
class EUsage : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EUsage"; }
};

struct TServeOptions {
  std::string ListenHost = "127.0.0.1";
  std::int32_t ListenPort = 17233;
  std::optional<std::string> Key;  // none: the key serve last recorded in the store
  std::string DbFile;
  std::string CodePage;  // empty: the locale's
  bool Demo = false;
  bool Simulate = false;
  std::string PublishFile;
  std::string UpdateURL;
  std::string PublicHost;       // empty: the listen host
  std::int32_t PublicPort = 0;  // 0: the listen port
  TSessionLimits Sessions;      // --sessions-per-account, --session-hours
};

struct TInstallationOptions {
  std::string DbFile;
  std::string UserName;
  std::string OutDir;
  std::optional<std::string> Host;
  std::optional<std::int32_t> Port;
  std::optional<std::string> Key;
  std::optional<std::string> ProxyHost;
  std::int32_t ProxyPort = 0;
};

struct TServerCommandLine {
  enum TMode { cmHelp, cmServe, cmInstallation } Mode = cmHelp;
  TServeOptions Serve;
  TInstallationOptions Installation;
};

// Parses the arguments after the program name; raises EUsage for anything wrong.
TServerCommandLine ParseServerCommandLine(const std::vector<std::string>& aArgs);
const char* ServerUsageText();

// "HOST:PORT" -> host and port (1..65535, or 0 too with aAnyPortAllowed); raises EUsage naming aOption.
void ParseHostPort(const std::string& aText, const std::string& aOption, std::string& aHost, std::int32_t& aPort,
                   bool aAnyPortAllowed = false);
