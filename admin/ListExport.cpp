/*
 * Turns rows of an item model into clipboard text or CSV bytes. Record builds one row's fields,
 * preferring a cell's ExportRole value and falling back on its shown text. Lines takes the header
 * record (row -1) first, then each requested row, through a line function for the format.
 * TabSeparatedText flattens tabs and line breaks to spaces, and CsvBytes quotes the fields that
 * need it.
 */
#include "ListExport.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <functional>

#include "NumberFormat.h"

QVariant ExportDateTime(TDateTime aValue) {
  // A zero TDateTime is a time that was never set: it exports as an empty field.
  if (aValue == 0) return QString();
  return DateTimeToQDateTime(aValue);
}

QString ExportField(const QVariant& aValue) {
  switch (aValue.typeId()) {
    case QMetaType::UnknownType:
      return QString();
    case QMetaType::Double:
    case QMetaType::Float:
      // The C locale's shortest exact form: "1234.5", never "1,234.5" or "1.2345e+03".
      return QString::number(aValue.toDouble(), 'f', QLocale::FloatingPointShortest);
    case QMetaType::QDateTime: {
      const QDateTime time = aValue.toDateTime();
      // Milliseconds appear only when there are some: 12:00:00.250 gives "…T12:00:00.250", and
      // 12:00:00.000 gives "…T12:00:00".
      return time.toString(time.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                              : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    default:
      return aValue.toString();
  }
}

QString NeutralisedText(const QString& aText) {
  static const QString cFormulaStarts = QStringLiteral("=+-@\t\r");
  // For example, "=SUM(A1)" becomes "'=SUM(A1)" and "-abc" becomes "'-abc"; an empty text stays
  // empty.
  if (!aText.isEmpty() && cFormulaStarts.contains(aText.front())) return QLatin1Char('\'') + aText;
  return aText;
}

namespace {

// A sign, digits and the separators a number is shown with, and nothing else.
bool ShownNumber(const QString& aText) {
  // "-1 234,50" matches and is written as shown; "-abc" and "12 kg" do not match and go through
  // NeutralisedText.
  static const QRegularExpression cNumber(QStringLiteral("^[-+]?[0-9][0-9 \\x{00A0}.,']*$"));
  return cNumber.match(aText).hasMatch();
}

QStringList Record(const QAbstractItemModel& aModel, const QList<int>& aColumns, int aRow) {
  QStringList fields;
  for (int column : aColumns) {
    // Row -1 stands for the header: each field is the column's caption.
    if (aRow < 0) {
      fields << aModel.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
      continue;
    }
    const QModelIndex index = aModel.index(aRow, column);
    const QVariant value = aModel.data(index, ExportRole);
    if (!value.isValid()) {
      // The shown text: a number shown stays a number, anything else is text.
      const QString shown = aModel.data(index, Qt::DisplayRole).toString();
      fields << (ShownNumber(shown) ? shown : NeutralisedText(shown));
    } else if (value.typeId() == QMetaType::QString) {
      fields << NeutralisedText(value.toString());
    } else {
      fields << ExportField(value);
    }
  }
  return fields;
}

// The header record (row -1), then aRows, each turned into one line by aLine.
template <class TResult>
TResult Lines(const QAbstractItemModel& aModel, const QList<int>& aColumns, const QList<int>& aRows,
              const std::function<TResult(const QStringList&)>& aLine) {
  TResult result = aLine(Record(aModel, aColumns, -1));
  // The rows are taken in the order aRows lists them.
  for (int row : aRows) result += aLine(Record(aModel, aColumns, row));
  return result;
}

}  // namespace

QString TabSeparatedText(const QAbstractItemModel& aModel, const QList<int>& aColumns, const QList<int>& aRows) {
  return Lines<QString>(aModel, aColumns, aRows, [](const QStringList& aFields) {
    QStringList fields;
    for (QString field : aFields) {
      // CRLF is replaced first, so a Windows line break becomes one space rather than two.
      field.replace(QLatin1String("\r\n"), QLatin1String(" "));
      for (QChar c : {QChar('\t'), QChar('\r'), QChar('\n')}) field.replace(c, QLatin1Char(' '));
      fields << field;
    }
    return fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
  });
}

QByteArray CsvBytes(const QAbstractItemModel& aModel, const QList<int>& aColumns, const QList<int>& aRows) {
  return Lines<QByteArray>(aModel, aColumns, aRows, [](const QStringList& aFields) {
    QByteArray line;
    for (qsizetype i = 0; i < aFields.size(); ++i) {
      if (i) line += ',';
      QByteArray field = aFields[i].toUtf8();
      // For example, the field a"b becomes "a""b", and a,b becomes "a,b"; a field without these
      // characters is written bare.
      if (field.contains(',') || field.contains('"') || field.contains('\r') || field.contains('\n'))
        field = '"' + field.replace("\"", "\"\"") + '"';
      line += field;
    }
    return line + "\r\n";
  });
}
