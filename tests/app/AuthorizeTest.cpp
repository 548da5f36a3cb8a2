/*
 * Drives the authorization window end to end against a scripted peer on a local port. It covers
 * reading the settings file, checking for a console update, loading the logins, signing in and
 * out, downloading updates over local HTTP, and starting Tor. The fixture writes the settings and
 * registers the peer's answers to update files, logins, login and logout. It also records message
 * boxes, debug lines and calls to terminate. Start-up runs inside the window's constructor, so its
 * boxes and peer requests are already recorded when Start returns. Subfixtures speed up the link's
 * clock, serve update files, or put a SOCKS proxy in front.
 */
#include "frmAuthorize.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "AppUtils.h"
#include "AuthorizeTestSupport.h"
#include "Commands.h"
#include "ConsoleLanguage.h"
#include "DebugOutput.h"
#include "Exception.h"
#include "FileBytes.h"
#include "ImageList.h"
#include "ModalDialogs.h"
#include "Platform.h"
#include "ScopedOverrides.h"
#include "Screenshots.h"
#include "ScriptedPeer.h"
#include "Serializer.h"
#include "ServeEvents.h"
#include "StandInConsoles.h"
#include "StartedProgramsWatch.h"
#include "TestFiles.h"
#include "TestPorts.h"
#include "TestWait.h"
#include "Tick.h"
#include "TrickleHttpServer.h"
#include "frmConnectionStatus.h"
#include "frmUpdateDownload.h"

namespace {

// The peer and the settings share this key, so the link can decipher what each side sends. The
// silent-server cases give the peer another key to make nothing readable.
const std::string cKey = "link key of the tests";
// SetUp announces this content's checksum as the current console build, so by default the update
// check finds nothing to download.
const QByteArray cExe = "the console executable, build 1";

// An installation <tmp>/Console holding the console executable and a settings file that points
// at a scripted peer; the authorization window is created with a recorded "terminate".
class Authorize : public TInstallationTest {
 protected:
  // The peer is created first because the connection settings need its port. Every answer is
  // registered before a test calls Start, since start-up asks the peer at once.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MakeInstallation("Console", &cExe));
    FPeer = std::make_unique<TScriptedPeer>(TScriptedPeerOptions{.Key = cKey});

    FSettings.Configuration = {"cashier", "temp folder"};
    FSettings.ConnectionSettings = {false, "", 0, "127.0.0.1", FPeer->Port(), cKey};
    // The user name goes out as the security token of the login-list request (see the start-up
    // test). The password bytes must survive the write-back after sign-in unchanged.
    FSettings.LoginSettings = {"demo", TBytes{9, 8, 7}};
    // The first value of each item is what Configuration.ResourceFolder remembers after a sign-in,
    // and the last value is the account type. Only type 2 opens the manager console in these
    // tests.
    FLogins.Items = {{"manager", "The Manager", 2}, {"cashier", "The Cashier", 0}};

    // The id 7 is what the BLOB request carries when an update is downloaded. The checksum of cExe
    // means "no update needed".
    SetUpdateFiles({{7, 0, "shop-console", Sha256Base64(cExe)}});
    FPeer->Answer(cmdGetLogins, [this](const TBytes&) { return TSerializer::ToBytes(FLogins); });
    // The answer reads FToken when the request arrives, so a test that clears FToken before Start
    // gets a refused sign-in.
    FPeer->Answer(cmdLogin, [this](const TBytes&) { return TSerializer::ToBytes(TConnectionSecurity{FToken}); });
    FPeer->Answer(cmdLogout, [](const TBytes&) { return TBytes(); });
    // The sink keeps the previous one for TearDown. It appends under FDebugLock because Debug()
    // copies the list under the same lock.
    FPreviousSink = SetDebugOutputSink([this](const std::string& aLine) {
      std::lock_guard<std::mutex> lock(FDebugLock);
      FDebug.push_back(aLine);
    });
  }

  void TearDown() override {
    // The window goes first, then the peer, and the previous sink comes back only after both.
    // Until then the lambda that captures this fixture stays installed while either might still
    // log.
    FWindow.reset();
    FPeer.reset();
    SetDebugOutputSink(FPreviousSink);
    TInstallationTest::TearDown();
    // Cleared on every test because AuthorizeUpdate forces the debugger answer to true and the
    // setting outlives the test.
    SetDebuggerAttachedOverride(-1);
  }

  // Replaces the peer's update-list answer. The items are captured by value, so the caller's
  // vector may go away.
  void SetUpdateFiles(std::vector<TGameFileInfo> aItems) {
    FPeer->Answer(cmdGetUpdateFiles, [aItems](const TBytes&) { return TSerializer::ToBytes(TGameFileInfos{aItems}); });
  }
  void WriteSettings(const QString& aName = "Settings.bin") {
    SaveFileBytes(TSerializer::ToBytes(FSettings), FInstall + "/" + aName);
  }
  TSettings ReadSettingsFile() { return TSerializer::FromBytes<TSettings>(LoadFileBytes(FInstall + "/Settings.bin")); }
  // Each call replaces FWindow, destroying any earlier window first. The terminate callback only
  // counts, so the test process keeps running where the program would end.
  TfrmAuthorize& Start() {
    FWindow = std::make_unique<TfrmAuthorize>(&CreateStandInConsole, [this] { ++FTerminated; });
    return *FWindow;
  }
  // Triggering the OK action runs the whole sign-in before this returns. Tests check requests,
  // consoles and the settings file right afterwards.
  void SignIn(int aIndex, const QString& aPassword) {
    FWindow->cbLogins->setCurrentIndex(aIndex);
    FWindow->ePassword->setText(aPassword);
    FWindow->AL_Ok->trigger();
  }
  static TfrmStandInConsole* Console(TConsoleWindow* aWindow) { return dynamic_cast<TfrmStandInConsole*>(aWindow); }
  std::vector<std::string> Debug() {
    std::lock_guard<std::mutex> lock(FDebugLock);
    return FDebug;
  }
  std::vector<QString> BoxTexts() const {
    std::vector<QString> texts;
    for (const TRecordedBox& box : FBoxes.Boxes()) texts.push_back(box.Text);
    return texts;
  }
  QStringList LoginEntries() const {
    QStringList entries;
    for (int i = 0; i < FWindow->cbLogins->count(); ++i) entries << FWindow->cbLogins->itemText(i);
    return entries;
  }

  std::unique_ptr<TScriptedPeer> FPeer;
  TSettings FSettings;
  TAdminLoginInfos FLogins;
  std::string FToken = "token-1";
  TMessageBoxRecorder FBoxes;
  // Count of terminate calls: 1 where the program should end, 0 where it goes on.
  int FTerminated = 0;
  std::unique_ptr<TfrmAuthorize> FWindow;
  std::mutex FDebugLock;
  std::vector<std::string> FDebug;
  TDebugOutputSink FPreviousSink;
};

// ---- settings file ----

