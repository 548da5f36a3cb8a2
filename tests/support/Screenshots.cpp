/*
 * With SHOP_SCREENSHOT_DIR set, saves a window, or a message box rebuilt from a recorded one, as a
 * file there.
 */
#include "Screenshots.h"

#include <QDir>
#include <QMessageBox>
#include <QWidget>

namespace {
QString ScreenshotDir() { return qEnvironmentVariable("SHOP_SCREENSHOT_DIR"); }

}  // namespace

void SaveScreenshot(QWidget* aWindow, const QString& aFileName) {
  if (ScreenshotDir().isEmpty()) return;
  // Pending events are handled before the grab, so the picture holds what they drew.
  ProcessMessages();
  aWindow->grab().save(QDir(ScreenshotDir()).filePath(aFileName));
}

void SaveBoxScreenshot(const TRecordedBox& aBox, const QString& aFileName) {
  if (ScreenshotDir().isEmpty()) return;
  QMessageBox box(QtMessageBoxIcon(aBox.Icon), aBox.Caption, aBox.Text, QMessageBox::Ok);
  box.show();
  SaveScreenshot(&box, aFileName);
}
