/*
 * One process-wide TServerMetrics gathers the server's counters, gauges and four latency
 * histograms. Render writes them as Prometheus text, followed by process figures from /proc, the
 * build version and whatever registered collectors append. A line's close reason is mapped to a
 * drop cause by matching its text against a table. The lock guards only the collectors and the
 * version; Render copies both before running any collector.
 */
#include "ServerMetrics.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {
struct TCauseText {
  TServerMetrics::TDropCause Cause;
  const char* Name;
  const char* ReasonStart;  // how the line's log reason begins (nullptr: named otherwise)
};
// In order: the first whose reason start matches.
const TCauseText cCauses[] = {
    {TServerMetrics::dcRequestSize, "request-size", "bad frame header: a frame header announces"},
    {TServerMetrics::dcBadFrame, "bad-frame", "bad frame header"},
    {TServerMetrics::dcUnreadable, "unreadable", "decompression failed"},
    {TServerMetrics::dcUnreadable, "unreadable", "undecodable message"},
    {TServerMetrics::dcFrameTime, "frame-time", "a frame of "},
    {TServerMetrics::dcBacklog, "backlog", "backlog of "},
    {TServerMetrics::dcIdleBeforeSignIn, "idle-before-sign-in", nullptr},
    {TServerMetrics::dcIdle, "idle", "idle for "},
    {TServerMetrics::dcSignInFailures, "sign-in-failures", nullptr},
    {TServerMetrics::dcLines, "lines", nullptr},
    {TServerMetrics::dcLinesPerAddress, "lines-per-address", nullptr},
    {TServerMetrics::dcUnsignedPerAddress, "unsigned-per-address", nullptr},
    {TServerMetrics::dcSessionEnded, "session-ended", "session ended"},
    {TServerMetrics::dcOther, "other", nullptr},
};

// The size test keeps compare from starting before the text's beginning.
bool EndsWith(const std::string& aText, const std::string& aEnd) {
  return aText.size() >= aEnd.size() && aText.compare(aText.size() - aEnd.size(), aEnd.size(), aEnd) == 0;
}

void Family(std::string& aOut, const char* aName, const char* aType, const char* aHelp) {
  aOut += std::string("# HELP ") + aName + " " + aHelp + "\n# TYPE " + aName + " " + aType + "\n";
}

// Integer counts print as integers, e.g. 42 as "42". Empty labels print no braces.
void Sample(std::string& aOut, const char* aName, const std::string& aLabels, double aValue) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", aValue);
  aOut += std::string(aName) + (aLabels.empty() ? "" : "{" + aLabels + "}") + " " + text + "\n";
}

// The process's CPU seconds, resident bytes, open files and start time, from /proc.
void ProcessFigures(std::string& aOut) {
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
  std::ifstream statFile("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  // The command name in /proc/self/stat sits in parentheses and may contain spaces or ')', so
  // fields are read after the last ')'. Adding 2 skips the ')' and the space after it.
  const auto close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    // f[0] is the state, the 3rd field, so field n is f[n-3]: utime f[11], stime f[12], starttime
    // f[19], rss f[21].
    for (std::string v; fields >> v;) f.push_back(v);
    // Fields from the state (3rd of the line) on: utime 14th, stime 15th, starttime 22nd, rss 24th.
    if (f.size() > 21) {
      // Reached only when f[21] exists. Otherwise the process series are left out entirely.
      Family(aOut, "process_cpu_seconds_total", "counter", "User and system CPU time spent in seconds.");
      // Clock ticks to seconds: 250 user plus 150 system ticks at 100 per second give 4 s.
      Sample(aOut, "process_cpu_seconds_total", "", (std::stod(f[11]) + std::stod(f[12])) / ticks);
      Family(aOut, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
      // rss is counted in pages, so it is multiplied by the page size.
      Sample(aOut, "process_resident_memory_bytes", "", std::stod(f[21]) * page);
      std::ifstream uptimeFile("/proc/uptime");
      double uptime = 0;
      // If /proc/uptime cannot be read, only the start-time series is missing.
      if (uptimeFile >> uptime) {
        Family(aOut, "process_start_time_seconds", "gauge", "Start time of the process since the Unix epoch.");
        Sample(aOut, "process_start_time_seconds", "",
               static_cast<double>(::time(nullptr)) - uptime + std::stod(f[19]) / ticks);
      }
    }
  }
}
}  // namespace

