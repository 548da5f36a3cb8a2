/*
 * Turns the shop-server's argument list into a TServerCommandLine and supplies the usage text.
 * ParseServerCommandLine picks the mode from the first argument, then walks the remaining
 * arguments in order. Each option's value goes to a small checker (port, positive number, address,
 * instance name, key file, limit), which either returns the parsed value or raises EUsage naming
 * the option. Values land in the Serve, Installation or Journal part of the result according to
 * the mode: a later single-valued option overwrites an earlier one, and repeatable ones append.
 * The options each mode requires are checked only after the walk, so a missing --db is reported
 * once every given option has parsed.
 */
#include "server/common/ServerOptions.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// One string literal with static storage, so the pointer stays valid for the whole run. The
// defaults it names match the initializers of TServeOptions, TServerLimits and TSessionLimits, so
// a default changed there must be changed here as well.
const char* ServerUsageText() {
  return "Usage:\n"
         "  shop-server serve --db FILE|URL [--listen HOST:PORT] [--key TEXT | --key-file FILE] [--codepage NAME]\n"
         "                    [--demo] [--simulate] [--publish FILE] [--update-url URL]\n"
         "                    [--public-host H] [--public-port P] [--proxy HOST:PORT] [--instance NAME]\n"
         "                    [--sessions-per-account N] [--session-hours H]\n"
         "                    [--limit NAME=VALUE]... [--trusted-proxy ADDRESS]... [--metrics HOST:PORT]\n"
         "  shop-server installation --db FILE|URL --user NAME --out DIR [--login LOGIN]...\n"
         "                    [--host H] [--port P] [--key TEXT | --key-file FILE] [--proxy HOST:PORT]\n"
         "                    [--mode OCTAL] [--owner USER[:GROUP]]\n"
         "  shop-server --version\n"
         "  shop-server journal --db FILE|URL [--since TIME] [--shop ID] [--account NAME] [--csv]\n"
         "\n"
         "serve         runs the server (default listen address 127.0.0.1:17233; port 0: any free\n"
         "              port, named in the \"listening on\" log line). --key is the\n"
         "              link key (required on the first run; later runs reuse the recorded one);\n"
         "              --key-file reads it from the file's first line instead, which keeps it\n"
         "              out of the process list; a second line names the next key: both are\n"
         "              read, each line answered in its own, the next one given out.\n"
         "              --demo seeds the demo network into an empty store, --simulate plays its\n"
         "              terminals, --publish names the console executable whose checksum the\n"
         "              update check announces, --update-url the base address of its download,\n"
         "              --public-host/--public-port: the address consoles connect to, which\n"
         "              installation and downloaded settings files name; behind a load balancer\n"
         "              its address, the same on every instance (default: the one recorded by\n"
         "              an instance given it, else this listen address); --proxy: the local\n"
         "              SOCKS5 proxy (the consoles' Tor) that downloaded settings files ask\n"
         "              consoles to connect through, e.g. when the public host is an onion address.\n"
         "              --instance names this server among several on one store (letters,\n"
         "              digits and . _ : -, at most 64; default HOSTNAME:PORT, the port bound):\n"
         "              a restart under the same name ends only the lines of its own earlier\n"
         "              run; a second live server under a name is refused at its start.\n"
         "              A console whose line went may restore its session, for --session-hours\n"
         "              (default 12): every console a restart cut off, and of the lines a\n"
         "              console let go at most --sessions-per-account per account (default 8;\n"
         "              the oldest goes first).\n"
         "              --limit sets what one peer may take (sizes in bytes, times in seconds):\n"
         "              request-size (1048576), inflated-size (4194304), backlog (16777216),\n"
         "              backlog-time (30), frame-time (30), first-request (10),\n"
         "              idle-before-sign-in (120), idle (180), keep-alive (120),\n"
         "              lines (0: open-file limit less 64), lines-per-address (1000),\n"
         "              unsigned-per-address (200), request-before-sign-in (16384),\n"
         "              memory (268435456), workers (4), sign-in-free (5), sign-in-delay (30),\n"
         "              sign-in-failures (10), watcher-push-ms (500: a shop's push to its\n"
         "              managers at most once per so many milliseconds; 0: with every change).\n"
         "              --trusted-proxy ADDRESS: lines from this front (HAProxy send-proxy-v2,\n"
         "              tor's HiddenServiceExportCircuitID haproxy) start with a PROXY v2\n"
         "              header; the address it names is the one the per-address limits count.\n"
         "              --metrics serves GET /metrics (Prometheus text format) and GET /health\n"
         "              (200 while serving, else 503 and why) on a private address.\n"
         "installation  writes DIR/Settings.bin for installation NAME with the connection\n"
         "              settings serve last recorded, unless given. --login (repeatable) first\n"
         "              creates installation NAME, or changes it, to offer these logins in this\n"
         "              order. The file holds the link key: mode 0600 and owned by whoever runs\n"
         "              this, unless --mode (e.g. 0640) and --owner USER[:GROUP] (the shop's\n"
         "              user, who must read it) say otherwise; never readable by all.\n"
         "              With a wildcard --listen (0.0.0.0, ::) and no --public-host, serve\n"
         "              records the host's name (its fully qualified one when the resolver\n"
         "              knows it) as the address consoles connect to.\n"
         "journal       prints the audit journal: who did what with money, accounts, shops\n"
         "              and sessions, from which address and when, and the refused attempts.\n"
         "              --since TIME (UTC: YYYY-MM-DD[THH:MM[:SS]]) keeps the lines from then on,\n"
         "              --shop ID those of one shop, --account NAME those by or about one\n"
         "              login; --csv prints CSV (RFC 4180, UTF-8) instead of tab-separated text.\n"
         "\n"
         "--db FILE keeps the store in an SQLite file (one server per file); --db\n"
         "postgresql://USER@HOST:PORT/DATABASE (or postgres://…) in a PostgreSQL database,\n"
         "which several servers may share. Its password belongs in ~/.pgpass or the file\n"
         "PGPASSFILE names, never in the URL: the process list shows the command line.\n";
}

