/*
 * Builds a menu of checkable, mutually exclusive language actions, each storing its code, with the
 * empty code meaning the system language. Triggering an action saves the choice, installs the
 * catalogue resolved against the system locale, then calls aChanged if one was given.
 */
#include "LanguageMenu.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QLocale>
#include <QMenu>

#include "ConsoleLanguage.h"

QMenu* NewLanguageMenu(QWidget* aParent, std::function<void()> aChanged) {
  auto* menu = new QMenu(QCoreApplication::translate("TLanguageMenu", "Language"), aParent);
  menu->setObjectName(QStringLiteral("pmLanguage"));
  auto* group = new QActionGroup(menu);
  const QString chosen = ChosenConsoleLanguage();
  // Captures by reference, which holds only while this function runs.
  const auto add = [&](const QString& aText, const QString& aCode) {
    QAction* action = menu->addAction(aText);
    action->setCheckable(true);
    action->setChecked(aCode == chosen);
    action->setData(aCode);
    group->addAction(action);
    // aCode and aChanged are copied because the slot outlives this function; with menu as context,
    // the connection ends when the menu is destroyed.
    QObject::connect(action, &QAction::triggered, menu, [aCode, aChanged] {
      SetChosenConsoleLanguage(aCode);
      InstallConsoleLanguage(ConsoleLanguageFor(aCode, QLocale::system()));
      if (aChanged) aChanged();
    });
  };
  add(QCoreApplication::translate("TLanguageMenu", "System language"), QString());
  // Each language in its own words, whatever the language shown.
  add(QStringLiteral("English"), QStringLiteral("en"));
  add(QStringLiteral("Русский"), QStringLiteral("ru"));
  return menu;
}
