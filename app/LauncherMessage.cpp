#include "LauncherMessage.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

QString ShowLauncherMessage(const QString& aText, bool aOfferSettings) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Shop console"), aText);
  QPushButton* choose = nullptr;
  if (aOfferSettings) choose = box.addButton(QStringLiteral("Choose settings file…"), QMessageBox::AcceptRole);
  box.addButton(aOfferSettings ? QMessageBox::Cancel : QMessageBox::Close);
  box.exec();
  if (!choose || box.clickedButton() != choose) return {};
  return QFileDialog::getOpenFileName(nullptr, QStringLiteral("Settings file of the installation"), QDir::homePath(),
                                      QStringLiteral("Settings files (*.bin)"));
}
