/*
 * Shows a warning box and, when asked, a file chooser; a chosen path goes to standard output for
 * the process that started it.
 */
#include "LauncherMessage.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

int ShowLauncherMessage(const QString& aText, bool aOfferSettings) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Shop console"), aText);
  QPushButton* choose = nullptr;
  if (aOfferSettings) choose = box.addButton(QStringLiteral("Choose settings file…"), QMessageBox::AcceptRole);
  box.addButton(aOfferSettings ? QMessageBox::Cancel : QMessageBox::Close);
  box.exec();
  // Closing or cancelling the box, or a box without the choose button, gives 1.
  if (!choose || box.clickedButton() != choose) return 1;
  const QString file = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Settings file of the installation"),
                                                    QDir::homePath(), QStringLiteral("Settings files (*.bin)"));
  if (file.isEmpty()) return 1;
  std::printf("%s\n", file.toLocal8Bit().constData());
  // Flushed at once, before the exit code is returned.
  std::fflush(stdout);
  return 0;
}
