#pragma once
#include <QString>
#include <cstdint>

// The amount field of the deposit dialog, without its widget. The field takes whatever is typed
// or pasted and says whether it is an amount; it never drops or moves a character to make one.

// The largest amount the field holds: nine digits.
constexpr std::int64_t MaxEnteredAmount = 999999999;

// What the field's text says: a whole number of credits, or why it is none.
struct TAmountEntry {
  bool Valid = false;
  std::int64_t Amount = 0;  // when Valid; an empty field is 0
  QString Hint;             // when not Valid: what the user must correct
};

// Digits only, optionally in groups of three separated by aSeparator as the field shows them
// ("1,234,567"; a blank separator also takes the other blanks, which look the same); at most nine
// digits after leading zeros. Anything else (a decimal point, a letter, a sign, a group of another
// size, a tenth digit) is no amount, with a hint.
TAmountEntry ReadAmount(const QString& aText, QChar aSeparator);

// A whole number with the process-wide thousands separator, as the field shows it.
QString AmountText(std::int64_t aAmount);

// The field's own grouping after an edit from aOld to aNew. When aOld was an amount and the edit
// put in digits only (typed, pasted or none: a deletion), the separators left are the field's own:
// the digits are grouped again ("1,234" and a 5 typed at the end: "12,345"). Any other edit is taken
// as it is (aNew). aCursor is a position in aNew; it comes back as the same place in the result.
QString RegroupAfterEdit(const QString& aOld, const QString& aNew, QChar aSeparator, int& aCursor);

// A quick amount button: N, or with Shift held the entered amount plus N. Refused (Valid false,
// with a hint) when Shift adds to a field that holds no amount or the sum passes nine digits.
TAmountEntry QuickAmount(const TAmountEntry& aEntered, std::int64_t aAmount, bool aShift);