TEST_F(Authorize, StartUpStopsBeforeConnectingWhenTheSettingsFileIsMissingDoubledOrUnreadable) {
  // The fixed text, then on a second line the file or folder concerned.
  const QString readError = "Reading settings error! Contact with your administrator.\n";
  // The fixed text ends with the installation folder and a slash, the folder in which it found the
  // files.
  const QString twoFiles = "Must be only one settings file in the app directory (*.bin)!\n" + FInstall + "/";
  const struct {
    const char* Case;
    std::function<void()> Prepare;
    TBoxKind Kind;
    QString Text;
    QString Caption;
  } cases[] = {
      {"no file", [] {}, bkMessage, readError + FInstall + "/", "Error"},
      {"two files, one valid",
       [this] {
         WriteSettings();
         WriteTextFile(FInstall + "/other.bin", "");
       },
       bkPlain, twoFiles, ApplicationTitle()},
      {"undecodable file",
       [this] {
         // The length is passed so that exactly these seven bytes are written, which must fail to
         // decode as settings.
         WriteTextFile(FInstall + "/Settings.bin", QByteArray("\xff\xff\xff\x7f"
                                                              "abc",
                                                              7));
       },
       bkMessage, readError + FInstall + "/Settings.bin", "Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // Every *.bin file is removed before each case, so files from an earlier case cannot change
    // the count of settings files.
    for (const QString& name : QDir(FInstall).entryList({"*.bin"})) QFile::remove(FInstall + "/" + name);
    FBoxes.Clear();
    FTerminated = 0;
    c.Prepare();
    Start();
    ASSERT_EQ(FBoxes.Count(), 1u);
    EXPECT_EQ(FBoxes.Last().Kind, c.Kind);
    EXPECT_EQ(FBoxes.Last().Text, c.Text);
    EXPECT_EQ(FBoxes.Last().Caption, c.Caption);
    EXPECT_EQ(FBoxes.Last().Icon, c.Kind == bkPlain ? miNone : miError);
    EXPECT_EQ(FTerminated, 1);
    EXPECT_TRUE(FWindow->Terminated());
    EXPECT_FALSE(FWindow->isVisible());
    // No request at all: start-up stops before it connects to the peer.
    EXPECT_TRUE(FPeer->Requests().empty());
    // The window goes before the next case constructs a new one.
    FWindow.reset();
  }
}

TEST_F(Authorize, ASettingsFileCutAfterTheConnectionSettingsIsAcceptedWithAnEmptyIdentity) {
  const TBytes full = TSerializer::ToBytes(FSettings);
  // Reads a three-byte little-endian count at aAt. Each serialized section starts with a four-byte
  // length, and only its low three bytes are used. For example, a configuration length of 30 gives
  // configurationEnd 34; a connection length of 40 at bytes 34 to 36 then gives connectionEnd 78.
  auto count = [&](size_t aAt) { return size_t(full[aAt]) | size_t(full[aAt + 1]) << 8 | size_t(full[aAt + 2]) << 16; };
  const size_t configurationEnd = 4 + count(0);
  const size_t connectionEnd = configurationEnd + 4 + count(configurationEnd);
  // The file ends right after the connection settings, so the login settings are absent
  // altogether.
  SaveFileBytes(TBytes(full.begin(), full.begin() + long(connectionEnd)), FInstall + "/Settings.bin");
  Start();
  EXPECT_EQ(FBoxes.Count(), 0u);
  EXPECT_EQ(FTerminated, 0);
  EXPECT_EQ(FWindow->Settings.LoginSettings.UserName, "");
  EXPECT_TRUE(FWindow->Settings.LoginSettings.Password.empty());
  const auto logins = FPeer->Requests(cmdGetLogins);
  ASSERT_EQ(logins.size(), 1u);
  // The missing user name goes out as an empty security token.
  EXPECT_EQ(TSerializer::FromBytes<TConnectionSecurity>(logins[0].Data).sSecurityToken, "");
  EXPECT_EQ(LoginEntries(), (QStringList{"The Manager", "The Cashier"}));
}

// ---- start-up, logins and sign-in ----

TEST_F(Authorize, StartUpChecksTheUpdateLoadsTheLoginsAndPreselectsTheLastRememberedOne) {
  // Two entries share the remembered login "cashier", so preselection must choose between them.
  FLogins.Items = {{"manager", "The Manager", 2}, {"cashier", "Cashier A", 0}, {"cashier", "Cashier B", 1}};
  WriteSettings();
  TfrmAuthorize& window = Start();
  EXPECT_EQ(FBoxes.Count(), 0u);
  EXPECT_EQ(FTerminated, 0);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.windowTitle(), "Authorization");
  EXPECT_EQ(window.frmConnectionStatus, nullptr);  // gone once the logins are loaded
  const auto requests = FPeer->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Cmd, cmdGetUpdateFiles);
  // The update check carries an empty token, while the login list carries the user name from the
  // settings.
  EXPECT_EQ(TSerializer::FromBytes<TConnectionSecurity>(requests[0].Data).sSecurityToken, "");
  EXPECT_EQ(requests[1].Cmd, cmdGetLogins);
  EXPECT_EQ(TSerializer::FromBytes<TConnectionSecurity>(requests[1].Data).sSecurityToken, "demo");

  EXPECT_EQ(LoginEntries(), (QStringList{"The Manager", "Cashier A", "Cashier B"}));
  EXPECT_EQ(window.cbLogins->currentIndex(), 2);  // several matches: the last one
  EXPECT_EQ(window.cbLogins->currentData(Qt::UserRole).toString(), "cashier");
  for (int i = 0; i < 3; ++i) {
    // The manager (type 2, row 0) gets image 0, and every other row gets image 1.
    const QImage expected = ImageListIcon(i == 0 ? 0 : 1).pixmap(16).toImage();
    EXPECT_EQ(window.cbLogins->itemIcon(i).pixmap(16).toImage(), expected) << i;
  }
}