namespace {
// strtol accepts leading spaces and a sign. The checks then require that the whole text was
// consumed and the value lies in 1..65535, or 0..65535 with aAnyAllowed. The empty test matters
// because strtol on "" yields 0 with end at the terminator, which would pass when 0 is allowed.
// Example: "80x" stops at 'x' and is refused; "0" is refused unless aAnyAllowed.
std::int32_t ParsePort(const std::string& aText, const std::string& aOption, bool aAnyAllowed = false) {
  char* end = nullptr;
  long v = std::strtol(aText.c_str(), &end, 10);
  if (aText.empty() || *end != '\0' || v < (aAnyAllowed ? 0 : 1) || v > 65535)
    throw EUsage(aOption + ": \"" + aText + "\" is not a port number (1-65535)");
  return static_cast<std::int32_t>(v);
}

// A positive number (aWhole: a whole one) of at most aMax.
double ParsePositive(const std::string& aText, const std::string& aOption, double aMax, bool aWhole) {
  char* end = nullptr;
  double v = std::strtod(aText.c_str(), &end);
  // !(v > 0) also refuses NaN, which fails every comparison. For aWhole the value must survive a
  // round trip through long, so "2.5" fails while "3" and "3.0" pass. The message prints aMax as a
  // whole number, e.g. 8784 for --session-hours.
  if (aText.empty() || *end != '\0' || !(v > 0) || v > aMax ||
      (aWhole && v != static_cast<double>(static_cast<long>(v))))
    throw EUsage(aOption + ": \"" + aText + "\" is not a " + (aWhole ? "whole " : "") + "number from " +
                 (aWhole ? "1" : "above 0") + " to " + std::to_string(static_cast<long>(aMax)));
  return v;
}

// An IPv4 or IPv6 address as written (no host names: a front is trusted by its address).
std::string ParseAddress(const std::string& aText, const std::string& aOption) {
  in6_addr v6{};
  in_addr v4{};
  // IPv4 text that inet_pton accepts is kept exactly as given.
  if (inet_pton(AF_INET, aText.c_str(), &v4) == 1) return aText;
  // IPv6 text is rewritten in inet_ntop's form, so "0:0:0:0:0:0:0:1" and "::1" both give the entry
  // "::1". INET6_ADDRSTRLEN holds any such text.
  if (inet_pton(AF_INET6, aText.c_str(), &v6) == 1) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return text;
  }
  throw EUsage(aOption + ": \"" + aText + "\" is not an IPv4 or IPv6 address");
}

