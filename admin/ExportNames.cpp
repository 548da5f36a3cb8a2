/*
 * Builds the file names offered when saving, from list, node, period and login texts, each passed
 * through one step that replaces the characters file systems refuse.
 */
#include "ExportNames.h"

#include <QStringList>

QString FileNamePart(const QString& aText) {
  QString part;
  part.reserve(aText.size());
  for (const QChar c : aText) {
    const bool refused = c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("/\\:*?\"<>|").contains(c);
    part += refused ? QChar('_') : c;
  }
  part = part.trimmed();
  while (part.startsWith('.')) part.replace(0, 1, QChar('_'));
  return part;
}

QString ExportFileName(const QString& aList, const QString& aNode, const QDate& aFrom, const QDate& aTo) {
  QStringList parts{FileNamePart(aList)};
  if (const QString node = FileNamePart(aNode); !node.isEmpty()) parts << node;
  if (aFrom.isValid() && aTo.isValid()) {
    const QString format = QStringLiteral("dd.MM.yyyy");
    parts << aFrom.toString(format) + QStringLiteral(" - ") + aTo.toString(format);
  }
  return parts.join(QStringLiteral(", ")) + QStringLiteral(".csv");
}

QString SettingsFileName(const QString& aLogin) {
  const QString login = FileNamePart(aLogin);
  return login.isEmpty() ? QStringLiteral("Settings.bin")
                         : QStringLiteral("Settings ") + login + QStringLiteral(".bin");
}
