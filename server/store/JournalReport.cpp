/*
 * Formats journal entries for printing. Fields turns an entry into twelve fields in the order of
 * cHeader, each marked as text or not, and JournalLine joins them with tabs (escaped by TextField)
 * or commas (quoted by CsvField). ParseJournalTime and JournalTimeText convert between UTC text
 * and milliseconds since 1970.
 */
#include "server/store/JournalReport.h"

#include <cstdio>
#include <ctime>
#include <iterator>
#include <optional>

#include "server/store/Money.h"
#include "wire/Exception.h"

namespace {
std::string Amount(const std::optional<TCents>& aValue) { return aValue ? CentsText(*aValue) : std::string(); }

std::string Number(std::int64_t aValue, bool aZeroIsEmpty = false) {
  // Shop and transaction ids of 0 print as an empty field; Count passes false, so a 0 count prints
  // as "0".
  return aZeroIsEmpty && aValue == 0 ? std::string() : std::to_string(aValue);
}

// Control characters as \xNN, so one entry stays one line on a terminal.
std::string TextField(const std::string& aText) {
  std::string out;
  for (unsigned char c : aText) {
    // The backslash is escaped as well, so a literal "\x41" in the text reads differently from an
    // escape: a tab becomes \x09, a backslash \x5C.
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string CsvField(const std::string& aText, bool aIsText) {
  std::string text = aText;
  // A cell starting with one of these is a formula to a spreadsheet; logins as sent
  // by a peer must stay text.
  if (aIsText && !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos) text = "'" + text;
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    // Inner quotes are doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

struct TField {
  std::string Value;
  bool IsText;
};

std::vector<TField> Fields(const TJournalEntry& aEntry) {
  return {{JournalTimeText(aEntry.TimeMs), false},
          {aEntry.Action, true},
          {aEntry.Actor, true},
          {aEntry.Peer, true},
          {Number(aEntry.ShopID, true), false},
          {aEntry.Account, true},
          {Amount(aEntry.Amount), false},
          {Amount(aEntry.Before), false},
          {Amount(aEntry.After), false},
          {Number(aEntry.TransactionID, true), false},
          {Number(aEntry.Count), false},
          {aEntry.Detail, true}};
}

const char* const cHeader[] = {"time",   "action", "by",    "from",        "shop",  "account",
                               "amount", "before", "after", "transaction", "count", "detail"};
}  // namespace

std::int64_t ParseJournalTime(const std::string& aText) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  // %n stores the characters consumed, so used == 10 demands a four-digit year and two-digit month
  // and day: "2026-1-3" gives 8 and is refused.
  int n = std::sscanf(aText.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used);
  bool ok = n == 3 && used == 10;
  std::size_t rest = static_cast<std::size_t>(used);
  // A bare date skips this and keeps 00:00:00.
  if (ok && rest < aText.size()) {
    ok = aText[rest] == 'T' || aText[rest] == ' ';
    int more = 0;
    if (ok) {
      if (std::sscanf(aText.c_str() + rest + 1, "%2d:%2d%n", &h, &mi, &more) == 2 && more == 5) {
        rest += 1 + 5;
        if (rest < aText.size() && aText[rest] == ':') {
          ok = std::sscanf(aText.c_str() + rest + 1, "%2d%n", &s, &more) == 1 && more == 2;
          rest += 1 + 2;
        }
        // An optional Z, then the text must end: "06:40x" is refused.
        if (ok && rest < aText.size() && aText[rest] == 'Z') ++rest;
        ok = ok && rest == aText.size();
      } else {
        ok = false;
      }
    }
  }
  ok = ok && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h <= 23 && mi <= 59 && s <= 59;
  if (!ok) throw Exception("\"" + aText + "\" is not a time (YYYY-MM-DD[THH:MM[:SS]][Z], UTC)");
  tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // timegm reads the fields as UTC, where mktime would use local time.
  return static_cast<std::int64_t>(timegm(&t)) * 1000;
}

std::string JournalTimeText(std::int64_t aMs) {
  std::time_t secs = static_cast<std::time_t>(aMs / 1000);
  tm utc{};
  gmtime_r(&secs, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char millis[8];
  // The remainder gives the milliseconds: 1234 ms ends in ".234Z".
  std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(aMs % 1000));
  return std::string(text) + millis;
}

std::string JournalHeader(bool aCsv) {
  std::string out;
  // A separator goes before every column but the first.
  for (std::size_t i = 0; i < std::size(cHeader); ++i) out += std::string(i ? (aCsv ? "," : "\t") : "") + cHeader[i];
  return out + (aCsv ? "\r\n" : "\n");
}

std::string JournalLine(const TJournalEntry& aEntry, bool aCsv) {
  std::string out;
  bool first = true;
  for (const auto& f : Fields(aEntry)) {
    if (!first) out += aCsv ? "," : "\t";
    first = false;
    out += aCsv ? CsvField(f.Value, f.IsText) : TextField(f.Value);
  }
  return out + (aCsv ? "\r\n" : "\n");
}

std::string JournalReport(const std::vector<TJournalEntry>& aEntries, bool aCsv) {
  std::string out = JournalHeader(aCsv);
  for (const auto& e : aEntries) out += JournalLine(e, aCsv);
  return out;
}
