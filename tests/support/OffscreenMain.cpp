// GoogleTest main for widget tests: one QApplication for the whole run, on the offscreen platform
// unless QT_QPA_PLATFORM names another (xcb under Xvfb for screenshots).
#include <gtest/gtest.h>
#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The user's own settings of a run stay in a folder of its own, never in the tester's home; and
  // windows do not remember their places from one test to the next unless a test asks for it.
  QTemporaryDir userSettings;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userSettings.path());
  qputenv("SHOP_WINDOW_MEMORY", "off");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