TEST_F(Authorize, TheLanguageMenuKeepsTheUsersChoiceAndShowsTheWindowInIt) {
  // XDG_CONFIG_HOME points into a temporary folder so the language choice is written there. The
  // old value comes back at the end.
  QTemporaryDir config;
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  WriteSettings();
  TfrmAuthorize& window = Start();
  const QList<QAction*> choices = window.pmLanguage->actions();
  // The three choices are the system's language, English and Russian, in that order.
  ASSERT_EQ(choices.size(), 3);
  EXPECT_TRUE(choices[0]->isChecked());  // the system's language until the user chooses
  choices[2]->trigger();
  EXPECT_EQ(choices[2]->text(), "Русский");
  EXPECT_EQ(ChosenConsoleLanguage(), "ru");
  // The choice is kept in shop-console/console.ini under the configuration folder, which lets it
  // outlive the window.
  EXPECT_TRUE(QFile::exists(config.filePath("shop-console/console.ini")));
  EXPECT_EQ(window.windowTitle(), "Авторизация");
  EXPECT_EQ(window.lblLogin->text(), "Логин");
  EXPECT_EQ(window.btnCancel->text(), "Отмена");
  EXPECT_EQ(window.pmLanguage->title(), "Язык");
  EXPECT_EQ(choices[0]->text(), "Язык системы");
  choices[1]->trigger();
  EXPECT_EQ(ChosenConsoleLanguage(), "en");
  EXPECT_EQ(window.lblPassword->text(), "Password");
  // Returns to the default language so the English texts expected by later tests hold.
  InstallConsoleLanguage(QString());
  qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(Authorize, NoRememberedLoginInTheListSelectsNothingAndOkThenSendsNothing) {
  // ResourceFolder holds the remembered login. "somebody else" matches no entry, so nothing is
  // preselected.
  FSettings.Configuration.ResourceFolder = "somebody else";
  WriteSettings();
  TfrmAuthorize& window = Start();
  EXPECT_EQ(window.cbLogins->currentIndex(), -1);
  window.ePassword->setText("secret");
  // OK with no login selected, then OK with an empty password. Neither one may reach the peer.
  window.AL_Ok->trigger();
  window.cbLogins->setCurrentIndex(0);
  window.ePassword->clear();
  window.AL_Ok->trigger();
  EXPECT_TRUE(FPeer->Requests(cmdLogin).empty());
  EXPECT_EQ(window.frmAdministrator, nullptr);
  EXPECT_EQ(window.frmCashier, nullptr);
}

TEST_F(Authorize, SignInSendsTheUtf8DigestOfThePasswordOpensTheConsoleAndRemembersTheLogin) {
  WriteSettings();
  TfrmAuthorize& window = Start();
  // Index 1 is the remembered "cashier". The test signs in as the manager at index 0 instead.
  ASSERT_EQ(window.cbLogins->currentIndex(), 1);
  // The Cyrillic letters and the euro sign make the byte encoding matter: only the UTF-8 bytes
  // give the expected digest.
  const QString password = QString::fromUtf8("пароль €5");
  SignIn(0, password);

  const auto logins = FPeer->Requests(cmdLogin);
  ASSERT_EQ(logins.size(), 1u);
  const TAccount account = TSerializer::FromBytes<TAccount>(logins[0].Data);
  EXPECT_EQ(account.sLogin, "manager");
  // The password travels as the raw 32-byte SHA-256 digest of its UTF-8 bytes, never as text.
  EXPECT_EQ(account.bPassword, ToTBytes(Sha256Raw(password.toUtf8())));
  EXPECT_EQ(account.bPassword.size(), 32u);

  TfrmStandInConsole* console = Console(window.frmAdministrator);
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(console->Manager());
  EXPECT_TRUE(console->isVisible());
  EXPECT_TRUE(console->Attached());
  // The console works over the window's own client link rather than a new connection.
  EXPECT_EQ(console->ncClient(), window.ncClient.get());
  EXPECT_EQ(console->SecurityToken(), "token-1");
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(FBoxes.Count(), 0u);
  EXPECT_EQ(FTerminated, 0);

  // Only the remembered login changed in the file; the next start preselects it.
  TSettings written = ReadSettingsFile();
  // The remembered login is now the manager. Every other field checked below must be as it was
  // written.
  EXPECT_EQ(written.Configuration.ResourceFolder, "manager");
  EXPECT_EQ(written.Configuration.TempFolder, "temp folder");
  EXPECT_EQ(written.ConnectionSettings.fConEncKey, cKey);
  EXPECT_EQ(written.LoginSettings.UserName, "demo");
  EXPECT_EQ(written.LoginSettings.Password, (TBytes{9, 8, 7}));
  FWindow.reset();
  Start();
  // The new window reads the file again and preselects the manager.
  EXPECT_EQ(FWindow->cbLogins->currentIndex(), 0);
}

TEST_F(Authorize, TheAccountTypeChoosesTheConsole) {
  // Types 0, 1, 3 and 9 all open the cashier console; only type 2 opens the manager's.
  FLogins.Items = {{"m", "M", 2}, {"c0", "C0", 0}, {"c1", "C1", 1}, {"c3", "C3", 3}, {"c9", "C9", 9}};
  WriteSettings();
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    Start();
    SignIn(i, "pw");
    const bool manager = i == 0;
    TConsoleWindow* opened = manager ? FWindow->frmAdministrator : FWindow->frmCashier;
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(Console(opened)->Manager(), manager);
    EXPECT_EQ(opened->windowTitle(), manager ? "Manager console" : "Cashier console");
    // Only one of the two console pointers is set after a sign-in.
    EXPECT_EQ(manager ? FWindow->frmCashier : FWindow->frmAdministrator, nullptr);
  }
}

TEST_F(Authorize, ARefusedOrFailedSignInShowsTheErrorBoxAndEndsTheProgram) {
  WriteSettings();
  for (bool failed : {false, true}) {
    SCOPED_TRACE(failed ? "failed" : "refused");
    FBoxes.Clear();
    FTerminated = 0;
    // "failed" makes the peer's handler throw, while "refused" answers with an empty token. Both
    // must end in the same box.
    if (failed)
      FPeer->Answer(cmdLogin, [](const TBytes&) -> TBytes { throw Exception("wrong password"); });
    else
      FToken.clear();
    Start();
    SignIn(1, "pw");
    ASSERT_EQ(FBoxes.Count(), 1u);
    EXPECT_EQ(FBoxes.Last().Text, "Authorization error! Contact with your administrator.");
    EXPECT_EQ(FBoxes.Last().Caption, QString::fromUtf8("Ошибка"));
    EXPECT_EQ(FBoxes.Last().Icon, miError);
    EXPECT_EQ(FTerminated, 1);
    TfrmStandInConsole* console = Console(FWindow->frmCashier);
    ASSERT_NE(console, nullptr);
    EXPECT_FALSE(console->isVisible());
    EXPECT_FALSE(console->Attached());
    // A sign-in that did not succeed leaves the remembered login as it was.
    EXPECT_EQ(ReadSettingsFile().Configuration.ResourceFolder, "cashier");  // untouched file
    EXPECT_TRUE(FWindow->AL_Ok->isEnabled());
    const auto debug = Debug();
    // The peer's handler failed: its error text is "<class> error: <message>".
    const bool logged =
        std::find(debug.begin(), debug.end(), "Login Error: Exception error: wrong password") != debug.end();
    // Only a handler failure leaves a debug line; a refusal logs nothing of this kind.
    EXPECT_EQ(logged, failed);
  }
}

TEST_F(Authorize, ASettingsWriteFailureAfterSignInSignsOutAndLeavesTheWindowForAnotherTry) {
  WriteSettings();
  TfrmAuthorize& window = Start();
  // The settings file turns into a folder: the write-back cannot replace it.
  QFile::remove(FInstall + "/Settings.bin");
  // A folder in the file's place makes the write-back after sign-in fail.
  QDir().mkdir(FInstall + "/Settings.bin");
  SignIn(0, "pw");
  ASSERT_EQ(FBoxes.Count(), 1u);
  // The sign-in itself succeeded, so the window signs out with the token it got and hides and
  // detaches the console. It then stays open for another try instead of ending the program.
  EXPECT_EQ(FBoxes.Last().Kind, bkApplicationError);
  EXPECT_EQ(FTerminated, 0);
  TfrmStandInConsole* console = Console(window.frmAdministrator);
  ASSERT_NE(console, nullptr);
  EXPECT_FALSE(console->isVisible());
  EXPECT_FALSE(console->Attached());
  const auto logouts = FPeer->Requests(cmdLogout);
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(TSerializer::FromBytes<TConnectionSecurity>(logouts[0].Data).sSecurityToken, "token-1");
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.AL_Ok->isEnabled());
  EXPECT_TRUE(window.AL_Cancel->isEnabled());
}

TEST_F(Authorize, MinimisingAndRestoringKeepsAHalfTypedPassword) {
  WriteSettings();
  TfrmAuthorize& window = Start();
  window.ePassword->setText("half");
  window.showMinimized();
  // Lets the window handle its state change before it is restored.
  ProcessMessages();
  window.showNormal();
  ProcessMessages();
  EXPECT_EQ(window.ePassword->text(), "half");
  // Shown again by the program (after a console closes): a fresh, empty field.
  window.hide();
  // The password field is emptied by show() only after a hide(), not by minimising and restoring.
  window.show();
  EXPECT_TRUE(window.ePassword->text().isEmpty());
}

