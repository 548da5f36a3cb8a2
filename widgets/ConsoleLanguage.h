#pragma once
#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

// The language of the console's texts. The texts in the code are the console's own (English with
// a few Russian ones); a catalogue (translations/console_<code>.ts, built into the program)
// replaces every one of them with the words of one language, and Qt's own catalogue (qtbase_<code>)
// does the same for the standard buttons and dialogs. Numbers and dates keep their formats.

// The user's own settings of the console (window places, the language, ...): an INI file in the
// user's configuration folder (~/.config/shop-console/console.ini), never the installation's
// settings file.
std::unique_ptr<QSettings> UserSettings();

// The languages with a catalogue ("en", "ru").
QStringList ConsoleLanguages();
// The language the user chose in the user settings; empty: follow the system.
QString ChosenConsoleLanguage();
// Stores aCode ("en", "ru"; empty: follow the system) in the user settings.
void SetChosenConsoleLanguage(const QString& aCode);
// The catalogue for aChosen when it names one, otherwise the one matching aSystem's language;
// empty when none matches (the C locale, any other language): the texts stay the code's.
QString ConsoleLanguageFor(const QString& aChosen, const QLocale& aSystem);
// Installs the catalogues of aCode (the console's and Qt's) in place of those installed before;
// an empty code removes them. False when the console's catalogue of aCode cannot be loaded.
bool InstallConsoleLanguage(const QString& aCode);
// The language installed last (empty: none).
QString InstalledConsoleLanguage();
// At start-up: installs the language the user chose, or the system's.
void InstallStartupLanguage();