TServerMetrics::TServerMetrics()
    : FRequestSeconds(TMetricsHistogram::LatencyBounds()),
      FPushSeconds(TMetricsHistogram::LatencyBounds()),
      FTransactionSeconds(TMetricsHistogram::LatencyBounds()),
      FNotifyLagSeconds(TMetricsHistogram::LatencyBounds()) {}

TServerMetrics::TDropCause TServerMetrics::DropCauseOf(const std::string& aReason) {
  // These two causes are matched by shape, before the table. "idle for 30 s before signing in"
  // would otherwise match "idle for " and count as plain idle.
  if (aReason.rfind("idle for ", 0) == 0 && EndsWith(aReason, " before signing in")) return dcIdleBeforeSignIn;
  if (EndsWith(aReason, " failed sign-ins")) return dcSignInFailures;
  // Table order decides: the longer "bad frame header: a frame header announces" comes first, so
  // oversized requests are not counted as bad frames. Entries with no reason start never match
  // here.
  for (const auto& c : cCauses)
    if (c.ReasonStart && aReason.rfind(c.ReasonStart, 0) == 0) return c.Cause;
  // A reason matching nothing is counted as other.
  return dcOther;
}

const char* TServerMetrics::DropCauseName(TDropCause aCause) {
  // The first entry for the cause wins: dcUnreadable, listed twice, is always named "unreadable".
  for (const auto& c : cCauses)
    if (c.Cause == aCause) return c.Name;
  return "other";
}

void TServerMetrics::AddCollector(std::function<void(std::string& aOut)> aCollector) {
  std::lock_guard<std::mutex> lock(FLock);
  FCollectors.push_back(std::move(aCollector));
}

void TServerMetrics::ClearCollectors() {
  std::lock_guard<std::mutex> lock(FLock);
  FCollectors.clear();
}

void TServerMetrics::SetBuildVersion(const std::string& aVersion) {
  std::lock_guard<std::mutex> lock(FLock);
  FBuildVersion = aVersion;
}

