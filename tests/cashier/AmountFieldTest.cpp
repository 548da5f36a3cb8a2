// The texts of the amount field and of the shop balance label, with the process-wide number format.
#include <gtest/gtest.h>

#include "AmountField.h"
#include "BalanceLabel.h"
#include "NumberFormat.h"

// Every case is read with a comma as the group separator. A refused text must come back with
// Amount 0, never a partial number, and with a non-empty Hint. An accepted text comes back with an
// empty Hint.
TEST(ReadAmount, TakesOnlyAWholeNumberOfAtMostNineDigitsGroupedAsTheFieldShowsIt) {
  struct TCase {
    QString Text;
    bool Valid;
    std::int64_t Amount;
  };
  // The first group holds one to three digits and every later group exactly three, so "1,2345",
  // "12,34" and a leading, trailing or doubled comma all fail. The cap is nine digits,
  // 999,999,999, and leading zeros do not count toward it.
  const TCase cases[] = {
      {QString(), true, 0},  // OK on an empty field sends nothing
      {QStringLiteral("0"), true, 0},
      {QStringLiteral("1500"), true, 1500},
      {QStringLiteral("1,234,567"), true, 1234567},
      {QStringLiteral("999,999,999"), true, 999999999},
      {QStringLiteral("000000000042"), true, 42},    // leading zeros are no digits of the amount
      {QStringLiteral("12.5"), false, 0},            // was 125
      {QStringLiteral("250 for card 7"), false, 0},  // was 2 507
      {QStringLiteral("12a3"), false, 0},
      {QStringLiteral("-5"), false, 0},
      {QStringLiteral("1000000000"), false, 0},  // a tenth digit: no clamp to nine nines
      {QStringLiteral("99999999999999999999999999999"), false, 0},
      {QStringLiteral("12,34"), false, 0},  // 12.34 where a comma is the decimal point
      {QStringLiteral("1,2345"), false, 0},
      {QStringLiteral(",123"), false, 0},
      {QStringLiteral("123,"), false, 0},
      {QStringLiteral("1,,234"), false, 0},
      {QStringLiteral("1 234"), false, 0},            // not the separator the field shows
      {QString::fromUtf8("\u0661\u0662"), false, 0},  // digits of other scripts
  };
  for (const TCase& c : cases) {
    // The trace tags each failure with the text that was read, because the loop alone does not say
    // which case broke.
    SCOPED_TRACE(c.Text.toStdString());
    const TAmountEntry entry = ReadAmount(c.Text, QLatin1Char(','));
    EXPECT_EQ(entry.Valid, c.Valid);
    EXPECT_EQ(entry.Amount, c.Amount);
    // Hint is empty exactly when the entry is valid; on a mismatch the stream prints the hint that
    // came back.
    EXPECT_EQ(entry.Hint.isEmpty(), c.Valid) << entry.Hint.toStdString();
  }
  // Where groups are shown with a no-break space, a plain one (as a copied text may hold) passes too.
  EXPECT_EQ(ReadAmount(QStringLiteral("1 000"), QChar(0x00A0)).Amount, 1000);
  // The fallback only widens a no-break space to a plain one. A comma is not the separator shown
  // here, so it still fails.
  EXPECT_FALSE(ReadAmount(QStringLiteral("1,000"), QChar(0x00A0)).Valid);
}

