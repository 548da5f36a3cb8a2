/*
 * Shows a modal warning with the text. When settings are offered, the box has a choose button and
 * Cancel; otherwise it has only Close. Only a click on choose opens a file dialog, which starts in
 * the home folder and is filtered to .bin files.
 */
#include "LauncherMessage.h"

#include <QCoreApplication>

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

QString ShowLauncherMessage(const QString& aText, bool aOfferSettings) {
  QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("TLauncherMessage", "Shop console"), aText);
  QPushButton* choose = nullptr;
  if (aOfferSettings)
    choose = box.addButton(QCoreApplication::translate("TLauncherMessage", "Choose settings file…"),
                           QMessageBox::AcceptRole);
  box.addButton(aOfferSettings ? QMessageBox::Cancel : QMessageBox::Close);
  box.exec();
  // Closing the box with Escape or the title bar also leaves choose unclicked, which gives an
  // empty text.
  if (!choose || box.clickedButton() != choose) return {};
  return QFileDialog::getOpenFileName(
      nullptr, QCoreApplication::translate("TLauncherMessage", "Settings file of the installation"), QDir::homePath(),
      QCoreApplication::translate("TLauncherMessage", "Settings files (*.bin)"));
}
