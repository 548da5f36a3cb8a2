/*
 * Saves and restores a window's geometry, main-window state, list header layouts and splitter
 * sizes in a per-user INI file, grouped under the window's key. The object is a child of the
 * window and filters its events: a non-spontaneous hide triggers Save, while Restore must be
 * called by whoever creates the window. Lists and splitters are matched between save and restore
 * by object name, else accessible name, and unnamed ones are skipped.
 */
#include "WindowMemory.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QMainWindow>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>
#include <QWidget>
#include <memory>

namespace {

// A fresh QSettings for each save or restore, which writes its changes when destroyed at the end
// of the call.
std::unique_ptr<QSettings> NewSettings() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("shop-console"),
                                     QStringLiteral("windows"));
}

// A child's name under the window's key: its object name, else its accessible name.
QString PartName(const QWidget* aWidget) {
  return aWidget->objectName().isEmpty() ? aWidget->accessibleName() : aWidget->objectName();
}

// Visits each named table or tree view with the key "list/<name>" and its header; header views are
// item views themselves and are skipped.
template <class TVisit>
void ForEachPart(QWidget* aWindow, TVisit aVisit) {
  for (QAbstractItemView* view : aWindow->findChildren<QAbstractItemView*>()) {
    if (qobject_cast<QHeaderView*>(view)) continue;
    const QString name = PartName(view);
    if (name.isEmpty()) continue;
    if (auto* table = qobject_cast<QTableView*>(view))
      aVisit(QStringLiteral("list/") + name, table->horizontalHeader());
    if (auto* tree = qobject_cast<QTreeView*>(view)) aVisit(QStringLiteral("list/") + name, tree->header());
  }
}

}  // namespace

// Parented to the window, so it is deleted with it.
TWindowMemory::TWindowMemory(QWidget* aWindow, const QString& aKey) : QObject(aWindow), FWindow(aWindow), FKey(aKey) {
  aWindow->installEventFilter(this);
}

bool TWindowMemory::Enabled() { return qEnvironmentVariable("SHOP_WINDOW_MEMORY") != QLatin1String("off"); }

bool TWindowMemory::Restore() {
  if (!Enabled()) return false;
  const std::unique_ptr<QSettings> settings = NewSettings();
  settings->beginGroup(FKey);
  const QByteArray geometry = settings->value(QStringLiteral("geometry")).toByteArray();
  // Geometry marks that anything was saved: without it nothing else is restored, even if list or
  // splitter entries exist.
  if (geometry.isEmpty()) return false;
  FWindow->restoreGeometry(geometry);
  if (auto* main = qobject_cast<QMainWindow*>(FWindow))
    main->restoreState(settings->value(QStringLiteral("state")).toByteArray());
  ForEachPart(FWindow, [&](const QString& aName, QHeaderView* aHeader) {
    const QByteArray state = settings->value(aName).toByteArray();
    if (!state.isEmpty()) aHeader->restoreState(state);
  });
  for (QSplitter* splitter : FWindow->findChildren<QSplitter*>()) {
    const QString name = PartName(splitter);
    const QByteArray state = settings->value(QStringLiteral("splitter/") + name).toByteArray();
    // A splitter without a name is left alone, even though a key built from the empty name was
    // read.
    if (!name.isEmpty() && !state.isEmpty()) splitter->restoreState(state);
  }
  return true;
}

void TWindowMemory::Save() const {
  if (!Enabled()) return;
  const std::unique_ptr<QSettings> settings = NewSettings();
  settings->beginGroup(FKey);
  settings->setValue(QStringLiteral("geometry"), FWindow->saveGeometry());
  if (auto* main = qobject_cast<QMainWindow*>(FWindow)) settings->setValue(QStringLiteral("state"), main->saveState());
  ForEachPart(FWindow,
              [&](const QString& aName, QHeaderView* aHeader) { settings->setValue(aName, aHeader->saveState()); });
  for (QSplitter* splitter : FWindow->findChildren<QSplitter*>()) {
    const QString name = PartName(splitter);
    if (!name.isEmpty()) settings->setValue(QStringLiteral("splitter/") + name, splitter->saveState());
  }
}

bool TWindowMemory::eventFilter(QObject* aWatched, QEvent* aEvent) {
  // Only a hide requested by the application saves, not one the window system sends on its own.
  // Returning false lets the hide still reach the window.
  if (aWatched == FWindow && aEvent->type() == QEvent::Hide && !aEvent->spontaneous()) Save();
  return false;
}
