#pragma once
#include <QDate>
#include <QString>

// The file names the manager console proposes when it saves a list or a settings file, so that
// files of different lists, shops, periods and accounts never overwrite each other.

// aText as part of a file name: characters a file system or a desktop refuses (/ \ : * ? " < > |
// and control characters) become '_', spaces around are dropped, and a dot never leads.
QString FileNamePart(const QString& aText);
// "<list>, <node>, <from> - <to>.csv" (dates as dd.MM.yyyy); an empty node or an invalid period
// is left out.
QString ExportFileName(const QString& aList, const QString& aNode, const QDate& aFrom = QDate(),
                       const QDate& aTo = QDate());
// "Settings <login>.bin" ("Settings.bin" without a login).
QString SettingsFileName(const QString& aLogin);
