/*
 * Formats doubles and TDateTime values as text with the current locale's decimal and thousands
 * separators. Numbers are first printed as long decimal digit strings through printf, then rounded
 * half away from zero by RoundDigits, so rounding works on written digits rather than on the
 * binary value. FloatToStrF and FormatFloat build on GeneralForm and FixedDigits. TDateTime counts
 * days from 30 December 1899, with the time of day as its fraction. DecodeDateTime and
 * QDateTimeToDateTime convert between it and Qt's local date and time, and FormatDateTime expands
 * the letter runs of a picture string.
 */
#include "NumberFormat.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <cmath>
#include <cstdio>
#include <string>

TFormatSettings& FormatSettings() {
  // The separators are read once, from the default QLocale, at first use; an empty separator falls
  // back to '.' or ','. The result is returned by reference, so a change to it applies to every
  // later call.
  static TFormatSettings settings = [] {
    QLocale locale;
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    return TFormatSettings{decimal.isEmpty() ? QChar('.') : decimal.at(0), group.isEmpty() ? QChar(',') : group.at(0)};
  }();
  return settings;
}

namespace {

// Rounds a run of decimal digits to its first aKeep digits, halves away from zero (as money is
// rounded), returning true when the carry adds a leading digit.
bool RoundDigits(std::string& aDigits, size_t aKeep) {
  // A run that is too short is padded with zeros: "12" kept to 4 gives "1200". As a carry example,
  // "9996" kept to 3 turns "999" into "000" and then inserts '1', giving "1000" and returning
  // true.
  if (aDigits.size() <= aKeep) {
    aDigits.resize(aKeep, '0');
    return false;
  }
  const bool up = aDigits[aKeep] >= '5';
  aDigits.resize(aKeep);
  if (!up) return false;
  // The index counts down from aKeep-1 to 0; the post-decrement test stops before the unsigned
  // index wraps.
  for (size_t i = aKeep; i-- > 0;) {
    if (aDigits[i] != '9') {
      ++aDigits[i];
      return false;
    }
    aDigits[i] = '0';
  }
  aDigits.insert(aDigits.begin(), '1');
  return true;
}

// The decimal digits of |aValue| rounded to aSignificant digits: aDigits holds them without
// trailing zeros (at least "0"), aExponent the power of ten of the first digit.
void SignificantDigits(double aValue, int aSignificant, std::string& aDigits, int& aExponent) {
  char buf[128];
  // 60 decimals show the binary value exactly enough to round it as written.
  std::snprintf(buf, sizeof buf, "%.60e", std::fabs(aValue));
  std::string text(buf);
  const size_t e = text.find('e');
  aExponent = std::stoi(text.substr(e + 1));
  aDigits.clear();
  for (size_t i = 0; i < e; ++i)
    if (text[i] >= '0' && text[i] <= '9') aDigits += text[i];
  // A carry adds a leading digit, so the exponent rises and the surplus last digit is dropped. For
  // example, 9.96 to 2 digits gives "100", which becomes exponent 1 with digits "10" and is then
  // trimmed to "1".
  if (RoundDigits(aDigits, size_t(aSignificant))) {
    ++aExponent;
    aDigits.pop_back();
  }
  while (aDigits.size() > 1 && aDigits.back() == '0') aDigits.pop_back();
}

QString NonFinite(double aValue) {
  if (std::isnan(aValue)) return QStringLiteral("NAN");
  return aValue < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString GeneralForm(double aValue, int aPrecision) {
  if (!std::isfinite(aValue)) return NonFinite(aValue);
  // Precision is held to 1..17 significant digits.
  if (aPrecision < 1) aPrecision = 1;
  if (aPrecision > 17) aPrecision = 17;
  if (aValue == 0) return QStringLiteral("0");
  std::string digits;
  int exponent = 0;
  SignificantDigits(aValue, aPrecision, digits, exponent);
  const QChar decimal = FormatSettings().DecimalSeparator;
  QString out;
  if (aValue < 0) out += '-';
  // Scientific form is used when the integer part needs more digits than the precision allows, or
  // when the magnitude is below 1e-5. For example, 123456 at precision 3 has exponent 5, and 6 >
  // 3, so it gives "1.23E5".
  const bool scientific = exponent + 1 > aPrecision || std::fabs(aValue) < 0.00001;
  if (scientific) {
    out += QChar(digits[0]);
    if (digits.size() > 1) {
      out += decimal;
      out += QString::fromLatin1(digits.substr(1).c_str());
    }
    out += 'E';
    out += QString::number(exponent);
    return out;
  }
  // Magnitudes below 1 get exponent-1 zeros after the point: 0.0123 has exponent -2 and gives
  // "0.0" followed by "123".
  if (exponent < 0) {
    out += '0';
    out += decimal;
    out += QString(-exponent - 1, '0');
    out += QString::fromLatin1(digits.c_str());
    return out;
  }
  const int intDigits = exponent + 1;
  // Integer positions beyond the trimmed digits are filled with zeros: 1200 has digits "12" and
  // exponent 3, which prints "1200".
  for (int i = 0; i < intDigits; ++i) out += i < int(digits.size()) ? QChar(digits[i]) : QChar('0');
  if (int(digits.size()) > intDigits) {
    out += decimal;
    out += QString::fromLatin1(digits.substr(intDigits).c_str());
  }
  return out;
}

QString Grouped(const QString& aIntegerDigits) {
  const QChar group = FormatSettings().ThousandSeparator;
  QString out;
  const int n = aIntegerDigits.size();
  for (int i = 0; i < n; ++i) {
    // A separator goes before each position whose remaining digit count is a multiple of three:
    // "1234567" gives "1,234,567".
    if (i > 0 && (n - i) % 3 == 0) out += group;
    out += aIntegerDigits[i];
  }
  return out;
}

// |aValue| with exactly aDecimals decimals (halves away from zero): integer and fraction digits.
void FixedDigits(double aValue, int aDecimals, QString& aInteger, QString& aFraction) {
  // 420 characters hold the up to 309 integer digits of any finite double, plus the point and 80
  // decimals.
  std::string buf(420, '\0');
  const int n = std::snprintf(buf.data(), buf.size(), "%.80f", std::fabs(aValue));
  buf.resize(n > 0 ? size_t(n) : 0);
  const size_t dot = buf.find('.');
  std::string integer = buf.substr(0, dot);
  std::string digits = integer + buf.substr(dot + 1);
  // Integer and fraction digits are rounded as one run. A carry out of the top lengthens the
  // integer part: 9.996 at 2 decimals gives digits "1000", split as "10" and "00".
  if (RoundDigits(digits, integer.size() + size_t(aDecimals))) integer += '0';
  aInteger = QString::fromLatin1(digits.substr(0, integer.size()).c_str());
  aFraction = QString::fromLatin1(digits.substr(integer.size()).c_str());
  while (aInteger.size() > 1 && aInteger.startsWith('0')) aInteger.remove(0, 1);
}

bool AllZero(const QString& aDigits) {
  for (QChar c : aDigits)
    if (c != '0') return false;
  return true;
}

}  // namespace

QString FloatToStr(double aValue) { return GeneralForm(aValue, 15); }

QString FloatToStrF(double aValue, TFloatFormat aFormat, int aPrecision, int aDigits) {
  if (!std::isfinite(aValue)) return NonFinite(aValue);
  if (aPrecision < 1) aPrecision = 1;
  // The bounds here are wider than GeneralForm's, which clamps ffGeneral to 17 again.
  if (aPrecision > 18) aPrecision = 18;
  if (aDigits < 0) aDigits = 0;
  if (aDigits > 18) aDigits = 18;
  switch (aFormat) {
    case ffGeneral:
      return GeneralForm(aValue, aPrecision);
    case ffExponent: {
      std::string digits;
      int exponent = 0;
      SignificantDigits(aValue, aPrecision, digits, exponent);
      if (aValue == 0) exponent = 0;
      // The mantissa is padded back to exactly aPrecision digits, and the exponent is always
      // signed with at least max(aDigits, 1) digits. For example, 1234.5 at precision 3 with 2
      // digits gives "1.23E+03".
      digits.resize(size_t(aPrecision), '0');
      QString out = aValue < 0 ? QStringLiteral("-") : QString();
      out += QChar(digits[0]);
      if (aPrecision > 1) {
        out += FormatSettings().DecimalSeparator;
        out += QString::fromLatin1(digits.substr(1).c_str());
      }
      out += 'E';
      out += exponent < 0 ? '-' : '+';
      out += QStringLiteral("%1").arg(std::abs(exponent), std::max(aDigits, 1), 10, QChar('0'));
      return out;
    }
    case ffFixed:
    case ffNumber: {
      if (aValue != 0) {
        std::string digits;
        int exponent = 0;
        SignificantDigits(aValue, aPrecision, digits, exponent);
        // Values with more integer digits than the precision fall back to the general form: 123456
        // at precision 3 gives "1.23E5" even in fixed format.
        if (exponent + 1 > aPrecision) return GeneralForm(aValue, aPrecision);
        // Round to the precision first, as the digits beyond it are not significant.
        aValue = std::stod((aValue < 0 ? "-0." : "0.") + digits + "e" + std::to_string(exponent + 1));
      }
      QString integer, fraction;
      FixedDigits(aValue, aDigits, integer, fraction);
      QString out;
      // A value that rounds to all zeros loses its minus sign: -0.001 with 2 decimals gives
      // "0.00".
      if (aValue < 0 && !(AllZero(integer) && AllZero(fraction))) out += '-';
      out += aFormat == ffNumber ? Grouped(integer) : integer;
      if (aDigits > 0) {
        out += FormatSettings().DecimalSeparator;
        out += fraction;
      }
      return out;
    }
  }
  return GeneralForm(aValue, aPrecision);
}

namespace {

struct TPicture {
  QString Prefix, Suffix;
  int IntZeros = 0;   // '0' before the decimal point: minimum integer digits
  int IntPlaces = 0;  // '0' and '#' before the decimal point
  int DecZeros = 0;   // '0' after the point: minimum decimals
  int DecPlaces = 0;  // '0' and '#' after the point: maximum decimals
  bool Grouping = false;
  bool Scientific = false;
  bool ExpPlusSign = false;  // "E+": sign always; "E-": only for negative exponents
  int ExpDigits = 0;
};

// Literal text before the first placeholder becomes Prefix. Literal text after a placeholder is
// kept in pendingLiteral, and the next placeholder, point or exponent marker clears it. So only
// the literals after the last of these survive, as Suffix.
TPicture ParsePicture(const QString& aSection) {
  TPicture p;
  bool seenPlaceholder = false, afterPoint = false, afterExponent = false;
  QString pendingLiteral;
  for (int i = 0; i < aSection.size(); ++i) {
    const QChar c = aSection[i];
    if (c == '\'' || c == '"') {
      const int end = aSection.indexOf(c, i + 1);
      // A quoted run is copied without its quotes; an unclosed quote takes the rest of the
      // section.
      const QString text = aSection.mid(i + 1, (end < 0 ? aSection.size() : end) - i - 1);
      (seenPlaceholder ? pendingLiteral : p.Prefix) += text;
      i = end < 0 ? aSection.size() : end;
      continue;
    }
    if (afterExponent) {
      // Zeros directly after "E+" or "E-" count as exponent digits. The first other character ends
      // the exponent and is then handled as usual.
      if (c == '0') {
        ++p.ExpDigits;
        continue;
      }
      afterExponent = false;
    }
    if ((c == 'E' || c == 'e') && seenPlaceholder && i + 1 < aSection.size() &&
        (aSection[i + 1] == '+' || aSection[i + 1] == '-')) {
      p.Scientific = true;
      p.ExpPlusSign = aSection[i + 1] == '+';
      afterExponent = true;
      pendingLiteral.clear();
      ++i;
      continue;
    }
    if (c == '0' || c == '#') {
      seenPlaceholder = true;
      pendingLiteral.clear();
      if (afterPoint) {
        ++p.DecPlaces;
        // DecZeros marks the position of the last '0' after the point, so in "0.#0" the '#' also
        // becomes a required decimal.
        if (c == '0') p.DecZeros = p.DecPlaces;
      } else {
        ++p.IntPlaces;
        if (c == '0') ++p.IntZeros;
      }
      continue;
    }
    // Only the first point, and only before an exponent, is a decimal point; later points are
    // literal. A comma anywhere before the point just turns grouping on.
    if (c == '.' && !afterPoint && !p.Scientific) {
      afterPoint = true;
      seenPlaceholder = true;
      pendingLiteral.clear();
      continue;
    }
    if (c == ',' && !afterPoint && !p.Scientific) {
      p.Grouping = true;
      continue;
    }
    (seenPlaceholder ? pendingLiteral : p.Prefix) += c;
  }
  p.Suffix = pendingLiteral;
  return p;
}

// Semicolons inside quotes do not split. The quote characters stay in the section so that
// ParsePicture can strip them.
QStringList SplitSections(const QString& aFormat) {
  QStringList sections;
  QString current;
  QChar quote;
  for (QChar c : aFormat) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      sections << current;
      current.clear();
      continue;
    }
    current += c;
  }
  sections << current;
  return sections;
}

}  // namespace