// RegroupAfterEdit takes the text before and after an edit, with the cursor by reference, and
// rewrites both. For example, "1,9234" with the cursor at 3, just after the typed 9, becomes
// "19,234": the comma moves past the 9, so the cursor lands at 2, still right after it.
TEST(RegroupAfterEdit, GroupsOnlyWhenTheEditAddedDigitsToAnAmount) {
  // FormatSettings is process-wide, so each test sets the separator it relies on instead of
  // keeping whatever an earlier test left.
  FormatSettings().ThousandSeparator = QLatin1Char(',');
  struct TCase {
    const char* Name;
    QString Old, New;
    int Cursor;
    QString Expected;
    int ExpectedCursor;
  };
  const TCase cases[] = {
      {"a digit typed at the end", "1,234", "1,2345", 6, "12,345", 6},
      {"a digit typed in the middle keeps the cursor after it", "1,234", "1,9234", 3, "19,234", 2},
      {"a separator deleted comes back", "1,234", "1234", 1, "1,234", 1},
      {"a digit deleted", "12,345", "12,45", 3, "1,245", 3},
      {"digits pasted over everything", "0", "1234567", 7, "1,234,567", 9},
      {"the first digit over the zero", "0", "05", 2, "5", 1},
      {"a letter stays as typed", "1,234", "1,234a", 6, "1,234a", 6},
      {"a separator typed stays as typed", "1,234", "1,2,34", 4, "1,2,34", 4},
      {"after a text that is no amount nothing is regrouped", "12a", "12a4", 4, "12a4", 4},
      {"a tenth digit stays as typed", "999,999,999", "999,999,9999", 12, "999,999,9999", 12},
      {"a paste with separators is taken as it is", "0", "12,34", 5, "12,34", 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The cursor is copied out of the const case so the in/out argument can be compared with
    // ExpectedCursor afterwards.
    int cursor = c.Cursor;
    // In the paste case, "1234567" with the cursor at 7 gains two commas before the cursor, so the
    // cursor moves to 9.
    EXPECT_EQ(RegroupAfterEdit(c.Old, c.New, QLatin1Char(','), cursor), c.Expected);
    EXPECT_EQ(cursor, c.ExpectedCursor);
  }
}

// With shift, QuickAmount adds to the current valid amount; without it, it replaces the amount.
// Adding 5000 to 999,999,999 would need a tenth digit, so the entry is refused with a hint that
// mentions nine digits.
TEST(QuickAmount, ShiftAddsButNeverPastNineDigitsAndNeverToAText) {
  FormatSettings().ThousandSeparator = QLatin1Char(',');
  const TAmountEntry thousand{true, 1000, QString()};
  EXPECT_EQ(QuickAmount(thousand, 500, true).Amount, 1500);
  EXPECT_EQ(QuickAmount(thousand, 500, false).Amount, 500);
  const TAmountEntry refused = QuickAmount(TAmountEntry{true, 999999999, QString()}, 5000, true);
  EXPECT_FALSE(refused.Valid);  // refused, not clamped
  EXPECT_TRUE(refused.Hint.contains(QStringLiteral("nine digits")));
  // With shift there is no valid amount to add to, so the entry stays refused; without shift the
  // invalid text is simply replaced.
  EXPECT_FALSE(QuickAmount(TAmountEntry{false, 0, "x"}, 100, true).Valid);
  EXPECT_EQ(QuickAmount(TAmountEntry{false, 0, "x"}, 100, false).Amount, 100);  // replaces what is there
}

// The balance is rounded to a whole number, so 10000.5 shows as 10,001. Red holds for balances up
// to and including 10000 (here 0 and 10000) and not above. No Limit is never red, and bkEmpty
// gives an empty text whatever the balance.
TEST(ShopBalanceLabel, RedUpToTenThousandAndSpaceDecimalSeparatorAfterwards) {
  FormatSettings().DecimalSeparator = QLatin1Char('.');
  FormatSettings().ThousandSeparator = QLatin1Char(',');
  struct TCase {
    TCashierState::TBalanceKind Kind;
    double Balance;
    QString Text;
    bool Red;
  };
  const TCase cases[] = {
      {TCashierState::bkBalance, 10000, QStringLiteral("Available balance: 10,000 credits"), true},
      {TCashierState::bkBalance, 10000.5, QStringLiteral("Available balance: 10,001 credits"), false},
      {TCashierState::bkBalance, 0, QStringLiteral("Available balance: 0 credits"), true},
      {TCashierState::bkBalance, 1234567.4, QStringLiteral("Available balance: 1,234,567 credits"), false},
      // more than ten integer digits: ten significant digits in scientific notation
      {TCashierState::bkBalance, 12345678901, QStringLiteral("Available balance: 1 23456789E10 credits"), false},
      {TCashierState::bkNoLimit, 0, QStringLiteral("Available balance: No Limit"), false},
      {TCashierState::bkEmpty, 5, QString(), false},
  };
  for (const TCase& c : cases) {
    const TBalanceLabelText label = ShopBalanceLabel(c.Kind, c.Balance);
    EXPECT_EQ(label.Text, c.Text);
    EXPECT_EQ(label.Red, c.Red) << c.Text.toStdString();
  }
  // After the labels are built, the process-wide decimal separator reads as a space, which is also
  // what splits the scientific case above. CardNumberText then prints 12.5 as "12 5".
  EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char(' '));
  EXPECT_EQ(CardNumberText(12.5), QStringLiteral("12 5"));
}