bool InstanceNameCharacter(char aChar) {
  return (aChar >= 'a' && aChar <= 'z') || (aChar >= 'A' && aChar <= 'Z') || (aChar >= '0' && aChar <= '9') ||
         aChar == '.' || aChar == '_' || aChar == ':' || aChar == '-';
}

std::string ParseInstanceName(const std::string& aText, const std::string& aOption) {
  // Both the length (1 to cMaxInstanceName) and every character are checked before the single
  // error, which quotes the rejected text.
  bool ok = !aText.empty() && aText.size() <= cMaxInstanceName;
  for (char c : aText) ok = ok && InstanceNameCharacter(c);
  if (!ok)
    throw EUsage(aOption + ": \"" + aText + "\" is not an instance name (1 to " + std::to_string(cMaxInstanceName) +
                 " letters, digits, '.', '_', ':' or '-')");
  return aText;
}

// The keys in a file: the key on its first line, and during a change of keys the next key on its
// second, so other users never see them in the process list.
std::vector<std::string> ReadKeyFile(const std::string& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  if (!in) throw EUsage("--key-file: cannot read \"" + aFile + "\"");
  std::vector<std::string> keys;
  for (std::string line; std::getline(in, line);) {
    // Strips one trailing '\r', so a key file saved with CRLF line ends yields the same key.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are skipped only while exactly one key is held, that is, after the first key and
    // before the second.
    if (line.empty() && keys.size() == 1) continue;  // an empty line after the key
    // Reached with a blank line before any key, or with any line once two keys are held; whether
    // the line is blank picks the message.
    if (line.empty() || keys.size() == 2)
      throw EUsage("--key-file: \"" + aFile + "\" holds " +
                   (line.empty() ? std::string("no key on its first line")
                                 : std::string("more than two keys (the current and the next, one a line)")));
    keys.push_back(line);
  }
  // A file with no lines leaves the loop without throwing, so emptiness is checked again here.
  if (keys.empty()) throw EUsage("--key-file: \"" + aFile + "\" holds no key on its first line");
  // Two equal keys are refused, since the caller treats the last one as the key given out and the
  // first as the retiring one.
  if (keys.size() == 2 && keys[0] == keys[1]) throw EUsage("--key-file: \"" + aFile + "\" names the same key twice");
  return keys;
}
}  // namespace

std::string DefaultInstanceName(std::int32_t aListenPort) {
  char host[256] = {};
  // gethostname is given one byte less than the zero-filled buffer, so the name stays terminated
  // even when cut. A failure or an empty name gives "localhost".
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::strcpy(host, "localhost");
  std::string name;
  // Each character outside the instance-name set becomes '-', so the result always passes
  // ParseInstanceName's character test.
  for (const char* c = host; *c; ++c) name += InstanceNameCharacter(*c) ? *c : '-';
  const std::string port = ":" + std::to_string(aListenPort);
  // Cuts the host part so that name plus ":PORT" fits cMaxInstanceName. With port 17233 the suffix
  // is 6 characters, leaving at most 58 for the host.
  return name.substr(0, cMaxInstanceName - port.size()) + port;
}