QString FormatFloat(const QString& aFormat, double aValue) {
  if (!std::isfinite(aValue)) return NonFinite(aValue);
  if (aFormat.isEmpty()) return FloatToStr(aValue);
  const QStringList sections = SplitSections(aFormat);
  QString section = sections[0];
  bool signInSection = false;  // a negative section writes its own sign, if any
  // Sections are positive;negative;zero, and an empty or missing section falls back to the first.
  // The negative section gets no automatic minus, only whatever literal it contains.
  if (aValue == 0 && sections.size() > 2 && !sections[2].isEmpty()) {
    section = sections[2];
  } else if (aValue < 0 && sections.size() > 1 && !sections[1].isEmpty()) {
    section = sections[1];
    signInSection = true;
  }
  const TPicture p = ParsePicture(section);
  const QChar decimal = FormatSettings().DecimalSeparator;
  QString number;
  bool negative = aValue < 0 && !signInSection;

  if (p.Scientific) {
    const int intDigits = std::max(p.IntPlaces, 1);
    int exponent = 0;
    double mantissa = std::fabs(aValue);
    if (mantissa != 0) {
      // The exponent is chosen so the mantissa has intDigits integer digits. With "0.00E+00",
      // 12345 gets exponent 4 and mantissa 1.2345, which gives "1.23E+04".
      exponent = int(std::floor(std::log10(mantissa))) - (intDigits - 1);
      mantissa /= std::pow(10.0, exponent);
    }
    QString integer, fraction;
    FixedDigits(mantissa, p.DecPlaces, integer, fraction);
    // Rounding can carry 9.996 up to "10.00"; the exponent then rises, and the value is rescaled
    // and rounded again.
    if (integer.size() > intDigits) {  // rounding carried into a new digit
      ++exponent;
      FixedDigits(std::fabs(aValue) / std::pow(10.0, exponent), p.DecPlaces, integer, fraction);
    }
    while (fraction.size() > p.DecZeros && fraction.endsWith('0')) fraction.chop(1);
    number = integer;
    if (!fraction.isEmpty()) number += decimal + fraction;
    number += 'E';
    if (exponent < 0)
      number += '-';
    else if (p.ExpPlusSign)
      number += '+';
    number += QStringLiteral("%1").arg(std::abs(exponent), p.ExpDigits, 10, QChar('0'));
    if (AllZero(integer) && AllZero(fraction)) negative = false;
  } else {
    QString integer, fraction;
    FixedDigits(aValue, p.DecPlaces, integer, fraction);
    if (AllZero(integer) && AllZero(fraction)) negative = false;
    while (fraction.size() > p.DecZeros && fraction.endsWith('0')) fraction.chop(1);
    // A lone zero integer part is dropped when the picture requires no integer digit: "#.00"
    // formats 0.5 as ".50".
    if (integer == "0" && p.IntZeros == 0) integer.clear();
    while (integer.size() < p.IntZeros) integer.prepend('0');
    number = p.Grouping ? Grouped(integer) : integer;
    if (!fraction.isEmpty()) number += decimal + fraction;
  }
  // The minus sign goes before the prefix.
  return (negative ? QStringLiteral("-") : QString()) + p.Prefix + number + p.Suffix;
}

