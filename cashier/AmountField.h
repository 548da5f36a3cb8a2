#pragma once
#include <QString>
#include <cstdint>

// The amount field of the deposit dialog, without its widget.

// The largest amount the field holds; longer entries are clamped to it.
constexpr std::int64_t MaxEnteredAmount = 999999999;

// The digits 0-9 of aText in order, every other character (group separators included) dropped;
// 0 without digits; clamped to MaxEnteredAmount. Never converts more than nine digits, so no
// entry can overflow.
std::int64_t EnteredAmount(const QString& aText);

// A whole number with the process-wide thousands separator, as the field shows it.
QString AmountText(std::int64_t aAmount);

// A quick amount button: N, or with Shift held the entered amount plus N (clamped).
std::int64_t QuickAmount(std::int64_t aEntered, std::int64_t aAmount, bool aShift);