TEST_F(Authorize, ClosingTheManagerConsoleSignsOutAndBringsTheLoginWindowBack) {
  WriteSettings();
  TfrmAuthorize& window = Start();
  SignIn(0, "pw");
  TConsoleWindow* first = window.frmAdministrator;
  ASSERT_NE(first, nullptr);
  // Closing the manager console signs out and shows this window again. It neither loads the logins
  // again nor ends the program.
  first->close();
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.ePassword->text().isEmpty());
  EXPECT_EQ(LoginEntries(), (QStringList{"The Manager", "The Cashier"}));
  EXPECT_EQ(FPeer->Requests(cmdGetLogins).size(), 1u);  // not reloaded
  ASSERT_EQ(FPeer->Requests(cmdLogout).size(), 1u);
  EXPECT_EQ(FTerminated, 0);

  // A new sign-in on the same link gets a new console; the old one stays hidden.
  SignIn(0, "pw");
  // Each sign-in creates a new console object.
  EXPECT_NE(window.frmAdministrator, first);
  EXPECT_FALSE(first->isVisible());
  window.frmAdministrator->close();

  // The cashier console closes the program; through "Administrator" it selects the first login.
  window.ShowAgain(true);
  EXPECT_EQ(window.cbLogins->currentIndex(), 0);
  SignIn(1, "pw");
  window.frmCashier->close();
  // Closing a cashier console calls terminate, unlike the manager console.
  EXPECT_EQ(FTerminated, 1);
}

TEST_F(Authorize, CancelClosesTheWindowWhichEndsTheProgram) {
  WriteSettings();
  TfrmAuthorize& window = Start();
  window.AL_Cancel->trigger();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(FTerminated, 1);
}

TEST_F(Authorize, EnterInTheFocusedPasswordFieldSignsInAndEscapeEndsTheProgram) {
  WriteSettings();
  for (bool enter : {true, false}) {
    SCOPED_TRACE(enter ? "Enter" : "Esc");
    FTerminated = 0;
    const size_t loginsBefore = FPeer->Requests(cmdLogin).size();
    TfrmAuthorize& window = Start();
    window.activateWindow();
    // Keys go to the password field only once the window is active. The check below confirms the
    // field holds the focus when the window appears.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), window.ePassword);
    QTest::keyClicks(window.ePassword, "pw");
    // Return signs in and leaves a cashier console open. Escape closes the window, which ends the
    // program.
    QTest::keyClick(window.ePassword, enter ? Qt::Key_Return : Qt::Key_Escape);
    // Counted from the number before this round, since the peer keeps the requests of every round.
    EXPECT_EQ(FPeer->Requests(cmdLogin).size() - loginsBefore, enter ? 1u : 0u);
    EXPECT_EQ(window.frmCashier != nullptr, enter);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(FTerminated, enter ? 0 : 1);
  }
}

TEST_F(Authorize, DeauthorizeIgnoresAMissingLine) {
  WriteSettings();
  TfrmAuthorize& window = Start();
  // With the peer stopped the link is gone; signing out must then neither throw nor show a box.
  FPeer->Stop();
  EXPECT_NO_THROW(window.Deauthorize("token-1"));
  EXPECT_EQ(FBoxes.Count(), 0u);
}

TEST_F(Authorize, NoServerMeansConnectionErrorAndTheEnd) {
  // A local port on which connections are refused, so start-up fails before any request.
  TRefusedPort noServer;
  FSettings.ConnectionSettings.fPort = noServer.Port();
  WriteSettings();
  Start();
  ASSERT_EQ(FBoxes.Count(), 1u);
  EXPECT_EQ(FBoxes.Last().Kind, bkPlain);
  EXPECT_EQ(FBoxes.Last().Text, QStringLiteral("Error while connecting to server!\n127.0.0.1:%1").arg(noServer.Port()));
  EXPECT_EQ(FTerminated, 1);
}

TEST_F(Authorize, AFailedLoginListLeavesTheStatusWindowAndAnEmptyList) {
  // Only the login-list request fails; the update check before it succeeds.
  FPeer->Answer(cmdGetLogins, [](const TBytes&) -> TBytes { throw Exception("no such installation"); });
  WriteSettings();
  TfrmAuthorize& window = Start();
  ASSERT_EQ(FBoxes.Count(), 1u);
  EXPECT_EQ(FBoxes.Last().Kind, bkApplicationError);
  EXPECT_TRUE(FBoxes.Last().Text.contains("no such installation"));
  EXPECT_EQ(FTerminated, 0);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.cbLogins->count(), 0);
  ASSERT_NE(window.frmConnectionStatus, nullptr);
  // The status text is the one set when the link connected, not one for the failure.
  EXPECT_EQ(window.frmConnectionStatus->Status(), "Checking updates...");  // set when the link connected
}

namespace {
// Whether a status window of start-up is on the screen (the window under construction has not
// reached the test's hands yet).
bool StatusWindowShown() {
  // Looks through the top-level widgets because the window being constructed, which owns the
  // status window, is not yet reachable from the test.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (dynamic_cast<TfrmConnectionStatus*>(window) && window->isVisible()) return true;
  return false;
}
}  // namespace

// The link's clock runs twenty times faster than the real one: start-up's limits pass in a
// fraction of their time, and how long the console waited shows on that clock.
class AuthorizeSilentServer : public Authorize {
 protected:
  // The fast clock replaces the tick source after the base SetUp and is put back before the base
  // TearDown runs.
  void SetUp() override {
    Authorize::SetUp();
    FStarted = std::chrono::steady_clock::now();
    FPreviousTick = SetTickSource([this] { return FastTick(); });
  }
  void TearDown() override {
    SetTickSource(FPreviousTick);
    Authorize::TearDown();
  }
  std::uint32_t FastTick() const {
    const auto real = std::chrono::steady_clock::now() - FStarted;
    // Real milliseconds are multiplied by 20 and offset by 1000000. After 250 ms of real time, for
    // example, the tick reads 1005000.
    return 1000000u +
           static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(real).count() * 20);
  }
  std::chrono::steady_clock::time_point FStarted;
  TTickSource FPreviousTick;
};