std::string TServerMetrics::Render() {
  std::string out;
  out.reserve(8192);
  Family(out, "shop_server_lines_open", "gauge", "Lines open, by state.");
  Sample(out, "shop_server_lines_open", "state=\"before_sign_in\"", static_cast<double>(FLinesBeforeSignIn.load()));
  Sample(out, "shop_server_lines_open", "state=\"signed_in\"", static_cast<double>(FLinesSignedIn.load()));
  Family(out, "shop_server_lines_on_old_key", "gauge",
         "Open lines whose consoles still use the key being retired (the first of --key-file's two).");
  Sample(out, "shop_server_lines_on_old_key", "", static_cast<double>(FLinesOnOldKey.load()));
  Family(out, "shop_server_lines_dropped_total", "counter", "Lines dropped or refused by the server, by cause.");
  // Covers every cause value from 0 to dcCount - 1, so each has a sample, even at zero.
  for (int c = 0; c < dcCount; ++c) {
    // A cause listed twice in the table is written once.
    const char* name = DropCauseName(static_cast<TDropCause>(c));
    Sample(out, "shop_server_lines_dropped_total", std::string("cause=\"") + name + "\"",
           static_cast<double>(FDropped[c].load()));
  }
  Family(out, "shop_server_sign_ins_total", "counter", "Sign-ins answered, by result.");
  Sample(out, "shop_server_sign_ins_total", "result=\"accepted\"", static_cast<double>(FSignInsAccepted.load()));
  Sample(out, "shop_server_sign_ins_total", "result=\"refused\"", static_cast<double>(FSignInsRefused.load()));
  Family(out, "shop_server_sign_ins_slowed_total", "counter",
         "Sign-ins held back because their account had too many wrong passwords.");
  Sample(out, "shop_server_sign_ins_slowed_total", "", static_cast<double>(FSignInsSlowed.load()));
  Family(out, "shop_server_movements_total", "counter", "Deposits and withdrawals asked for, by kind and result.");
  static const char* const kinds[] = {"deposit", "withdraw"};
  static const char* const results[] = {"booked", "refused", "failed"};
  // The two name arrays must line up with mkKindCount and mrResultCount, which index FMovements.
  for (int k = 0; k < mkKindCount; ++k)
    for (int r = 0; r < mrResultCount; ++r)
      Sample(out, "shop_server_movements_total", std::string("kind=\"") + kinds[k] + "\",result=\"" + results[r] + "\"",
             static_cast<double>(FMovements[k][r].load()));
  Family(out, "shop_server_request_duration_seconds", "histogram",
         "Time from a request taking its worker to its answer, sign-in waits excluded.");
  FRequestSeconds.Render(out, "shop_server_request_duration_seconds");
  Family(out, "shop_server_pushes_queued_total", "counter", "Pushes queued to lines.");
  Sample(out, "shop_server_pushes_queued_total", "", static_cast<double>(FPushesQueued.load()));
  Family(out, "shop_server_pushes_coalesced_total", "counter",
         "Queued pushes replaced by a newer push about the same object before they were sent.");
  Sample(out, "shop_server_pushes_coalesced_total", "", static_cast<double>(FPushesCoalesced.load()));
  Family(out, "shop_server_push_delivery_seconds", "histogram",
         "Time from a push queued to a line to its write to the line's socket.");
  FPushSeconds.Render(out, "shop_server_push_delivery_seconds");
  Family(out, "shop_server_backlog_bytes", "gauge", "Bytes queued for lines, not yet taken by their sockets.");
  Sample(out, "shop_server_backlog_bytes", "", static_cast<double>(FBacklogBytes.load()));
  Family(out, "shop_server_store_transaction_duration_seconds", "histogram",
         "Time from a store transaction's start to its commit.");
  FTransactionSeconds.Render(out, "shop_server_store_transaction_duration_seconds");
  Family(out, "shop_server_store_reconnects_total", "counter",
         "Connections to a PostgreSQL store made again, by what the connection is for.");
  Sample(out, "shop_server_store_reconnects_total", "connection=\"queries\"",
         static_cast<double>(FStoreReconnects[scQueries].load()));
  Sample(out, "shop_server_store_reconnects_total", "connection=\"notices\"",
         static_cast<double>(FStoreReconnects[scNotices].load()));
  Family(out, "shop_server_store_notify_lag_seconds", "histogram",
         "Time from another instance telling a change on a PostgreSQL store (just before its commit) to its "
         "pushes queued here.");
  FNotifyLagSeconds.Render(out, "shop_server_store_notify_lag_seconds");
  ProcessFigures(out);
  std::vector<std::function<void(std::string&)>> collectors;
  std::string version;
  {
    // Copied under the lock and run after it, so a slow collector never blocks AddCollector or
    // ClearCollectors. A collector cleared meanwhile still runs for this scrape.
    std::lock_guard<std::mutex> lock(FLock);
    collectors = FCollectors;
    version = FBuildVersion;
  }
  Family(out, "shop_server_build_info", "gauge", "The server's version, as --version names it.");
  // An info series: the value is always 1 and the version rides in the escaped label.
  Sample(out, "shop_server_build_info", "version=\"" + MetricsLabelValue(version) + "\"", 1);
  for (const auto& c : collectors) c(out);
  return out;
}

TServerMetrics& ServerMetrics() {
  // Built on first call; C++ makes that first initialization happen once even across threads.
  static TServerMetrics metrics;
  return metrics;
}

// Escapes backslash, quote and newline as Prometheus label values require: a"b becomes a\"b.
// Working char by char, an inserted backslash is never escaped again.
std::string MetricsLabelValue(const std::string& aText) {
  std::string out;
  for (char c : aText) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}
