#include "AmountField.h"

#include <algorithm>

#include "NumberFormat.h"

std::int64_t EnteredAmount(const QString& aText) {
  std::int64_t result = 0;
  bool clamped = false;
  for (QChar ch : aText) {
    const char16_t c = ch.unicode();
    if (c < u'0' || c > u'9') continue;
    if (clamped) continue;
    result = result * 10 + (c - u'0');
    if (result > MaxEnteredAmount) {  // a tenth significant digit: stop converting
      result = MaxEnteredAmount;
      clamped = true;
    }
  }
  return result;
}

QString AmountText(std::int64_t aAmount) { return FloatToStrF(static_cast<double>(aAmount), ffNumber, 10, 0); }

std::int64_t QuickAmount(std::int64_t aEntered, std::int64_t aAmount, bool aShift) {
  return std::min(aShift ? aEntered + aAmount : aAmount, MaxEnteredAmount);
}