void SetServerLimit(TServerLimits& aLimits, const std::string& aNameValue) {
  const auto eq = aNameValue.find('=');
  const std::string name = aNameValue.substr(0, eq);
  // Text before the first '=' is the name and text after it is the value. Without '=' the value is
  // empty, which a known name then refuses as not a number.
  const std::string text = eq == std::string::npos ? std::string() : aNameValue.substr(eq + 1);
  struct TEntry {
    const char* Name;
    std::int64_t TServerLimits::*Field;
    std::int64_t Min;
  };
  // Each entry ties a --limit name to a TServerLimits member through a member pointer and gives
  // its least value; all entries share the upper bound 2147483647. A new limit needs a field, an
  // entry here and a line in the usage text.
  static const TEntry cEntries[] = {
      {"request-size", &TServerLimits::MaxRequestSize, 64},
      {"inflated-size", &TServerLimits::MaxInflatedSize, 64},
      {"backlog", &TServerLimits::MaxBacklog, 1024},
      {"backlog-time", &TServerLimits::BacklogSeconds, 1},
      {"frame-time", &TServerLimits::FrameSeconds, 1},
      {"idle-before-sign-in", &TServerLimits::IdleBeforeSignInSeconds, 1},
      {"idle", &TServerLimits::IdleSeconds, 1},
      {"keep-alive", &TServerLimits::KeepAliveSeconds, 1},
      {"lines", &TServerLimits::MaxLines, 0},
      {"workers", &TServerLimits::Workers, 1},
      {"sign-in-free", &TServerLimits::SignInFreeFailures, 0},
      {"sign-in-delay", &TServerLimits::SignInMaxDelaySeconds, 1},
      {"sign-in-failures", &TServerLimits::SignInFailuresPerLine, 1},
      {"first-request", &TServerLimits::FirstRequestSeconds, 1},
      {"lines-per-address", &TServerLimits::LinesPerAddress, 1},
      {"unsigned-per-address", &TServerLimits::UnsignedPerAddress, 1},
      {"request-before-sign-in", &TServerLimits::MaxRequestBeforeSignIn, 256},
      {"memory", &TServerLimits::MemoryBudget, 1 << 20},
      {"watcher-push-ms", &TServerLimits::WatcherPushMs, 0},
  };
  for (const auto& e : cEntries) {
    if (name != e.Name) continue;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The value must be a whole number (after optional spaces and sign) from Min to 2^31-1. For
    // example, "workers=0" fails Min 1, "lines=0" passes Min 0, and "memory=1M" stops at 'M'.
    if (text.empty() || *end != '\0' || v < e.Min || v > (std::int64_t{1} << 31) - 1)
      throw EUsage("--limit " + name + ": \"" + text + "\" is not a number from " + std::to_string(e.Min));
    // Writes through the member pointer and returns at once, so only the first entry with a
    // matching name counts.
    aLimits.*(e.Field) = v;
    return;
  }
  // Reached only when no entry's name matches.
  throw EUsage("--limit: unknown limit \"" + name + "\"");
}

void ParseHostPort(const std::string& aText, const std::string& aOption, std::string& aHost, std::int32_t& aPort,
                   bool aAnyPortAllowed) {
  // Splits at the last ':', so an IPv6 host keeps its own colons: "::1:17233" gives host "::1" and
  // port 17233, and brackets, if written, stay in the host. A text with no colon, or one starting
  // with ':', is refused, so the host is never empty.
  auto colon = aText.rfind(':');
  if (colon == std::string::npos || colon == 0) throw EUsage(aOption + ": expected HOST:PORT, got \"" + aText + "\"");
  aHost = aText.substr(0, colon);
  aPort = ParsePort(aText.substr(colon + 1), aOption, aAnyPortAllowed);
}

