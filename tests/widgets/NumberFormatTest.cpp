/*
 * Checks the picture-driven FormatFloat, the general FloatToStr and the FloatToStrF forms. It also
 * checks FormatDateTime patterns and the conversions between TDateTime day counts and QDateTime.
 * All number output reads its separators from the shared FormatSettings(). The fixture therefore
 * pins the separators, and the separator test changes them between calls.
 */
#include "NumberFormat.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from '.' and ',' and puts the process-wide separators back afterwards.
class NumberFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved by value so that TearDown can restore whatever another test or the program had set.
    FSaved = FormatSettings();
    FormatSettings() = {QChar('.'), QChar(',')};
  }
  void TearDown() override { FormatSettings() = FSaved; }
  TFormatSettings FSaved;
};

struct TFloatCase {
  const char* Format;
  double Value;
  const char* Expected;
};

TEST_F(NumberFormat, FormatFloatFollowsThePicture) {
  // Rounding happens before grouping and sign. 999.999 to two places becomes 1000 and gains a
  // separator, and -0.001 rounds to zero and drops its minus. Halves go away from zero: 12.5 gives
  // 13 and -2.5 gives -3. The sections after ';' serve negatives and then zero, and quoted text is
  // copied as it stands. E+ always prints the exponent sign, while E- prints it only for a
  // negative exponent.
  const TFloatCase cases[] = {
      {"#,#,0.##", 1234567.891, "1,234,567.89"},
      {"#,#,0.##", 0, "0"},
      {"#,#,0.##", 0.5, "0.5"},
      {"#,#,0.##", -1234.5, "-1,234.5"},
      {"#,#,0.##", -0.001, "0"},
      {"#,#,0.##", 999.999, "1,000"},
      {"0.00", 3.14159, "3.14"},
      {"0.00", 2.5, "2.50"},
      {"0.00", -0.004, "0.00"},
      {"#,##0", 1234567.5, "1,234,568"},
      {"0", 12.4, "12"},
      {"0", 12.5, "13"},
      {"0", -2.5, "-3"},
      {"000", 7, "007"},
      {"#.##", 0.5, ".5"},
      {"0.00;(0.00)", -3.5, "(3.50)"},
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"'Total: '0.00' credits'", 12, "Total: 12.00 credits"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.0E-00", 0.00012, "1.2E-04"},
  };
  for (const TFloatCase& c : cases) EXPECT_EQ(FormatFloat(c.Format, c.Value), c.Expected) << c.Format << " " << c.Value;
}

TEST_F(NumberFormat, FloatToStrWritesTheGeneralForm) {
  // Values print in plain form with up to 15 significant digits, so 0.1 + 0.2 prints 0.3 and
  // 123456789012345 stays whole. 1e15, and anything smaller than 0.00001, switch to an exponent
  // with no plus sign or padding.
  const struct {
    double Value;
    const char* Expected;
  } cases[] = {
      {0, "0"},           {1234.5, "1234.5"},   {-0.25, "-0.25"},
      {100, "100"},       {0.1 + 0.2, "0.3"},   {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},     {1.5e20, "1.5E20"},   {0.00001, "0.00001"},
      {0.000001, "1E-6"}, {-2.5e-7, "-2.5E-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.Value), c.Expected) << c.Value;
}

TEST_F(NumberFormat, WholeNumbersWithGroupingFallBackToScientificBeyondTheirPrecision) {
  EXPECT_EQ(FloatToStrF(1234567.6, ffNumber, 10, 0), "1,234,568");
  EXPECT_EQ(FloatToStrF(-10000, ffNumber, 10, 0), "-10,000");
  EXPECT_EQ(FloatToStrF(9999999999.0, ffNumber, 10, 0), "9,999,999,999");
  // 12345678901 has 11 digits, more than the precision of 10. It therefore falls back to
  // scientific form with ten significant digits, dropping the trailing zero.
  EXPECT_EQ(FloatToStrF(12345678901.0, ffNumber, 10, 0), "1.23456789E10");
  EXPECT_EQ(FloatToStrF(2.345, ffFixed, 15, 2), "2.35");
  EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 4, 2), "1.235E+03");
}

TEST_F(NumberFormat, EveryLaterCallUsesTheSeparatorsThenInForce) {
  EXPECT_EQ(FormatFloat("#,#,0.##", 1234.5), "1,234.5");
  FormatSettings().DecimalSeparator = ' ';
  EXPECT_EQ(FloatToStr(1234.5), "1234 5");
  EXPECT_EQ(FormatFloat("#,#,0.##", 1234.5), "1,234 5");
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ThousandSeparator = ' ';
  EXPECT_EQ(FormatFloat("#,#,0.##", 1234.5), "1 234,5");
  EXPECT_EQ(FloatToStrF(5000000, ffNumber, 10, 0), "5 000 000");
  EXPECT_EQ(FloatToStr(1.5e20), "1,5E20");
}

TEST_F(NumberFormat, FormatDateTimeReadsMinutesFromNAndAfterHours) {
  // 2024-02-29 13:05:09.007
  const TDateTime t = QDateTimeToDateTime(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 9, 7)));
  EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", t), "29.02.2024 13:05:09");
  EXPECT_EQ(FormatDateTime("d.m.yy h:n:s.zzz", t), "29.2.24 13:5:9.007");
  EXPECT_EQ(FormatDateTime("hh:mm", t), "13:05");
  EXPECT_EQ(FormatDateTime("dddd, d mmmm yyyy", t), "Thursday, 29 February 2024");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", t), "1:05 pm");
  EXPECT_EQ(FormatDateTime("'at' hh'h'", t), "at 13h");
}

TEST_F(NumberFormat, DateTimeValuesCountDaysFromTheEndOf1899) {
  EXPECT_EQ(DateTimeToQDateTime(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
  // The fraction .75 of a day is 18 hours, and 45000 days after 1899-12-30 is 2023-03-15.
  EXPECT_EQ(DateTimeToQDateTime(45000.75), QDateTime(QDate(2023, 3, 15), QTime(18, 0)));
  // Before the epoch the time of day is the absolute fraction.
  EXPECT_EQ(DateTimeToQDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
  EXPECT_DOUBLE_EQ(QDateTimeToDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
  const QDateTime moment(QDate(2031, 7, 4), QTime(23, 59, 59, 999));
  EXPECT_EQ(DateTimeToQDateTime(QDateTimeToDateTime(moment)), moment);
  EXPECT_EQ(Date(), std::trunc(Now()));
}

}  // namespace
