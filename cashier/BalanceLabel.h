#pragma once
#include <QString>

#include "cashier/CashierState.h"

// The text of the shop balance label. Writing a balance first switches the process-wide decimal
// separator to a space: every number formatted afterwards in the process uses it.
struct TBalanceLabelText {
  QString Text;
  bool Red = false;
};
TBalanceLabelText ShopBalanceLabel(TCashierState::TBalanceKind aKind, double aBalance);

// A card's Balance row: the general form, no grouping, the process-wide decimal separator.
QString CardNumberText(double aValue);
