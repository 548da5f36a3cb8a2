/*
 * Tests the console's language: which catalogue code a user's choice and a system locale lead to,
 * how the choice is kept in the user's settings, and installing and removing the console's and
 * Qt's translations in the running application. The fixture points XDG_CONFIG_HOME at a temporary
 * folder, where Qt places the user's settings file on Linux, and uninstalls any language after
 * each test so later tests see the code's own texts.
 */
#include "ConsoleLanguage.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Platform.h"

namespace {

// The user's settings in a folder of the test's own; the language the test installed is removed.
class ConsoleLanguage : public ::testing::Test {
 protected:
  // The previous value is saved so TearDown can put it back.
  void SetUp() override {
    ASSERT_TRUE(FConfig.isValid());
    FSaved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", FConfig.path().toLocal8Bit());
  }
  void TearDown() override {
    InstallConsoleLanguage(QString());
    qputenv("XDG_CONFIG_HOME", FSaved);
  }
  QTemporaryDir FConfig;
  QByteArray FSaved;
};

// The region does not matter (Russian in Ukraine still gives ru); a language without a catalogue
// gives no translation, and an unknown choice falls back to the system language.
TEST_F(ConsoleLanguage, FollowsTheUsersChoiceThenTheSystemsLanguage) {
  const struct {
    const char* Chosen;
    QLocale System;
    const char* Language;
  } cases[] = {
      {"", QLocale::c(), ""},  // the C locale: the texts stay the code's
      {"", QLocale(QLocale::Russian, QLocale::Russia), "ru"},
      {"", QLocale(QLocale::Russian, QLocale::Ukraine), "ru"},
      {"", QLocale(QLocale::English, QLocale::UnitedKingdom), "en"},
      {"", QLocale(QLocale::German, QLocale::Germany), ""},  // no catalogue
      {"en", QLocale(QLocale::Russian, QLocale::Russia), "en"},
      {"ru", QLocale::c(), "ru"},
      {"de", QLocale(QLocale::English, QLocale::UnitedStates), "en"},  // an unknown choice is no choice
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Chosen + (" " + c.System.name()).toStdString());
    EXPECT_EQ(ConsoleLanguageFor(c.Chosen, c.System), c.Language);
  }
}

// A stored value that is no known language reads as no choice, and choosing nothing removes the
// key rather than storing an empty one.
TEST_F(ConsoleLanguage, TheChoiceIsKeptInTheUsersOwnSettingsFile) {
  EXPECT_EQ(ChosenConsoleLanguage(), "");
  SetChosenConsoleLanguage("ru");
  EXPECT_EQ(ChosenConsoleLanguage(), "ru");
  const QString file = UserSettings()->fileName();
  EXPECT_TRUE(file.startsWith(FConfig.path() + "/")) << file.toStdString();
  EXPECT_TRUE(QFile::exists(file));
  UserSettings()->setValue("Language", "xx");  // edited by hand: ignored
  EXPECT_EQ(ChosenConsoleLanguage(), "");
  SetChosenConsoleLanguage("");
  EXPECT_FALSE(UserSettings()->contains("Language"));
}

// Installing English replaces Russian and also translates the texts written in Russian in the
// code; a failed install leaves no language installed, so every text returns to the code's.
TEST_F(ConsoleLanguage, InstallsTheConsolesAndQtsCataloguesAndRemovesThem) {
  const auto online = [] { return QCoreApplication::translate("TConnectionStatusBar", "OnLine"); };
  const auto qtCancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
  EXPECT_EQ(online(), "OnLine");
  ASSERT_TRUE(InstallConsoleLanguage("ru"));
  EXPECT_EQ(InstalledConsoleLanguage(), "ru");
  EXPECT_EQ(online(), "Онлайн");
  EXPECT_EQ(qtCancel(), "Отмена");
  EXPECT_EQ(ApplicationErrorText("ERefused error: Unknown error"), "Неизвестная ошибка.");
  ASSERT_TRUE(InstallConsoleLanguage("en"));  // in place of Russian
  EXPECT_EQ(online(), "Online");
  EXPECT_EQ(QCoreApplication::translate("Texts", "Подождите..."), "Please wait...");
  EXPECT_EQ(qtCancel(), "Cancel");
  EXPECT_FALSE(InstallConsoleLanguage("xx"));
  EXPECT_EQ(InstalledConsoleLanguage(), "");
  EXPECT_EQ(online(), "OnLine");
  EXPECT_EQ(QCoreApplication::translate("Texts", "Подождите..."), "Подождите...");
}

// Reads the .ts sources from SHOP_TRANSLATIONS_DIR; each must hold at least one message, none
// unfinished or empty.
TEST_F(ConsoleLanguage, NoEntryOfEitherCatalogueWaitsForItsTranslation) {
  // scripts/update-translations adds a new text of the code as unfinished: until it is translated
  // it would show in the code's language among the other language's words.
  for (const char* code : {"en", "ru"}) {
    SCOPED_TRACE(code);
    QFile ts(QStringLiteral(SHOP_TRANSLATIONS_DIR "/console_%1.ts").arg(code));
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(ts.readAll());
    EXPECT_TRUE(text.contains("<message>"));
    EXPECT_FALSE(text.contains("type=\"unfinished\"")) << "an entry waits for its translation";
    EXPECT_FALSE(text.contains("<translation></translation>")) << "an entry is empty";
  }
}

}  // namespace
