#pragma once
#include <QChar>
#include <QDateTime>
#include <QString>

#include "Bytes.h"

// The process-wide number format. The consoles change the separators while they run
// (a space after a balance is shown, a comma after spins are listed); every later
// number-to-text and date-time-to-text call uses the separators then in force.
// Starts from the locale's separators. Used on the UI thread only.
struct TFormatSettings {
  QChar DecimalSeparator;
  QChar ThousandSeparator;
};
TFormatSettings& FormatSettings();

// General form: up to 15 significant digits, no digit grouping, trailing zeros dropped;
// scientific ("1.5E20", "1E-7") when the exponent is 15 or more or the value is below 0.00001.
QString FloatToStr(double aValue);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };
// ffFixed: aDigits decimals, no grouping; ffNumber: like ffFixed with thousands separators.
// Both fall back to the general form when the value has more than aPrecision integer digits.
// ffGeneral: aPrecision significant digits (aDigits unused). ffExponent: "d.dddE+XX".
QString FloatToStrF(double aValue, TFloatFormat aFormat, int aPrecision, int aDigits);

// Picture formats: '0' digit, '#' optional digit, '.' the decimal separator, ',' anywhere in
// the integer part turns on thousands grouping, 'E+'/'E-' scientific, text in quotes literal,
// up to three sections "positive;negative;zero". E.g. "#,#,0.##", "0.00", "#,##0".
QString FormatFloat(const QString& aFormat, double aValue);

// Date-time pictures: yyyy yy, m mm mmm mmmm (month; minutes right after h/hh), d dd ddd dddd,
// h hh, n nn (minutes), s ss, z zzz, am/pm, quoted text literal; '/' and ':' are written as is.
QString FormatDateTime(const QString& aFormat, TDateTime aValue);

TDateTime Now();   // local time
TDateTime Date();  // local date, 00:00:00

QDateTime DateTimeToQDateTime(TDateTime aValue);  // local time
TDateTime QDateTimeToDateTime(const QDateTime& aValue);
