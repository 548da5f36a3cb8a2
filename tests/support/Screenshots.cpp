#include "Screenshots.h"

#include <QDir>
#include <QMessageBox>
#include <QWidget>

namespace {
QString ScreenshotDir() { return qEnvironmentVariable("SHOP_SCREENSHOT_DIR"); }

QMessageBox::Icon BoxIcon(TMsgIcon aIcon) {
  switch (aIcon) {
    case miInformation:
      return QMessageBox::Information;
    case miWarning:
      return QMessageBox::Warning;
    case miError:
      return QMessageBox::Critical;
    case miQuestion:
      return QMessageBox::Question;
    case miNone:
      break;
  }
  return QMessageBox::NoIcon;
}
}  // namespace

void SaveScreenshot(QWidget* aWindow, const QString& aFileName) {
  if (ScreenshotDir().isEmpty()) return;
  ProcessMessages();
  aWindow->grab().save(QDir(ScreenshotDir()).filePath(aFileName));
}

void SaveBoxScreenshot(const TRecordedBox& aBox, const QString& aFileName) {
  if (ScreenshotDir().isEmpty()) return;
  QMessageBox box(BoxIcon(aBox.Icon), aBox.Caption, aBox.Text, QMessageBox::Ok);
  box.show();
  SaveScreenshot(&box, aFileName);
}
