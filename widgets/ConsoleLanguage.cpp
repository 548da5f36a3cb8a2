/*
 * Picks, stores and installs the console's language. The choice lives in the user's INI file,
 * ConsoleLanguageFor turns it or the system locale into a catalogue code, and
 * InstallConsoleLanguage swaps the installed translators. The translators and their code are held
 * in one function-local static, so each install first removes the previous pair, and they stay
 * alive for as long as they are installed.
 */
#include "ConsoleLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

namespace {

const char* const cLanguageKey = "Language";

struct TInstalled {
  QString Code;
  std::unique_ptr<QTranslator> Console;
  std::unique_ptr<QTranslator> Qt;
};

// Created on first use and kept until the program ends.
TInstalled& Installed() {
  static TInstalled installed;
  return installed;
}

void Remove(std::unique_ptr<QTranslator>& aTranslator) {
  if (!aTranslator) return;
  QCoreApplication::removeTranslator(aTranslator.get());
  aTranslator.reset();
}

}  // namespace

std::unique_ptr<QSettings> UserSettings() {
  // The folder is looked up at every call (XDG_CONFIG_HOME, else ~/.config), where QSettings would
  // keep the first one it saw.
  return std::make_unique<QSettings>(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                         QStringLiteral("/shop-console/console.ini"),
                                     QSettings::IniFormat);
}

QStringList ConsoleLanguages() { return {QStringLiteral("en"), QStringLiteral("ru")}; }

QString ChosenConsoleLanguage() {
  const QString code = UserSettings()->value(cLanguageKey).toString();
  // A stored value that is not a known code reads as empty, which means following the system.
  return ConsoleLanguages().contains(code) ? code : QString();
}

void SetChosenConsoleLanguage(const QString& aCode) {
  auto settings = UserSettings();
  if (aCode.isEmpty())
    settings->remove(cLanguageKey);
  else
    settings->setValue(cLanguageKey, aCode);
  settings->sync();
}

QString ConsoleLanguageFor(const QString& aChosen, const QLocale& aSystem) {
  // For example, a chosen "ru" wins over an English system, while an empty choice on a German
  // system gives empty.
  if (ConsoleLanguages().contains(aChosen)) return aChosen;
  switch (aSystem.language()) {
    case QLocale::Russian:
      return QStringLiteral("ru");
    case QLocale::English:
      return QStringLiteral("en");
    default:
      return QString();
  }
}

bool InstallConsoleLanguage(const QString& aCode) {
  TInstalled& installed = Installed();
  // The old pair is removed and freed before loading. A failed load therefore leaves no catalogue
  // installed and Code empty.
  Remove(installed.Console);
  Remove(installed.Qt);
  installed.Code.clear();
  if (aCode.isEmpty()) return true;
  auto console = std::make_unique<QTranslator>();
  if (!console->load(QStringLiteral(":/i18n/console_") + aCode)) return false;
  QCoreApplication::installTranslator(console.get());
  installed.Console = std::move(console);
  // Qt's own texts (standard buttons, file dialogs): a missing catalogue leaves them in English.
  auto qt = std::make_unique<QTranslator>();
  // A missing Qt catalogue is not a failure: the call still returns true.
  if (qt->load(QStringLiteral("qtbase_") + aCode, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(qt.get());
    installed.Qt = std::move(qt);
  }
  // Code is set only once the console's catalogue is in place.
  installed.Code = aCode;
  return true;
}

QString InstalledConsoleLanguage() { return Installed().Code; }

void InstallStartupLanguage() {
  InstallConsoleLanguage(ConsoleLanguageFor(ChosenConsoleLanguage(), QLocale::system()));
}
