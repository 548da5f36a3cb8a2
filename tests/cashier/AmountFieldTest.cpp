// The texts of the amount field and of the shop balance label, with the process-wide number format.
#include <gtest/gtest.h>

#include "AmountField.h"
#include "BalanceLabel.h"
#include "NumberFormat.h"

TEST(EnteredAmount, KeepsAsciiDigitsAndClampsWithoutOverflow) {
  struct TCase {
    QString Text;
    std::int64_t Amount;
  };
  const TCase cases[] = {
      {QString(), 0},
      {QStringLiteral("abc"), 0},
      {QStringLiteral("12a3"), 123},
      {QStringLiteral("1,234,567"), 1234567},
      {QStringLiteral("1 234.5"), 12345},
      {QStringLiteral("999999999"), 999999999},
      {QStringLiteral("1000000000"), 999999999},
      {QStringLiteral("000000000000042"), 42},  // leading zeros are not significant digits
      {QStringLiteral("99999999999999999999999999999"), 999999999},
      {QString::fromUtf8("\u0661\u0662 7"), 7},  // digits of other scripts are dropped
  };
  for (const TCase& c : cases) EXPECT_EQ(EnteredAmount(c.Text), c.Amount) << c.Text.toStdString();
}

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
  EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char(' '));
  EXPECT_EQ(CardNumberText(12.5), QStringLiteral("12 5"));
}
