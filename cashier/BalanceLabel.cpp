/*
 * Builds the shop balance label and a card's Balance cell through the process-wide number format;
 * the label's kind decides whether a balance is shown at all.
 */
#include "cashier/BalanceLabel.h"

#include <QCoreApplication>

#include <cmath>

#include "base/NumberFormat.h"

TBalanceLabelText ShopBalanceLabel(TCashierState::TBalanceKind aKind, double aBalance) {
  TBalanceLabelText result;
  switch (aKind) {
    case TCashierState::bkEmpty:
      break;
    case TCashierState::bkNoLimit:
      result.Text = QCoreApplication::translate("TBalanceLabel", "Available balance: No Limit");
      break;
    case TCashierState::bkBalance:
      FormatSettings().DecimalSeparator = QLatin1Char(' ');
      // Red for any balance up to 10000, e.g. 10000 and 9999.5; the negated test also makes NaN
      // red.
      result.Red = !(aBalance > 10000);  // 10000 itself is red
      result.Text = QCoreApplication::translate("TBalanceLabel", "Available balance: %1 credits")
                        .arg(FloatToStrF(std::round(aBalance), ffNumber, 10, 0));
      break;
  }
  return result;
}

QString CardNumberText(double aValue) { return FloatToStr(aValue); }