TServerCommandLine ParseServerCommandLine(const std::vector<std::string>& aArgs) {
  TServerCommandLine r;
  if (aArgs.empty()) throw EUsage("no command given");
  const std::string& mode = aArgs[0];
  // Help given as the first argument returns the default result, whose Mode is cmHelp. --version
  // is recognized only in this first position.
  if (mode == "--help" || mode == "-h" || mode == "help") return r;
  if (mode == "--version") {
    r.Mode = TServerCommandLine::cmVersion;
    return r;
  }
  if (mode == "serve")
    r.Mode = TServerCommandLine::cmServe;
  else if (mode == "installation")
    r.Mode = TServerCommandLine::cmInstallation;
  else if (mode == "journal")
    r.Mode = TServerCommandLine::cmJournal;
  else
    throw EUsage("unknown command \"" + mode + "\"");

  // Options are read left to right; each one that takes a value consumes the next argument through
  // value().
  for (std::size_t i = 1; i < aArgs.size(); ++i) {
    const std::string& opt = aArgs[i];
    // A help flag anywhere after the mode ends parsing at once and skips the required-option
    // checks below, so "serve --help" works without --db.
    if (opt == "--help" || opt == "-h") {
      r.Mode = TServerCommandLine::cmHelp;
      return r;
    }
    auto value = [&]() -> std::string {
      // Raises EUsage when the option is the last argument. Otherwise it advances i past the
      // value, so the loop's own ++i moves on to the next option.
      if (i + 1 >= aArgs.size()) throw EUsage(opt + " needs a value");
      return aArgs[++i];
    };
    if (r.Mode == TServerCommandLine::cmServe) {
      auto& s = r.Serve;
      if (opt == "--listen")
        ParseHostPort(value(), opt, s.ListenHost, s.ListenPort, true);
      else if (opt == "--key")
        s.Key = value();
      else if (opt == "--key-file") {
        // Two keys: consoles move from the first to the second, which is the one given out.
        const auto keys = ReadKeyFile(value());
        s.Key = keys.back();
        // With two lines the first becomes RetiringKey; a one-line file clears any RetiringKey an
        // earlier --key-file set. A later --key replaces Key but leaves RetiringKey as it is.
        s.RetiringKey = keys.size() == 2 ? std::optional<std::string>(keys.front()) : std::nullopt;
      } else if (opt == "--db")
        s.DbFile = value();
      else if (opt == "--codepage")
        s.CodePage = value();
      else if (opt == "--demo")
        s.Demo = true;
      else if (opt == "--simulate")
        s.Simulate = true;
      else if (opt == "--publish")
        s.PublishFile = value();
      else if (opt == "--update-url")
        s.UpdateURL = value();
      else if (opt == "--public-host")
        s.PublicHost = value();
      else if (opt == "--public-port")
        s.PublicPort = ParsePort(value(), opt);
      else if (opt == "--proxy")
        ParseHostPort(value(), opt, s.ProxyHost, s.ProxyPort);
      else if (opt == "--instance")
        s.Instance = ParseInstanceName(value(), opt);
      else if (opt == "--sessions-per-account")
        s.Sessions.UnattachedPerAccount = static_cast<std::size_t>(ParsePositive(value(), opt, 10000, true));
      else if (opt == "--session-hours")
        s.Sessions.UnattachedHours = ParsePositive(value(), opt, 24 * 366, false);
      else if (opt == "--limit")
        SetServerLimit(s.Limits, value());
      else if (opt == "--trusted-proxy")
        s.Limits.TrustedProxies.push_back(ParseAddress(value(), opt));
      else if (opt == "--metrics")
        ParseHostPort(value(), opt, s.MetricsHost, s.MetricsPort, true);
      else
        throw EUsage("unknown option \"" + opt + "\" for serve");
    } else if (r.Mode == TServerCommandLine::cmJournal) {
      // --since is stored as given and not checked here; --shop must be a whole number from 1 to
      // 2147483647.
      auto& s = r.Journal;
      if (opt == "--db")
        s.DbFile = value();
      else if (opt == "--since")
        s.Since = value();
      else if (opt == "--shop")
        s.ShopID = static_cast<std::int32_t>(ParsePositive(value(), opt, 2147483647, true));
      else if (opt == "--account")
        s.Account = value();
      else if (opt == "--csv")
        s.Csv = true;
      else
        throw EUsage("unknown option \"" + opt + "\" for journal");
    } else {
      // Any mode reaching the loop other than serve and journal is cmInstallation, so this branch
      // holds its options.
      auto& s = r.Installation;
      if (opt == "--db")
        s.DbFile = value();
      else if (opt == "--user")
        s.UserName = value();
      else if (opt == "--out")
        s.OutDir = value();
      else if (opt == "--host")
        s.Host = value();
      else if (opt == "--port")
        s.Port = ParsePort(value(), opt);
      else if (opt == "--key")
        s.Key = value();
      else if (opt == "--key-file")
        s.Key = ReadKeyFile(value()).back();  // during a change of keys, the next one
      else if (opt == "--login")
        s.Logins.push_back(value());
      else if (opt == "--mode") {
        const std::string text = value();
        char* end = nullptr;
        // Reads base 8, so "0640" and "640" mean the same. The test refuses bits above 0777
        // (setuid, setgid, sticky), any bit for others, and a mode without owner read. Example:
        // 0640 passes (0640 & 07 is 0, 0640 & 0400 is set), 0644 fails on the others' read bit,
        // and 0200 fails for lacking owner read.
        const unsigned long mode = std::strtoul(text.c_str(), &end, 8);
        // Others never read the link key; the owner always may.
        if (text.empty() || *end != '\0' || mode > 0777 || (mode & 0007) != 0 || (mode & 0400) == 0)
          throw EUsage("--mode: \"" + text +
                       "\" is not an octal mode the owner can read and others cannot (e.g. 0640)");
        // The checked mode fits 0777, so the narrowing cast loses nothing.
        s.FileMode = static_cast<unsigned>(mode);
      } else if (opt == "--owner") {
        s.FileOwner = value();
        // Only the shape is checked: a leading or trailing ':' would mean an empty user or group.
        if (s.FileOwner.empty() || s.FileOwner.front() == ':' || s.FileOwner.back() == ':')
          throw EUsage("--owner: \"" + s.FileOwner + "\" is not USER or USER:GROUP");
      } else if (opt == "--proxy") {
        std::string h;
        // ProxyHost is optional, so the host goes through a plain string first; a given --proxy
        // always sets it, with a port from 1 to 65535.
        ParseHostPort(value(), opt, h, s.ProxyPort);
        s.ProxyHost = h;
      } else
        throw EUsage("unknown option \"" + opt + "\" for installation");
    }
  }
  // Required options are checked only after all arguments, so their order does not matter.
  if (r.Mode == TServerCommandLine::cmServe) {
    if (r.Serve.DbFile.empty()) throw EUsage("serve needs --db FILE|URL");
    // Refuses an explicit empty --key. A key file cannot yield an empty key, because ReadKeyFile
    // refuses a blank first line.
    if (r.Serve.Key && r.Serve.Key->empty()) throw EUsage("--key must not be empty");
  } else if (r.Mode == TServerCommandLine::cmJournal) {
    if (r.Journal.DbFile.empty()) throw EUsage("journal needs --db FILE|URL");
  } else {
    auto& s = r.Installation;
    // Installation needs all three of store, installation name and output directory.
    if (s.DbFile.empty()) throw EUsage("installation needs --db FILE|URL");
    if (s.UserName.empty()) throw EUsage("installation needs --user NAME");
    if (s.OutDir.empty()) throw EUsage("installation needs --out DIR");
  }
  return r;
}
