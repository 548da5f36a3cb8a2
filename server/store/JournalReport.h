#pragma once
// The journal as `shop-server journal` prints it: one line per entry, as text for
// a terminal or as CSV (RFC 4180, UTF-8) for a spreadsheet.
#include <cstdint>
#include <string>
#include <vector>

#include "server/store/AuditJournal.h"

// "2026-12-13", "2026-12-13T06:40", "2026-12-13 06:40:05" or with a trailing "Z": a UTC
// time as milliseconds since 1970. Raises Exception naming the text when it is none of these.
std::int64_t ParseJournalTime(const std::string& aText);
// aMs as "2026-12-13T06:40:05.123Z".
std::string JournalTimeText(std::int64_t aMs);

// The header and the lines. In text form fields are tab-separated and control
// characters escaped; in CSV form every line ends with CR LF, a field with a comma,
// quote or line break is quoted, and a text that a spreadsheet would take for a
// formula is led by an apostrophe.
std::string JournalReport(const std::vector<TJournalEntry>& aEntries, bool aCsv);
// The same, a piece at a time.
std::string JournalHeader(bool aCsv);
std::string JournalLine(const TJournalEntry& aEntry, bool aCsv);
