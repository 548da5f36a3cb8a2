#pragma once
// Money at the edge of the books. The store keeps and adds amounts as whole
// hundredths (TCents); the wire carries doubles. These are the one way across.
#include <compare>
#include <cstdint>
#include <string>

#include "server/store/Cents.h"

// The largest amount one request may name (a deposit, an opening balance, a spin).
constexpr std::int64_t cMaxAmountCents = 100'000'000'000'000;  // 1e12

// A wire amount as the books keep it: finite, from aMinimum to 1e12, and a whole
// number of hundredths (within 1e-6: a decimal text read as a binary number is
// never further off). Refused (ERefused) with aWhat and the amount otherwise.
TCents CentsFromWire(double aAmount, TCents aMinimum, const std::string& aWhat);
// The wire's double of an amount: the double nearest to its decimal value, the
// same one a console gets from reading "12.34".
double WireFromCents(TCents aCents);

// The amount as decimal text with two places: "12.34", "-0.05".
std::string CentsText(TCents aCents);

inline TCents operator+(TCents a, TCents b) { return TCents{a.Value + b.Value}; }
inline TCents operator-(TCents a, TCents b) { return TCents{a.Value - b.Value}; }
inline TCents operator-(TCents a) { return TCents{-a.Value}; }
inline TCents& operator+=(TCents& a, TCents b) {
  a.Value += b.Value;
  return a;
}
inline TCents& operator-=(TCents& a, TCents b) {
  a.Value -= b.Value;
  return a;
}
inline bool operator==(TCents a, TCents b) { return a.Value == b.Value; }
inline std::strong_ordering operator<=>(TCents a, TCents b) { return a.Value <=> b.Value; }
