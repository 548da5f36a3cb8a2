#include "AccessibilityWalk.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

namespace {

QString Describe(const QWidget* aWidget) {
  return QString::fromLatin1(aWidget->metaObject()->className()) +
         (aWidget->objectName().isEmpty() ? QString() : QLatin1Char(' ') + aWidget->objectName());
}

// A part another control speaks for.
bool IsPart(const QWidget* aWidget) {
  const QWidget* parent = aWidget->parentWidget();
  if (!parent) return false;
  if (qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent)) return true;
  if (auto* area = qobject_cast<const QAbstractScrollArea*>(parent); area && area->viewport() == aWidget) return true;
  // The tab bar of a tab widget: the tab widget and the tabs' own texts name it.
  if (qobject_cast<const QTabBar*>(aWidget) && qobject_cast<const QTabWidget*>(parent)) return true;
  // A list's corner button (select all): the list speaks for it.
  if (qobject_cast<const QAbstractButton*>(aWidget) && qobject_cast<const QAbstractItemView*>(parent)) return true;
  // The headers of a list: the list speaks for its columns.
  if (qobject_cast<const QHeaderView*>(aWidget)) return true;
  // The scroll buttons of a tab bar.
  if (qobject_cast<const QTabBar*>(parent)) return true;
  return false;
}

}  // namespace

QStringList UnnamedControls(QWidget* aRoot) {
  QStringList faults;
  QList<QWidget*> widgets{aRoot};
  widgets += aRoot->findChildren<QWidget*>();
  for (QWidget* widget : widgets) {
    if (IsPart(widget)) continue;
    const bool list = qobject_cast<QAbstractItemView*>(widget);
    const bool tabs = qobject_cast<QTabWidget*>(widget);
    const bool dialog = qobject_cast<QDialog*>(widget) && widget->isWindow();
    // A button is a control even where the keyboard reaches it by its shortcut only.
    const bool control = widget->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton*>(widget);
    if (!list && !tabs && !dialog && !control) continue;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible) {
      faults << Describe(widget) + QStringLiteral(": not accessible");
      continue;
    }
    const QString name = accessible->text(QAccessible::Name);
    if (name.trimmed().isEmpty()) faults << Describe(widget) + QStringLiteral(": no name");
    if ((list || tabs || dialog) && accessible->text(QAccessible::Description).trimmed().isEmpty())
      faults << Describe(widget) + QStringLiteral(": no description");
    if (auto* tabWidget = qobject_cast<QTabWidget*>(widget))
      for (int i = 0; i < tabWidget->count(); ++i)
        if (tabWidget->tabText(i).isEmpty()) faults << Describe(widget) + QStringLiteral(": a tab without a name");
  }
  return faults;
}