namespace {

const QDate& Epoch() {
  static const QDate epoch(1899, 12, 30);
  return epoch;
}

constexpr qint64 kMsPerDay = 86400000;

// The fraction is taken by magnitude, so negative values count their time forward from midnight as
// well. A fraction that rounds to a full day moves one day further from zero. For example, 1.5 is
// 31 December 1899 12:00, and -1.25 is 29 December 1899 06:00.
void DecodeDateTime(TDateTime aValue, QDate& aDate, QTime& aTime) {
  double days = std::trunc(aValue);
  qint64 ms = qint64(std::llround(std::fabs(aValue - days) * double(kMsPerDay)));
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    days += aValue < 0 ? -1 : 1;
  }
  aDate = Epoch().addDays(qint64(days));
  aTime = QTime::fromMSecsSinceStartOfDay(int(ms));
}

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kLongDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

QString Padded(int aValue, int aWidth) { return QStringLiteral("%1").arg(aValue, aWidth, 10, QChar('0')); }

}  // namespace

QString FormatDateTime(const QString& aFormat, TDateTime aValue) {
  QDate date;
  QTime time;
  DecodeDateTime(aValue, date, time);
  // An "am/pm" anywhere in the format switches every hour field to the 12-hour clock.
  const bool twelveHour = aFormat.contains(QStringLiteral("am/pm"), Qt::CaseInsensitive);
  QString out;
  bool afterHour = false;
  for (int i = 0; i < aFormat.size();) {
    const QChar c = aFormat[i];
    const QChar lower = c.toLower();
    if (c == '\'' || c == '"') {
      const int end = aFormat.indexOf(c, i + 1);
      out += aFormat.mid(i + 1, (end < 0 ? aFormat.size() : end) - i - 1);
      i = end < 0 ? aFormat.size() : end + 1;
      continue;
    }
    if (twelveHour && aFormat.mid(i, 5).compare(QStringLiteral("am/pm"), Qt::CaseInsensitive) == 0) {
      out += time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
      i += 5;
      continue;
    }
    int run = 1;
    while (i + run < aFormat.size() && aFormat[i + run].toLower() == lower) ++run;
    switch (lower.unicode()) {
      case 'y':
        // "y" and "yy" give a two-digit year; three or more letters give four digits.
        out += run <= 2 ? Padded(date.year() % 100, 2) : Padded(date.year(), 4);
        afterHour = false;
        break;
      case 'm':
        // "m" or "mm" after an hour field means minutes, otherwise month. Literals do not reset
        // afterHour, so in "hh:mm" the "mm" is minutes. "mmm" and "mmmm" are month names.
        if (afterHour && run <= 2) {
          out += Padded(time.minute(), run);
        } else if (run <= 2) {
          out += Padded(date.month(), run);
        } else {
          out += QLatin1String(run == 3 ? kShortMonths[date.month() - 1] : kLongMonths[date.month() - 1]);
        }
        afterHour = false;
        break;
      case 'd':
        if (run <= 2)
          out += Padded(date.day(), run);
        else
          out += QLatin1String(run == 3 ? kShortDays[date.dayOfWeek() - 1] : kLongDays[date.dayOfWeek() - 1]);
        afterHour = false;
        break;
      case 'h': {
        int hour = time.hour();
        if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
        out += Padded(hour, std::min(run, 2));
        afterHour = true;
        break;
      }
      case 'n':
        out += Padded(time.minute(), std::min(run, 2));
        afterHour = false;
        break;
      case 's':
        out += Padded(time.second(), std::min(run, 2));
        afterHour = false;
        break;
      case 'z':
        // "z" and "zz" give milliseconds without padding; "zzz" pads them to three digits.
        out += run >= 3 ? Padded(time.msec(), 3) : QString::number(time.msec());
        afterHour = false;
        break;
      default:
        // Characters that are not field letters are copied, the whole run at once.
        out += aFormat.mid(i, run);
        break;
    }
    i += run;
  }
  return out;
}

QDateTime DateTimeToQDateTime(TDateTime aValue) {
  QDate date;
  QTime time;
  DecodeDateTime(aValue, date, time);
  return QDateTime(date, time);
}

TDateTime QDateTimeToDateTime(const QDateTime& aValue) {
  // The value is taken in local time first. Days before the epoch subtract the fraction, which
  // mirrors how DecodeDateTime splits negative values.
  const QDateTime local = aValue.toLocalTime();
  const double days = double(Epoch().daysTo(local.date()));
  const double fraction = double(local.time().msecsSinceStartOfDay()) / double(kMsPerDay);
  return days >= 0 ? days + fraction : days - fraction;
}

TDateTime Now() { return QDateTimeToDateTime(QDateTime::currentDateTime()); }

// trunc drops the time of day, rounding toward zero for dates before the epoch.
TDateTime Date() { return std::trunc(Now()); }