TEST_F(AuthorizeSilentServer, AServerThatDoesNotAnswerEndsStartUpWithABoxWithinTheLimit) {
  const QString silent = QStringLiteral("The server at 127.0.0.1:%1 did not answer.");
  const QString keyHint =
      QStringLiteral("\nWhat came from it could not be deciphered: the connection key may be wrong.");
  // Outlives the test body: the peer's handler may still be looking at it.
  auto release = std::make_shared<std::atomic<bool>>(false);
  const struct {
    const char* Name;
    std::function<void()> Prepare;
    bool KeyHint;
  } cases[] = {
      {"the login list never comes",
       [this, release] {
         FPeer->Answer(cmdGetLogins, [release](const TBytes&) {
           // Holds the answer for at most 500 × 10 ms = 5 s of real time, which is 100 s on the
           // fast clock, unless the test releases it earlier.
           for (int i = 0; i < 500 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
           return TBytes();
         });
       },
       false},
      {"another key, nothing comes back",
       [this] { FPeer = std::make_unique<TScriptedPeer>(TScriptedPeerOptions{.Key = "another key"}); }, false},
      {"another key, and the server's own messages cannot be deciphered",
       [this] {
         FPeer = std::make_unique<TScriptedPeer>(TScriptedPeerOptions{.Key = "another key"});
         // As soon as a console connects, the server sends a message under its own key. The
         // console cannot decipher it, and that failure adds the key hint to the box.
         FPeer->Server().OnConnected = [this](void*, TncSourceLine* aLine) {
           FPeer->Server().ExecCommand(aLine, cmdPushShopBalance, TBytes{1, 2, 3}, false);
         };
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Prepare();
    // Every case writes the port of its current peer, since two of the cases replace the peer.
    FSettings.ConnectionSettings.fPort = FPeer->Port();
    WriteSettings();
    FBoxes.Clear();
    FTerminated = 0;
    bool statusShownUnderTheBox = true;
    // Records whether any status window is still visible at the moment the box appears.
    FBoxes.OnBox = [&](const TRecordedBox&) {
      statusShownUnderTheBox = StatusWindowShown();
      return idOk;
    };
    const std::uint32_t started = FastTick();
    *release = false;
    Start();
    // Measured on the fast clock across the whole of start-up.
    const std::uint32_t waited = FastTick() - started;
    *release = true;
    ASSERT_EQ(FBoxes.Count(), 1u);
    EXPECT_EQ(FBoxes.Last().Text.toStdString(),
              (silent.arg(FPeer->Port()) + (c.KeyHint ? keyHint : QString())).toStdString());
    EXPECT_EQ(FBoxes.Last().Icon, miError);
    if (c.KeyHint) SaveBoxScreenshot(FBoxes.Last(), QStringLiteral("startup-server-did-not-answer.png"));
    EXPECT_FALSE(statusShownUnderTheBox);
    EXPECT_EQ(FTerminated, 1);
    // Start-up gives up after its own answer limit and before the longer limit used through a
    // proxy.
    EXPECT_GE(waited, cStartUpAnswerTimeout);
    EXPECT_LT(waited, cStartUpAnswerTimeoutViaProxy) << "the consoles' time-out, not start-up's";
    // Once start-up ends, the link keeps the consoles' command time-out rather than start-up's.
    EXPECT_EQ(FWindow->ncClient->GetCommandExecTimeout(), cConsoleCommandTimeout);
    FBoxes.OnBox = nullptr;
    FWindow.reset();
  }
}

TEST_F(Authorize, StartUpBoxesAreNeverCoveredByTheStatusWindow) {
  FPeer->Answer(cmdGetLogins, [](const TBytes&) -> TBytes { throw Exception("no such installation"); });
  WriteSettings();
  bool statusShownUnderTheBox = true;
  FBoxes.OnBox = [&](const TRecordedBox&) {
    statusShownUnderTheBox = StatusWindowShown();
    return idOk;
  };
  // The window is constructed directly because OnBox must already be set when the constructor
  // shows its box.
  FWindow = std::make_unique<TfrmAuthorize>(&CreateStandInConsole, [this] { ++FTerminated; });
  FBoxes.OnBox = nullptr;
  ASSERT_EQ(FBoxes.Count(), 1u);
  EXPECT_TRUE(FBoxes.Last().Text.contains("no such installation"));
  // The box ends with the server's address followed by a full stop.
  EXPECT_TRUE(FBoxes.Last().Text.endsWith(QStringLiteral("\n127.0.0.1:%1.").arg(FPeer->Port())))
      << FBoxes.Last().Text.toStdString();
  EXPECT_FALSE(statusShownUnderTheBox);
  ASSERT_NE(FWindow->frmConnectionStatus, nullptr);
  // The status window is hidden only while the box is shown and comes back once it closes.
  EXPECT_TRUE(FWindow->frmConnectionStatus->isVisible()) << "it stays once the box is gone";
}

// ---- update check ----

TEST_F(Authorize, AnUpdateListWithoutExactlyOneItemEndsTheProgramAndAnEmptyOneSaysWhy) {
  WriteSettings();
  // An empty list explains itself in a box, while a list of two ends the program silently. In both
  // cases no logins are requested.
  const struct {
    std::vector<TGameFileInfo> Items;
    QString Box;  // empty: none
  } cases[] = {
      {{}, QStringLiteral("The server announces no console version. Contact your administrator.")},
      {{{1, 0, "a", Sha256Base64(cExe)}, {2, 0, "b", Sha256Base64(cExe)}}, QString()},
  };
  for (const auto& c : cases) {
    FTerminated = 0;
    FBoxes.Clear();
    SetUpdateFiles(c.Items);
    Start();
    ASSERT_EQ(FBoxes.Count(), c.Box.isEmpty() ? 0u : 1u);
    if (!c.Box.isEmpty()) {
      EXPECT_EQ(FBoxes.Last().Text, c.Box);
      EXPECT_EQ(FBoxes.Last().Icon, miError);
      SaveBoxScreenshot(FBoxes.Last(), QStringLiteral("startup-no-console-announced.png"));
    }
    EXPECT_EQ(FTerminated, 1);
    EXPECT_TRUE(FPeer->Requests(cmdGetLogins).empty());
    EXPECT_FALSE(FWindow->isVisible());
  }
}

// The update's location, a download folder served over HTTP and a stand-in updater.
class AuthorizeUpdate : public Authorize {
 protected:
  // The new build is served from www/files over local HTTP, and ClientUpdater is a recording
  // script. The BLOB answer surrounds the server and file name with spaces, a tab and CRLF. The
  // successful download shows they are trimmed before the address is built.
  void SetUp() override {
    Authorize::SetUp();
    FDownloads = FTemp.path() + "/www";
    QDir().mkpath(FDownloads + "/files");
    WriteTextFile(FDownloads + "/files/console-2", cNewExe);
    FHttp = std::make_unique<THttpFolder>(FDownloads);
    ASSERT_GT(FHttp->Port(), 0) << "the HTTP server did not report its port:\n" << FHttp->Output().toStdString();
    WriteRecordingScript(FInstall + "/ClientUpdater", FTemp.path() + "/updater.txt");
    FPeer->Answer(cmdGetBLOB, [this](const TBytes&) {
      TGameBLOBData blob;
      blob.UpdateServer = " " + FHttp->Url().toStdString() + "\t";
      blob.Filename = FFileName + "\r\n";
      return TSerializer::ToBytes(blob);
    });
    WriteSettings();
  }
  void TearDown() override {
    FHttp.reset();
    Authorize::TearDown();
  }
  // The download lands beside the executable under its name with the "Update" prefix.
  QString UpdatedFile() const { return FInstall + "/Updateshop-console"; }

  const QByteArray cNewExe = "the console executable, build 2";
  QString FDownloads;
  std::string FFileName = "files/console-2";
  std::unique_ptr<THttpFolder> FHttp;
};

TEST_F(AuthorizeUpdate, ADifferentChecksumDownloadsTheUpdateAndStartsTheUpdaterWithPidNameAndChecksum) {
  SetUpdateFiles({{7, 0, "shop-console", Sha256Base64(cNewExe)}});
  Start();
  EXPECT_EQ(FBoxes.Count(), 0u);
  EXPECT_EQ(FTerminated, 1);
  const auto blobs = FPeer->Requests(cmdGetBLOB);
  ASSERT_EQ(blobs.size(), 1u);
  const TBLOBRequest request = TSerializer::FromBytes<TBLOBRequest>(blobs[0].Data);
  // The BLOB request uses the token "Steward" and the id 7 of the announced file.
  EXPECT_EQ(request.csConnection.sSecurityToken, "Steward");
  EXPECT_EQ(request.blobData.iID, 7);
  EXPECT_EQ(ReadTextFile(UpdatedFile()), cNewExe);
  // The downloaded file is made executable before the updater is started.
  EXPECT_TRUE(QFileInfo(UpdatedFile()).isExecutable());
  ASSERT_TRUE(WaitForLines(FTemp.path() + "/updater.txt", 3));
  // The updater runs in the installation folder with three arguments: this process's id, the
  // executable's name and the new checksum.
  EXPECT_EQ(ReadTextFile(FTemp.path() + "/updater.txt"), FInstall.toUtf8() + "\n" + QByteArray::number(getpid()) +
                                                             "\nshop-console\n" +
                                                             QByteArray::fromStdString(Sha256Base64(cNewExe)) + "\n");
  // The program ends for the updater without loading the logins.
  EXPECT_TRUE(FPeer->Requests(cmdGetLogins).empty());
}

TEST_F(AuthorizeUpdate, OnlyTheBuildWhoseUpdateFailedHereIsNotDownloadedAgain) {
  SetUpdateFiles({{7, 0, "shop-console", Sha256Base64(cNewExe)}});
  struct TCase {
    const char* Name;
    QByteArray Record;
    bool Downloads;
  };
  // The record holds the checksum of a build whose update failed. Only a record equal to the
  // announced checksum stops the download; an older build or an empty record does not.
  const TCase cases[] = {
      {"the announced build failed", QByteArray::fromStdString(Sha256Base64(cNewExe)) + "\n", false},
      {"an older build failed", QByteArray::fromStdString(Sha256Base64("build 1.5")) + "\n", true},
      {"an empty record", "", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FBoxes.Clear();
    FTerminated = 0;
    WriteTextFile(FInstall + "/shop-console.update-failed", c.Record);
    // The update file from the previous case is removed so this case's download can be checked.
    QFile::remove(UpdatedFile());
    const std::size_t blobs = FPeer->Requests(cmdGetBLOB).size();
    Start();
    if (c.Downloads) {
      EXPECT_EQ(FBoxes.Count(), 0u);
      EXPECT_EQ(FTerminated, 1);
      EXPECT_EQ(FPeer->Requests(cmdGetBLOB).size(), blobs + 1);
      EXPECT_EQ(ReadTextFile(UpdatedFile()), cNewExe);
    } else {
      ASSERT_EQ(FBoxes.Count(), 1u);
      // When the download is skipped, the box explains why and start-up goes on to the logins. The
      // program does not end.
      EXPECT_EQ(FBoxes.Last().Text, "The update failed and was undone. Contact your administrator.");
      EXPECT_EQ(FTerminated, 0);
      EXPECT_EQ(FPeer->Requests(cmdGetBLOB).size(), blobs);
      EXPECT_FALSE(QFileInfo::exists(UpdatedFile()));
      EXPECT_EQ(FWindow->cbLogins->count(), 2);
      EXPECT_TRUE(FWindow->isVisible());
    }
  }
}

TEST_F(AuthorizeUpdate, ADownloadThatDiffersFromTheAnnouncedChecksumStartsNothing) {
  // The served bytes do not match the announced checksum, so the download is refused, nothing is
  // saved and no updater starts.
  SetUpdateFiles({{7, 0, "shop-console", Sha256Base64("something else")}});
  TStartedProgramsWatch started;
  Start();
  ASSERT_EQ(FBoxes.Count(), 1u);
  // Each part of the message is on its own CRLF line: the fixed text, then the full address, then
  // the reason.
  const QString prefix = "Cant download update.\r\n" + FHttp->Url() + "files/console-2\r\n";
  EXPECT_TRUE(FBoxes.Last().Text.startsWith(prefix)) << FBoxes.Last().Text.toStdString();
  EXPECT_TRUE(FBoxes.Last().Text.contains("checksum"));
  EXPECT_EQ(FBoxes.Last().Caption, "Error!");
  EXPECT_EQ(FBoxes.Last().Icon, miError);
  EXPECT_EQ(FTerminated, 1);
  EXPECT_FALSE(QFileInfo::exists(UpdatedFile()));
  ASSERT_TRUE(started.WaitAllEnded());
  EXPECT_FALSE(QFileInfo::exists(FTemp.path() + "/updater.txt"));
}

TEST_F(AuthorizeUpdate, AnEmptyDownloadStartsNothingEvenWhenTheAnnouncedChecksumIsEmpty) {
  // A leftover update file from an earlier run must survive, which shows the empty download
  // replaced nothing.
  WriteTextFile(FDownloads + "/files/empty", "");
  WriteTextFile(UpdatedFile(), "left by an earlier run");
  FFileName = "files/empty";
  // An empty announced checksum does not excuse an empty file: it is refused all the same.
  SetUpdateFiles({{7, 0, "shop-console", ""}});
  TStartedProgramsWatch started;
  Start();
  ASSERT_EQ(FBoxes.Count(), 1u);
  EXPECT_TRUE(FBoxes.Last().Text.contains("empty")) << FBoxes.Last().Text.toStdString();
  EXPECT_EQ(FTerminated, 1);
  EXPECT_EQ(ReadTextFile(UpdatedFile()), "left by an earlier run");
  ASSERT_TRUE(started.WaitAllEnded());
  EXPECT_FALSE(QFileInfo::exists(FTemp.path() + "/updater.txt"));
}

TEST_F(AuthorizeUpdate, AFailedDownloadShowsTheAddressAndTheServersAnswer) {
  SetUpdateFiles({{7, 0, "shop-console", Sha256Base64(cNewExe)}});
  FFileName = "files/missing";
  Start();
  ASSERT_EQ(FBoxes.Count(), 1u);
  // After the address comes the server's status line, which carries the 404.
  EXPECT_TRUE(FBoxes.Last().Text.startsWith("Cant download update.\r\n" + FHttp->Url() + "files/missing\r\nHTTP/"))
      << FBoxes.Last().Text.toStdString();
  EXPECT_TRUE(FBoxes.Last().Text.contains("404"));
  EXPECT_EQ(FTerminated, 1);
  EXPECT_FALSE(QFileInfo::exists(UpdatedFile()));
}

TEST_F(AuthorizeUpdate, UnderADebuggerADifferentChecksumDownloadsNothing) {
  SetUpdateFiles({{7, 0, "shop-console", Sha256Base64(cNewExe)}});
  // With a debugger reported as attached, a differing checksum neither downloads nor ends the
  // program, and the logins load as usual.
  SetDebuggerAttachedOverride(1);
  Start();
  EXPECT_EQ(FBoxes.Count(), 0u);
  EXPECT_EQ(FTerminated, 0);
  EXPECT_TRUE(FPeer->Requests(cmdGetBLOB).empty());
  EXPECT_EQ(FWindow->cbLogins->count(), 2);
}

TEST_F(AuthorizeUpdate, AnUnreachableUpdateLocationStopsStartUpWithTheErrorBox) {
  SetUpdateFiles({{7, 0, "shop-console", Sha256Base64(cNewExe)}});
  // If asking for the update's location fails, the application error box appears and the window
  // stays with an empty list.
  FPeer->Answer(cmdGetBLOB, [](const TBytes&) -> TBytes { throw Exception("no such file"); });
  TfrmAuthorize& window = Start();
  ASSERT_EQ(FBoxes.Count(), 1u);
  EXPECT_EQ(FBoxes.Last().Kind, bkApplicationError);
  EXPECT_EQ(FTerminated, 0);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.cbLogins->count(), 0);
  EXPECT_NE(window.frmConnectionStatus, nullptr);
}

// An update offered by a server that sends its first part at once and then trickles or stalls.
class AuthorizeSlowUpdate : public Authorize {
 protected:
  // The announced checksum is that of the body the trickle server sends. Only slowness, a deadline
  // or a cancel can stop the download.
  void Serve(TTrickleOptions aOptions) {
    FServer = std::make_unique<TTrickleHttpServer>(aOptions);
    SetUpdateFiles({{7, 0, "shop-console", TTrickleHttpServer::BodyChecksum(aOptions.Size)}});
    FPeer->Answer(cmdGetBLOB, [this](const TBytes&) {
      TGameBLOBData blob;
      blob.UpdateServer = "http://127.0.0.1:" + std::to_string(FServer->Port()) + "/";
      blob.Filename = "update";
      return TSerializer::ToBytes(blob);
    });
    WriteRecordingScript(FInstall + "/ClientUpdater", FTemp.path() + "/updater.txt");
    WriteSettings();
  }
  void TearDown() override {
    // The limits are static, so each test's changes are reset here before the next test.
    TfrmAuthorize::UpdateDownloadLimits() = THttpDownloadLimits{};
    Authorize::TearDown();
    FServer.reset();
  }
  QString UpdatedFile() const { return FInstall + "/Updateshop-console"; }

  std::unique_ptr<TTrickleHttpServer> FServer;
};

TEST_F(AuthorizeSlowUpdate, TheDownloadShowsItsProgressWhileTheScreenStaysLiveAndCancelEndsTheProgram) {
  // 1 MiB in all, of which the first 100 KiB arrive at once.
  Serve({.Size = 1 << 20, .FastBytes = 100 * 1024});
  TStartedProgramsWatch started;
  QString shown;
  int bar = -1;
  bool statusAside = false;
  // Runs while the download dialog is modal, that is, inside Start.
  OnModalDialog([&](QDialog* aDialog) {
    auto* window = dynamic_cast<TfrmUpdateDownload*>(aDialog);
    ASSERT_NE(window, nullptr);
    // The screen thread goes on serving events while the bytes arrive: the window follows them.
    ServeEventsUntil([&] { return window->lblProgress->text() == "100 KB of 1.0 MB"; });
    shown = window->lblProgress->text();
    bar = window->pbDownload->value();
    TfrmConnectionStatus* status = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* s = dynamic_cast<TfrmConnectionStatus*>(w)) status = s;
    statusAside = status && !status->isVisible();
    SaveScreenshot(window, "update-download.png");
    window->btnCancel->click();
    EXPECT_EQ(window->lblProgress->text(), "Cancelling...");
  });
  Start();
  EXPECT_EQ(shown, "100 KB of 1.0 MB");
  // 102400 of 1048576 bytes is 97.66 per mille, shown as 97.
  EXPECT_EQ(bar, 97);  // per mille
  EXPECT_TRUE(statusAside) << "the status window, always on top, would cover the progress";
  // The user asked for it: no box, the program ends, nothing to install.
  EXPECT_EQ(FBoxes.Count(), 0u);
  EXPECT_EQ(FTerminated, 1);
  // A cancel leaves no update file, no updater and no partial .Update file.
  EXPECT_FALSE(QFileInfo::exists(UpdatedFile()));
  ASSERT_TRUE(started.WaitAllEnded());
  EXPECT_FALSE(QFileInfo::exists(FTemp.path() + "/updater.txt"));
  EXPECT_EQ(QDir(FInstall).entryList({".Update*"}, QDir::Files | QDir::Hidden), QStringList{});
  EXPECT_TRUE(FPeer->Requests(cmdGetLogins).empty());
}

TEST_F(AuthorizeSlowUpdate, ADownloadStillTricklingAtTheDeadlineEndsWithTheErrorBox) {
  // A minimum rate of 1 keeps the rate check from ending the slow download first, so only the 1 s
  // deadline can stop it.
  TfrmAuthorize::UpdateDownloadLimits().Deadline = std::chrono::seconds(1);
  TfrmAuthorize::UpdateDownloadLimits().MinRate = 1;
  Serve({.Size = 100000, .FastBytes = 1000, .Interval = std::chrono::milliseconds(50)});
  TStartedProgramsWatch started;
  Start();
  ASSERT_EQ(FBoxes.Count(), 1u);
  const QString prefix = QStringLiteral(
                             "Cant download update.\r\nhttp://127.0.0.1:%1/update\r\n"
                             "The download did not finish within 1 s (")
                             .arg(FServer->Port());
  EXPECT_TRUE(FBoxes.Last().Text.startsWith(prefix)) << FBoxes.Last().Text.toStdString();
  EXPECT_EQ(FBoxes.Last().Caption, "Error!");
  EXPECT_EQ(FTerminated, 1);
  EXPECT_FALSE(QFileInfo::exists(UpdatedFile()));
  ASSERT_TRUE(started.WaitAllEnded());
  EXPECT_FALSE(QFileInfo::exists(FTemp.path() + "/updater.txt"));
}

// ---- Tor ----

// A Tor folder beside the installation whose tor records how it was started and then serves
// SOCKS5 with microsocks on the proxy port of the settings.
class AuthorizeTor : public Authorize {
 protected:
  void SetUp() override {
    Authorize::SetUp();
    ASSERT_TRUE(QFileInfo(QStringLiteral("/usr/bin/microsocks")).isExecutable())
        << "microsocks is not installed (Debian package microsocks; scripts/deps.sh installs it)";
    FTor = FTemp.path() + "/Tor";
    QDir().mkpath(FTor + "/Data");
    FSettings.ConnectionSettings.fProxyHost = "127.0.0.1";
    UseMicrosocks(FreePort());
  }
  void TearDown() override {
    Authorize::TearDown();
    StopTor();
  }
  void UseMicrosocks(int aPort) {
    FSettings.ConnectionSettings.fProxyPort = aPort;
    // The script writes its record to a temporary file and renames it, so a reader never sees half
    // a record. It saves its pid and then becomes microsocks on the given port. The proxy's errors
    // go to microsocks.err, where a taken port can be detected.
    WriteTextFile(FTor + "/tor",
                  "#!/bin/sh\n"
                  "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > ../tor-args.tmp\n"
                  "mv ../tor-args.tmp ../tor-args.txt\n"
                  "echo $$ > ../tor.pid\n"
                  "exec /usr/bin/microsocks -i 127.0.0.1 -p " +
                      QByteArray::number(aPort) + " >/dev/null 2>../microsocks.err\n",
                  true);
  }
  void StopTor() {
    // The pid file holds the script's pid. Exec keeps that pid, so the kill reaches the proxy.
    if (QFileInfo::exists(FTemp.path() + "/tor.pid")) KillFromPidFile(FTemp.path() + "/tor.pid");
    QFile::remove(FTemp.path() + "/tor.pid");
  }
  // Neither microsocks nor tor can bind port 0 and report the port they got: the proxy port is a
  // free port, and when the proxy found it taken meanwhile (EADDRINUSE, which aPortTaken reads
  // from what the proxy wrote), start-up runs again on another one. aUsePort sets the proxy up.
  void StartOnAFreeProxyPort(const std::function<void(int)>& aUsePort,
                             const std::function<bool(TStartedProgramsWatch&)>& aPortTaken) {
    StartOnFreePort([&](int aPort) {
      aUsePort(aPort);
      WriteSettings();
      TStartedProgramsWatch started;
      Start();
      if (!aPortTaken(started)) return psStarted;
      // Before a retry on another port, the window, the proxy, the boxes and the terminate count
      // are cleared so the next round starts clean.
      FWindow.reset();
      StopTor();
      FBoxes.Clear();
      FTerminated = 0;
      return psPortInUse;
    });
  }
  // With microsocks: start-up failed and microsocks, ended, said the port was in use.
  void StartThroughMicrosocks() {
    StartOnAFreeProxyPort([this](int aPort) { UseMicrosocks(aPort); },
                          [this](TStartedProgramsWatch& aStarted) {
                            // The port counts as taken only if start-up showed a box, every
                            // started program has ended, and the proxy reported the address in
                            // use.
                            return FBoxes.Count() > 0 && aStarted.WaitAllEnded() &&
                                   ReadTextFile(FTemp.path() + "/microsocks.err").contains("Address already in use");
                          });
  }
  QString FTor;
};

TEST_F(AuthorizeTor, TorIsNotStartedWhenNoProxyIsWanted) {
  // fNeedProxy stays false as written in SetUp.
  WriteSettings();
  TStartedProgramsWatch started;
  Start();
  EXPECT_EQ(FWindow->cbLogins->count(), 2);
  ASSERT_TRUE(started.WaitAllEnded());
  EXPECT_FALSE(QFileInfo::exists(FTemp.path() + "/tor-args.txt"));
}

TEST_F(AuthorizeTor, WithAProxyWantedTorStartsFirstAndTheConsoleConnectsThroughIt) {
  FSettings.ConnectionSettings.fNeedProxy = true;
  StartThroughMicrosocks();
  EXPECT_EQ(FBoxes.Count(), 0u) << ReadTextFile(FTemp.path() + "/microsocks.err").toStdString();
  ASSERT_TRUE(WaitForLines(FTemp.path() + "/tor-args.txt", 4));
  // Tor runs in the Tor folder with --quiet and its configuration given relative to that folder.
  EXPECT_EQ(ReadTextFile(FTemp.path() + "/tor-args.txt"), FTor.toUtf8() + "\n--quiet\n-f\nData/torrc\n");
  EXPECT_EQ(FWindow->cbLogins->count(), 2);
  EXPECT_EQ(FWindow->ncClient->GetNeedProxy(), true);
}

// Through the proxy a circuit may take its time: start-up waits its own longer limit for the
// server's answer, then ends with the box, never after the consoles' ten minutes. The link's clock
// runs twenty times faster here, so the limit passes in seconds.
TEST_F(AuthorizeTor, ThroughTheProxyASilentServerEndsStartUpAfterTheProxysLimit) {
  const auto realStart = std::chrono::steady_clock::now();
  // The same twenty-fold clock as AuthorizeSilentServer, set up here through TTickOverride.
  const auto fastTick = [realStart] {
    const auto real = std::chrono::steady_clock::now() - realStart;
    return 1000000u +
           static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(real).count() * 20);
  };
  TTickOverride tick(fastTick);
  // Outlives the test body: the peer's handler may still be looking at it.
  auto release = std::make_shared<std::atomic<bool>>(false);
  // Holds the fast-clock tick at which the request reached the server through the proxy. The value
  // 0 means it never arrived.
  auto asked = std::make_shared<std::atomic<std::uint32_t>>(0);  // when the request came through the proxy
  FPeer->Answer(cmdGetLogins, [release, asked, fastTick](const TBytes&) {
    *asked = fastTick();
    // 4.5 s of real time: 90 s on the link's clock, beyond the proxy's limit.
    for (int i = 0; i < 450 && !*release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return TBytes();
  });
  FSettings.ConnectionSettings.fNeedProxy = true;
  std::uint32_t boxAt = 0;
  FBoxes.OnBox = [&](const TRecordedBox&) {
    boxAt = fastTick();
    return idOk;
  };
  StartThroughMicrosocks();
  FBoxes.OnBox = nullptr;
  // Measured from the request's arrival at the server to the box, both on the fast clock.
  const std::uint32_t waited = boxAt - asked->load();
  *release = true;
  ASSERT_EQ(FBoxes.Count(), 1u) << ReadTextFile(FTemp.path() + "/microsocks.err").toStdString();
  EXPECT_TRUE(FBoxes.Last().Text.contains(QStringLiteral("did not answer"))) << FBoxes.Last().Text.toStdString();
  ASSERT_NE(asked->load(), 0u) << "the request never reached the server through the proxy";
  // The period starts when the request is written, a moment before it reaches the server: 2000 ms
  // on this clock (100 ms of real time) of slack.
  EXPECT_GE(waited + 2000, cStartUpAnswerTimeoutViaProxy);
  // The upper bound stays below the proxy's limit plus start-up's, far from the consoles'
  // time-out.
  EXPECT_LT(waited, cStartUpAnswerTimeoutViaProxy + cStartUpAnswerTimeout) << "the proxy's limit, not the consoles'";
  // After start-up the link again uses the consoles' command time-out.
  EXPECT_EQ(FWindow->ncClient->GetCommandExecTimeout(), cConsoleCommandTimeout);
}

TEST_F(AuthorizeTor, ATorThatCannotStartStopsStartUpBeforeAnyConnection) {
  // Without the tor script, starting Tor fails before any connection is tried.
  QFile::remove(FTor + "/tor");
  FSettings.ConnectionSettings.fNeedProxy = true;
  WriteSettings();
  TfrmAuthorize& window = Start();
  ASSERT_EQ(FBoxes.Count(), 1u);
  EXPECT_EQ(FBoxes.Last().Kind, bkApplicationError);
  // The box shows the error as an application error and the program goes on running.
  EXPECT_EQ(FBoxes.Last().Text, "Cannot start executable.");
  EXPECT_EQ(FTerminated, 0);
  EXPECT_TRUE(FPeer->Requests().empty());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.cbLogins->count(), 0);
  ASSERT_NE(window.frmConnectionStatus, nullptr);
  // The status was set before Tor was started and stays on the screen.
  EXPECT_EQ(window.frmConnectionStatus->Status(), "Connecting...");
}

TEST_F(AuthorizeTor, DebiansTorIsStartedWaitedForAndAnswersTheHandshake) {
  ASSERT_TRUE(QFileInfo(QStringLiteral("/usr/bin/tor")).isExecutable())
      << "tor is not installed (Debian package tor; scripts/deps.sh installs it)";
  const QString log = FTor + "/notice.log";
  WriteTextFile(FTor + "/tor", "#!/bin/sh\nexec /usr/bin/tor \"$@\"\n", true);
  FSettings.ConnectionSettings.fNeedProxy = true;
  const QByteArray refused = "Rejecting SOCKS request", taken = "Address already in use";
  StartOnAFreeProxyPort(
      [&](int aPort) {
        FSettings.ConnectionSettings.fProxyPort = aPort;
        QFile::remove(log);
        // The configuration writes Tor's pid where StopTor looks for it and logs notices to a
        // file. That log is how the test tells a refused request from a taken port.
        WriteTextFile(FTor + "/Data/torrc", "SocksPort 127.0.0.1:" + QByteArray::number(aPort) + "\nDataDirectory " +
                                                FTor.toUtf8() + "/Data/state" + "\nPidFile " + FTemp.path().toUtf8() +
                                                "/tor.pid" + "\nLog notice file " + log.toUtf8() + "\n");
      },
      [&](TStartedProgramsWatch&) {
        // Waits until Tor logs either its refusal of the request or a taken port; only a taken
        // port leads to a retry.
        WaitUntil([&] {
          const QByteArray text = ReadTextFile(log);
          return text.contains(refused) || text.contains(taken);
        });
        return ReadTextFile(log).contains(taken);
      });
  // Tor refuses to connect anybody to an internal address such as 127.0.0.1: it answers the
  // handshake with a failure, which ends start-up like any other connection failure.
  ASSERT_EQ(FBoxes.Count(), 1u);
  // Through a proxy, the box also names the proxy's address.
  EXPECT_EQ(FBoxes.Last().Text, QStringLiteral("Error while connecting to server!\n127.0.0.1:%1 (through the proxy at "
                                               "127.0.0.1:%2)")
                                    .arg(FSettings.ConnectionSettings.fPort)
                                    .arg(FSettings.ConnectionSettings.fProxyPort));
  EXPECT_EQ(FTerminated, 1);
  EXPECT_TRUE(FPeer->Requests().empty());
  EXPECT_TRUE(ReadTextFile(log).contains("Rejecting SOCKS request for anonymous connection to private address"))
      << ReadTextFile(log).toStdString();
}

}  // namespace
