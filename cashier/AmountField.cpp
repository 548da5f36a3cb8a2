/*
 * Reads, formats and regroups the whole-credit amount a cashier types. ReadAmount first accepts
 * only digits and the group separator, then checks where the separators fall, and finally caps the
 * amount at nine significant digits. Its answer is a TAmountEntry holding validity, the amount and
 * a translated hint. RegroupAfterEdit uses ReadAmount and AmountText to reformat the field after a
 * digit edit while keeping the cursor after the same digit. QuickAmount either replaces the
 * entered amount or, with Shift, adds to it.
 */
#include "cashier/AmountField.h"

#include <QCoreApplication>

#include <algorithm>

#include "base/NumberFormat.h"

namespace {
bool IsDigit(QChar aChar) { return aChar >= u'0' && aChar <= u'9'; }
bool SpaceLike(QChar aChar) { return aChar == u' ' || aChar == QChar(0x00A0) || aChar == QChar(0x202F); }
bool IsSeparator(QChar aChar, QChar aSeparator) {
  // With a space-like separator, any of the three space characters matches it, so a typed plain
  // space passes where the field shows a no-break space.
  return aChar == aSeparator || (SpaceLike(aSeparator) && SpaceLike(aChar));
}
QString SeparatorName(QChar aSeparator) {
  return SpaceLike(aSeparator) ? QCoreApplication::translate("TAmountField", "a space")
                               : QStringLiteral("\"%1\"").arg(aSeparator);
}
TAmountEntry Refused(const QString& aHint) { return TAmountEntry{false, 0, aHint}; }
}  // namespace

TAmountEntry ReadAmount(const QString& aText, QChar aSeparator) {
  QString digits;
  bool grouped = false;
  for (QChar ch : aText) {
    if (IsDigit(ch))
      digits += ch;
    else if (IsSeparator(ch, aSeparator))
      grouped = true;
    else
      return Refused(QCoreApplication::translate("TAmountField",
                                                 "The amount is a whole number of credits: digits only, no \"%1\".")
                         .arg(ch));
  }
  if (grouped) {
    // Groups of three after the first, which holds one to three digits.
    int group = 0;
    bool first = true;
    for (QChar ch : aText) {
      if (IsDigit(ch)) {
        ++group;
        continue;
      }
      if (group == 0 || group > 3 || (!first && group != 3))
        return Refused(QCoreApplication::translate(
                           "TAmountField", "Digits go in groups of three, separated by %1 as the field shows them: %2.")
                           .arg(SeparatorName(aSeparator), AmountText(1234567)));
      first = false;
      group = 0;
    }
    // The last group must also hold three digits, so text that ends in a separator is refused.
    if (group != 3)
      return Refused(QCoreApplication::translate(
                         "TAmountField", "Digits go in groups of three, separated by %1 as the field shows them: %2.")
                         .arg(SeparatorName(aSeparator), AmountText(1234567)));
  }
  int start = 0;
  while (start < digits.size() - 1 && digits[start] == u'0') ++start;
  // Only significant digits count: "0001234567890" has ten after its zeros and is refused.
  if (digits.size() - start > 9)
    return Refused(QCoreApplication::translate("TAmountField", "The amount holds at most nine digits."));
  // Empty text is valid and reads as 0.
  return TAmountEntry{true, digits.isEmpty() ? 0 : digits.mid(start).toLongLong(), QString()};
}

QString AmountText(std::int64_t aAmount) { return FloatToStrF(static_cast<double>(aAmount), ffNumber, 10, 0); }

QString RegroupAfterEdit(const QString& aOld, const QString& aNew, QChar aSeparator, int& aCursor) {
  // The edit as one replaced stretch: what aNew holds between the common start and the common end.
  int prefix = 0;
  const int shorter = std::min(aOld.size(), aNew.size());
  while (prefix < shorter && aOld[prefix] == aNew[prefix]) ++prefix;
  int suffix = 0;
  while (suffix < shorter - prefix && aOld[aOld.size() - 1 - suffix] == aNew[aNew.size() - 1 - suffix]) ++suffix;
  // Example: old "1 234" and new "1 2534" share the prefix "1 2" and the suffix "34", so inserted
  // is "5". A pure deletion gives an empty stretch.
  const QString inserted = aNew.mid(prefix, aNew.size() - prefix - suffix);
  // Only digit insertions or deletions are regrouped. Any other edit leaves the text as typed, for
  // ReadAmount to report.
  for (QChar ch : inserted)
    if (!IsDigit(ch)) return aNew;
  if (!ReadAmount(aOld, aSeparator).Valid) return aNew;
  QString digits;
  int digitsBeforeCursor = 0;
  for (int i = 0; i < aNew.size(); ++i) {
    if (IsDigit(aNew[i])) {
      digits += aNew[i];
      if (i < aCursor) ++digitsBeforeCursor;
    } else if (!IsSeparator(aNew[i], aSeparator)) {
      return aNew;
    }
  }
  if (digits.isEmpty()) return aNew;
  // digits holds no separators, so here only the nine-digit limit can refuse.
  const TAmountEntry entry = ReadAmount(digits, aSeparator);
  if (!entry.Valid) return aNew;
  // Leading zeros go with the grouping (they change no amount); the cursor keeps its digit.
  int zeros = 0;
  while (zeros < digits.size() - 1 && digits[zeros] == u'0') ++zeros;
  digitsBeforeCursor = std::max(0, digitsBeforeCursor - zeros);
  const QString result = AmountText(entry.Amount);
  int cursor = 0;
  // The cursor walks the formatted text until it has passed digitsBeforeCursor digits, so it lands
  // right after the same digit wherever the separators now fall.
  for (int seen = 0; cursor < result.size() && seen < digitsBeforeCursor; ++cursor)
    if (IsDigit(result[cursor])) ++seen;
  aCursor = cursor;
  return result;
}

TAmountEntry QuickAmount(const TAmountEntry& aEntered, std::int64_t aAmount, bool aShift) {
  // Without Shift, the quick amount replaces the entry even when the typed text is invalid.
  if (!aShift) return TAmountEntry{true, aAmount, QString()};
  if (!aEntered.Valid)
    return Refused(QCoreApplication::translate("TAmountField", "Shift adds %1 to the amount: correct the amount first.")
                       .arg(AmountText(aAmount)));
  // A valid entry holds at most nine digits, so this sum stays far inside std::int64_t.
  if (aEntered.Amount + aAmount > MaxEnteredAmount)
    return Refused(
        QCoreApplication::translate("TAmountField", "%1 more would pass nine digits: the amount stays as it is.")
            .arg(AmountText(aAmount)));
  return TAmountEntry{true, aEntered.Amount + aAmount, QString()};
}
