// How `shop-server journal` reads times and writes lines.
#include <gtest/gtest.h>

#include "Exception.h"
#include "server/store/JournalReport.h"

TEST(JournalReport, ReadsUtcTimesAndRefusesAnythingElse) {
  const std::int64_t day = 1797120000000;  // 2026-12-13T00:00:00Z
  struct TCase {
    const char* Text;
    std::int64_t Ms;
  };
  // Accepted forms are a date alone, or a date with minutes or seconds, joined by 'T' or a space,
  // with an optional 'Z'. For example, 06:40 is (6*60+40)*60000 = 24 000 000 ms past midnight.
  for (const TCase& c : std::vector<TCase>{{"2026-12-13", day},
                                           {"2026-12-13T06:40", day + (6 * 60 + 40) * 60000},
                                           {"2026-12-13 06:40:05", day + ((6 * 60 + 40) * 60 + 5) * 1000},
                                           {"2026-12-13T06:40:05Z", day + ((6 * 60 + 40) * 60 + 5) * 1000}})
    EXPECT_EQ(ParseJournalTime(c.Text), c.Ms) << c.Text;
  // Refused inputs: empty text, words, month 13, hour 25, hours without minutes, a UTC offset,
  // trailing characters and a day-first date.
  for (const char* bad : {"", "yesterday", "2026-13-01", "2026-12-13T25:00", "2026-12-13T06", "2026-12-13T06:40:05+02",
                          "2026-12-13x", "13.12.2026"})
    EXPECT_THROW(ParseJournalTime(bad), Exception) << bad;
  // 5123 ms past the day prints as 5 seconds and 123 milliseconds.
  EXPECT_EQ(JournalTimeText(day + 5123), "2026-12-13T00:00:05.123Z");
}

TEST(JournalReport, CsvQuotesWhatNeedsItAndKeepsPeerTextFromBecomingAFormula) {
  TJournalEntry e;
  e.TimeMs = 1797120000000;
  e.Action = "refused";
  e.Actor = "=HYPERLINK(\"x\")";
  e.Peer = "10.0.0.1";
  e.Account = "Smith, John";
  e.Amount = TCents{123456750};
  e.Count = 3;
  e.Detail = "line one\nline two";
  // True selects CSV, which ends lines with CRLF.
  EXPECT_EQ(JournalHeader(true), "time,action,by,from,shop,account,amount,before,after,transaction,count,detail\r\n");
  // Fields with a comma, quote or newline are quoted, with inner quotes doubled. A leading '='
  // gets a "'" prefix. 123456750 hundredths prints as 1234567.50, and shop, before, after and
  // transaction stay empty.
  EXPECT_EQ(JournalLine(e, true),
            "2026-12-13T00:00:00.000Z,refused,\"'=HYPERLINK(\"\"x\"\")\",10.0.0.1,,\"Smith, John\",1234567.50,,,,3,"
            "\"line one\nline two\"\r\n");
  // Tab-separated output has no quoting or prefix. It ends lines with LF and writes a newline
  // inside a field as the text \x0A.
  EXPECT_EQ(JournalLine(e, false),
            "2026-12-13T00:00:00.000Z\trefused\t=HYPERLINK(\"x\")\t10.0.0.1\t\tSmith, John\t1234567.50\t\t\t\t3\t"
            "line one\\x0Aline two\n")
      << "a line of text stays one line";
}
