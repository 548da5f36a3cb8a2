/*
 * An empty byte array returns before any file is opened, so an existing file is left alone.
 */
#include "SettingsFileSave.h"

#include <QFile>
#include <QSaveFile>

#include "Exception.h"
#include "NumberFormat.h"

void WriteSettingsFile(const TBytes& aBytes, const QString& aFileName, TDateTime aLocalTime) {
  if (aBytes.empty())
    return;
  QSaveFile file(aFileName);
  if (!file.open(QIODevice::WriteOnly))
    throw Exception(QString("Cannot create file \"%1\". %2").arg(aFileName, file.errorString()).toStdString());
  const auto size = qint64(aBytes.size());
  // A short write and a failed commit both raise the same error; without a commit, QSaveFile
  // discards its temporary file when it is destroyed.
  if (file.write(reinterpret_cast<const char*>(aBytes.data()), size) != size || !file.commit())
    throw Exception(QString("Cannot write file \"%1\". %2").arg(aFileName, file.errorString()).toStdString());

  // The time is set only after the commit, on the renamed file, through a second handle;
  // setFileTime needs the file open.
  QFile written(aFileName);
  if (!written.open(QIODevice::ReadWrite) ||
      !written.setFileTime(DateTimeToQDateTime(aLocalTime), QFileDevice::FileModificationTime))
    throw Exception(QString("Cannot set the time of file \"%1\". %2").arg(aFileName, written.errorString()).toStdString());
}
