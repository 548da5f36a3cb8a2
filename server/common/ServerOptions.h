#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/common/SessionLimits.h"
#include "wire/Exception.h"

// Wrong command line: the message says what is wrong; the program adds the usage text.
class EUsage : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EUsage"; }
};

// What one peer may take from the server: each a setting of serve (--limit NAME=VALUE), each
// breach a log line naming the peer and a dropped line. Sizes in bytes, times in seconds.
struct TServerLimits {
  std::int64_t MaxRequestSize = 1 << 20;       // request-size: a frame body as received
  std::int64_t MaxInflatedSize = 4 << 20;      // inflated-size: a request after inflating
  std::int64_t MaxBacklog = 16 << 20;          // backlog: bytes queued for a line, not taken by its socket
  std::int64_t BacklogSeconds = 30;            // backlog-time: how long a line may stay over its backlog
  std::int64_t FrameSeconds = 30;              // frame-time: to complete a frame once its header came
  std::int64_t IdleBeforeSignInSeconds = 120;  // idle-before-sign-in: after the first request, before signing in
  std::int64_t FirstRequestSeconds = 10;       // first-request: from connecting to the first valid request
  std::int64_t IdleSeconds = 180;              // idle: signed in, nothing received and nothing sent
  std::int64_t KeepAliveSeconds = 120;         // keep-alive: TCP keep-alive idle time of every line
  std::int64_t MaxLines = 0;                   // lines: 0 is the open-file limit less 64
  std::int64_t Workers = 4;                    // workers: threads that run the requests
  std::int64_t SignInFreeFailures = 5;         // sign-in-free: failures of an account before it is slowed
  std::int64_t SignInMaxDelaySeconds = 30;     // sign-in-delay: longest wait of a slowed account
  std::int64_t SignInFailuresPerLine = 10;     // sign-in-failures: wrong sign-ins before a line is dropped
  // Shares of one source address (the client's as a trusted front names it).
  std::int64_t LinesPerAddress = 1000;          // lines-per-address: lines open from one address
  std::int64_t UnsignedPerAddress = 200;        // unsigned-per-address: of these, lines not signed in
  std::int64_t MaxRequestBeforeSignIn = 16384;  // request-before-sign-in: a request before signing in, also inflated
  std::int64_t MemoryBudget = 256 << 20;        // memory: what requests hold at once on all lines together
  // --trusted-proxy: fronts whose lines start with a PROXY protocol v2 header naming the client.
  std::vector<std::string> TrustedProxies;
  std::int64_t WatcherPushMs = 500;  // watcher-push-ms: a shop's push to its managers at most this often
};

// Sets one limit by its name (see above); raises EUsage for an unknown name or a bad value.
void SetServerLimit(TServerLimits& aLimits, const std::string& aNameValue);

struct TServeOptions {
  std::string ListenHost = "127.0.0.1";
  std::int32_t ListenPort = 17233;
  std::optional<std::string> Key;  // none: the key serve last recorded in the store
  // --key-file's first line when it has two: the key consoles move away from (Key is the next).
  std::optional<std::string> RetiringKey;
  std::string DbFile;
  std::string CodePage;  // empty: the locale's
  bool Demo = false;
  bool Simulate = false;
  std::string PublishFile;
  std::string UpdateURL;
  std::string PublicHost;       // empty: the listen host
  std::int32_t PublicPort = 0;  // 0: the listen port
  std::string ProxyHost;        // --proxy: the consoles' SOCKS5 proxy; empty: none
  std::int32_t ProxyPort = 0;
  std::string Instance;     // --instance; empty: DefaultInstanceName of the listen port
  TSessionLimits Sessions;  // --sessions-per-account, --session-hours
  TServerLimits Limits;
  std::string MetricsHost;        // --metrics HOST:PORT: /metrics and /health there
  std::int32_t MetricsPort = -1;  // -1: no --metrics (0: any free port)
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
  // --login (repeatable): the installation is created, or changed, to offer these logins in this order.
  std::vector<std::string> Logins;
  // --mode: the settings file's permissions (default 0600); --owner USER[:GROUP]: its owner.
  unsigned FileMode = 0600;
  std::string FileOwner;
};

struct TJournalOptions {
  std::string DbFile;
  std::optional<std::string> Since;  // a UTC time as ParseJournalTime reads it
  std::optional<std::int32_t> ShopID;
  std::optional<std::string> Account;
  bool Csv = false;
};

struct TServerCommandLine {
  enum TMode { cmHelp, cmVersion, cmServe, cmInstallation, cmJournal } Mode = cmHelp;
  TServeOptions Serve;
  TInstallationOptions Installation;
  TJournalOptions Journal;
};

// The longest name an instance may have (--instance).
constexpr std::size_t cMaxInstanceName = 64;
// What names a server instance on a shared store unless --instance does: the host's
// name and the listen port, which stay the same across restarts of that instance.
std::string DefaultInstanceName(std::int32_t aListenPort);

// Parses the arguments after the program name; raises EUsage for anything wrong.
TServerCommandLine ParseServerCommandLine(const std::vector<std::string>& aArgs);
const char* ServerUsageText();

// "HOST:PORT" -> host and port (1..65535, or 0 too with aAnyPortAllowed); raises EUsage naming aOption.
void ParseHostPort(const std::string& aText, const std::string& aOption, std::string& aHost, std::int32_t& aPort,
                   bool aAnyPortAllowed = false);
