/*
 * Converts between wire doubles and TCents and prints cents as decimal text.
 */
#include "server/store/Money.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "server/store/StoreErrors.h"

TCents CentsFromWire(double aAmount, TCents aMinimum, const std::string& aWhat) {
  constexpr double cTolerance = 1e-6;
  if (std::isfinite(aAmount) && std::fabs(aAmount) <= static_cast<double>(cMaxAmountCents) / 100) {
    const TCents cents{std::llround(aAmount * 100)};
    // Reading the rounded cents back refuses more than two decimals: 12.345 rounds to 1234 or 1235
    // cents, about 0.005 away.
    if (cents >= aMinimum && std::fabs(aAmount - WireFromCents(cents)) <= cTolerance) return cents;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", aAmount);
  throw ERefused(aWhat + ": " + text);
}

double WireFromCents(TCents aCents) {
  // Both are exact doubles (|Value| < 2^53) and IEEE division rounds once: the
  // nearest double to the decimal amount.
  return static_cast<double>(aCents.Value) / 100;
}

std::string CentsText(TCents aCents) {
  // The magnitude is taken unsigned so negating the most negative value cannot overflow; the sign
  // is printed apart, so -5 gives "-0.05".
  const std::uint64_t magnitude =
      aCents.Value < 0 ? 0 - static_cast<std::uint64_t>(aCents.Value) : static_cast<std::uint64_t>(aCents.Value);
  char text[32];
  std::snprintf(text, sizeof text, "%s%llu.%02llu", aCents.Value < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 100), static_cast<unsigned long long>(magnitude % 100));
  return text;
}
