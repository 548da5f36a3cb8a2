#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include "Bytes.h"

class QAbstractItemModel;

// Copying and exporting the manager console's lists. Each list model answers ExportRole with a
// cell's value as data, not as shown: a number as a number, a date-time as a QDateTime, text as
// text, and an empty QString for a cell that holds nothing. A model that does not answer it
// gives its shown text.
constexpr int ExportRole = Qt::UserRole + 64;

// A date-time cell's export value: the QDateTime (local time), or an empty text for the zero time.
QVariant ExportDateTime(TDateTime aValue);

// One field as exported: numbers unformatted (a dot as the decimal separator, no thousands
// separators, as many digits as the value needs), date-times in ISO 8601 (yyyy-MM-ddTHH:mm:ss,
// with milliseconds only when there are some), text as it is. The lists below neutralise text cells
// (NeutralisedText) before they use this.
QString ExportField(const QVariant& aValue);

// A text cell as exported: a text a spreadsheet would take for a formula (starting with = + - @,
// a tab or a carriage return) is led by an apostrophe, which keeps it text. Numbers are never
// texts here: a negative amount stays a number.
QString NeutralisedText(const QString& aText);

// The header and aRows of aModel, aColumns only (in that order), as tab-separated lines ending in
// "\n"; a tab or line break inside a field becomes a space.
QString TabSeparatedText(const QAbstractItemModel& aModel, const QList<int>& aColumns, const QList<int>& aRows);

// The same as RFC 4180 CSV in UTF-8: fields separated by commas, records ending in CRLF, a field
// holding a comma, a double quote or a line break enclosed in double quotes (its quotes doubled).
QByteArray CsvBytes(const QAbstractItemModel& aModel, const QList<int>& aColumns, const QList<int>& aRows);
