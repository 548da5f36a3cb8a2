#pragma once
#include <QObject>
#include <QString>

class QWidget;

// Where a console window was and how its lists were laid out, remembered per desktop user in the
// user's own configuration folder (QSettings, user scope: ~/.config/shop-console/windows.ini on
// Linux), never in the installation's settings file. Under aKey: the window's geometry and
// state, and the header layout (column widths, order, sort) and splitter sizes of every list and
// splitter that has an object name or an accessible name. Saved whenever the window hides (closing
// hides the consoles), restored by Restore.
class TWindowMemory : public QObject {
 public:
  TWindowMemory(QWidget* aWindow, const QString& aKey);

  // Puts the window and its lists back as they were saved; false when nothing was saved (the
  // window then places itself as it would without a memory).
  bool Restore();
  void Save() const;

  // Off while the environment variable SHOP_WINDOW_MEMORY is "off" (the widget tests: a window
  // must not open where the previous test left it).
  static bool Enabled();

  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  QWidget* FWindow;
  QString FKey;
};
