/*
 * Runs the login window against a reference server process started with its demo network. SetUp
 * makes an installation folder holding a placeholder console, starts the server publishing that
 * console, and runs the server's installation tool to write one settings .bin into the folder.
 * Each test then builds a TfrmAuthorize through Start with a console factory and signs in through
 * SignIn. It then checks the consoles that open, the message boxes FBoxes records and how often
 * the window asked the program to end. The last test restarts the server on a two-line key file to
 * follow a console from the retiring key to the next one and past the retiring key's removal.
 */
#include <gtest/gtest.h>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>

#include "AppUtils.h"
#include "AuthorizeTestSupport.h"
#include "Commands.h"
#include "FileBytes.h"
#include "Platform.h"
#include "Serializer.h"
#include "ServerProcess.h"
#include "StandInConsoles.h"
#include "TestFiles.h"
#include "TestWait.h"
#include "frmAdministrator.h"
#include "frmAuthorize.h"
#include "frmCashier.h"
#include "link/Tick.h"

namespace {

// The reference server with the demo network, and an installation made by it.
class ReferenceServer : public TInstallationTest {
 protected:
  // The order matters: MakeInstallation sets FInstall and the executable override first, since the
  // server publishes FInstall's shop-console and the tool writes its settings into FInstall.
  void SetUp() override {
    const QByteArray exe = "the console executable";
    ASSERT_NO_FATAL_FAILURE(MakeInstallation("Console", &exe));
    FServer.Start({"--demo", "--publish", (FInstall + "/shop-console").toStdString()});
    const std::string log = FServer.Dir() + "/installation.log";
    // A non-zero exit of the tool fails the test and prints the tool's log text.
    ASSERT_EQ(TServerProcess::RunTool(
                  {"installation", "--db", FServer.DbFile(), "--user", "demo", "--out", FInstall.toStdString()}, log),
              0)
        << ReadTextFile(QString::fromStdString(log)).toStdString();
    // Exactly one .bin is expected here; the retiring-key test takes the front of this same search
    // as the settings file.
    ASSERT_EQ(FindFiles(FInstall + "/*.bin").size(), 1);
  }
  // The window is dropped while the server still runs, and before the base class's TearDown.
  void TearDown() override {
    FWindow.reset();
    FServer.Terminate();
    TInstallationTest::TearDown();
  }
  // Every termination request of the window adds one to FTerminated, so a refused start shows as 1
  // and a normal sign-in as 0.
  void Start(TConsoleFactory aFactory = &CreateStandInConsole) {
    FWindow = std::make_unique<TfrmAuthorize>(aFactory, [this] { ++FTerminated; });
  }
  void SignIn(const QString& aLogin, const QString& aPassword) {
    // Logins are looked up by their item data, not their shown text; a login the window does not
    // offer fails here with its name.
    const int index = FWindow->cbLogins->findData(aLogin, Qt::UserRole);
    ASSERT_GE(index, 0) << aLogin.toStdString();
    FWindow->cbLogins->setCurrentIndex(index);
    FWindow->ePassword->setText(aPassword);
    // The tests check the windows right after this call, so they expect the sign-in to be done
    // when trigger returns.
    FWindow->AL_Ok->trigger();
  }

  TServerProcess FServer;
  TMessageBoxRecorder FBoxes;
  int FTerminated = 0;
  std::unique_ptr<TfrmAuthorize> FWindow;
};

TEST_F(ReferenceServer, TheDemoLoginsOpenTheirConsolesAndTheLastOneIsRemembered) {
  Start();
  ASSERT_EQ(FBoxes.Count(), 0u) << FBoxes.Last().Text.toStdString();
  ASSERT_EQ(FTerminated, 0);
  EXPECT_EQ(FWindow->cbLogins->currentIndex(), -1);

  SignIn("manager", "manager1");
  ASSERT_NE(FWindow->frmAdministrator, nullptr);
  auto* manager = dynamic_cast<TfrmStandInConsole*>(FWindow->frmAdministrator.data());
  EXPECT_TRUE(manager->isVisible());
  EXPECT_FALSE(manager->SecurityToken().empty());
  manager->close();  // signs out and brings the login window back
  EXPECT_TRUE(FWindow->isVisible());

  SignIn("cashier", "cashier1");
  ASSERT_NE(FWindow->frmCashier, nullptr);
  EXPECT_TRUE(FWindow->frmCashier->isVisible());
  EXPECT_EQ(FBoxes.Count(), 0u);
  // After the cashier signs in, the settings file holds "cashier" as its resource folder, and the
  // next window built by Start opens with that login selected.
  EXPECT_EQ(TSerializer::FromBytes<TSettings>(LoadFileBytes(FWindow->SettingsFile)).Configuration.ResourceFolder,
            "cashier");

  FWindow.reset();
  Start();
  EXPECT_EQ(FWindow->cbLogins->currentData(Qt::UserRole).toString(), "cashier");
}

TEST_F(ReferenceServer, AWrongPasswordIsRefused) {
  Start();
  SignIn("manager", "not the password");
  ASSERT_EQ(FBoxes.Count(), 1u);
  EXPECT_EQ(FBoxes.Last().Text, "Authorization error! Contact with your administrator.");
  // A refused password ends with a single box and one termination request.
  EXPECT_EQ(FTerminated, 1);
}

TEST_F(ReferenceServer, TheRealConsolesOpenForTheDemoLoginsAndTheManagersComesBack) {
  // This factory gives the real administrator window for the manager and the real cashier window
  // otherwise.
  Start([](bool aManager, IAuthorizeHost* aAuthorize, QWidget* aParent) -> TConsoleWindow* {
    if (aManager) return new TfrmAdministrator(aAuthorize, aParent);
    return new TfrmCashier(aAuthorize, aParent);
  });
  SignIn("manager", "manager1");
  ASSERT_NE(dynamic_cast<TfrmAdministrator*>(FWindow->frmAdministrator.data()), nullptr);
  EXPECT_TRUE(FWindow->frmAdministrator->isVisible());
  EXPECT_FALSE(FWindow->isVisible());
  FWindow->frmAdministrator->close();
  EXPECT_TRUE(FWindow->isVisible());
  EXPECT_EQ(FTerminated, 0);

  SignIn("cashier", "cashier1");
  ASSERT_NE(dynamic_cast<TfrmCashier*>(FWindow->frmCashier.data()), nullptr);
  EXPECT_TRUE(FWindow->frmCashier->isVisible());
  EXPECT_FALSE(FWindow->isVisible());
  EXPECT_EQ(FBoxes.Count(), 0u) << FBoxes.Last().Text.toStdString();
}

TEST_F(ReferenceServer, AConsoleOnTheRetiringKeyIsServedUntilTheKeyIsDroppedAndThenToldTheServerDidNotAnswer) {
  // The installation was made under the server's key, which now becomes the retiring one.
  const QString settingsFile = FInstall + "/" + FindFiles(FInstall + "/*.bin").front();
  // These bytes are the settings made under the key that becomes the retiring one; they are
  // written back later to play a console that never got its new file.
  const TBytes onOldKey = LoadFileBytes(settingsFile);
  const std::string keyFile = FServer.Dir() + "/link.key";
  const std::vector<std::string> args = {"--key-file", keyFile, "--publish",
                                         (FInstall + "/shop-console").toStdString()};
  // The console of a settings file, pointed at the server's port of this run.
  const auto writeSettings = [&](const TBytes& aSettings) {
    auto settings = TSerializer::FromBytes<TSettings>(aSettings);
    settings.ConnectionSettings.fPort = FServer.Port();
    SaveFileBytes(TSerializer::ToBytes(settings), settingsFile);
  };
  const auto signsIn = [&] {
    FBoxes.Clear();
    Start();
    SignIn("cashier", "cashier1");
    // Served means a cashier window exists and is visible; the window is reset so each call starts
    // from a fresh login window.
    const bool served = FWindow->frmCashier && FWindow->frmCashier->isVisible();
    EXPECT_EQ(FBoxes.Count(), 0u) << FBoxes.Last().Text.toStdString();
    FWindow.reset();
    return served;
  };

  ASSERT_EQ(FServer.Terminate(), 0);
  // The key file lists the retiring key first and the next key second; the server log's "on the
  // retiring key" line confirms that a console on the first is still accepted.
  std::ofstream(keyFile) << TServerProcess::Key() << "\nthe next key\n";
  FServer.Start(args);
  writeSettings(onOldKey);
  EXPECT_TRUE(signsIn()) << "the console on the retiring key is served\n" << FServer.Log();
  EXPECT_NE(FServer.Log().find("on the retiring key"), std::string::npos) << FServer.Log();

  // Its new settings file replaces the old one in the installation's folder.
  const std::string log = FServer.Dir() + "/installation.log";
  ASSERT_EQ(TServerProcess::RunTool(
                {"installation", "--db", FServer.DbFile(), "--user", "demo", "--out", FInstall.toStdString()}, log),
            0);
  ASSERT_EQ(FindFiles(FInstall + "/*.bin").size(), 1);
  const TBytes onNextKey = LoadFileBytes(settingsFile);
  // The tool now writes settings under the second key of the file.
  EXPECT_EQ(TSerializer::FromBytes<TSettings>(onNextKey).ConnectionSettings.fConEncKey, "the next key");
  EXPECT_TRUE(signsIn()) << "the console on the next key is served\n" << FServer.Log();

  // The retiring key dropped: a console that never got its new file is not read any more.
  ASSERT_EQ(FServer.Terminate(), 0);
  // Truncated to the next key alone, so the server no longer reads settings made under the old
  // key.
  std::ofstream(keyFile, std::ios::trunc) << "the next key\n";
  FServer.Start(args);
  writeSettings(onOldKey);
  const auto started = std::chrono::steady_clock::now();
  // The fake clock starts at 1000000 ms and runs twenty times real time: after 500 ms of real time
  // it returns 1000000 + 500 * 20 = 1010000, so ten seconds of the start-up's wait pass in half a
  // second. It is put back right after Start, where that wait happens.
  const TTickSource previous = SetTickSource([started] {
    // Start-up's wait for an answer, twenty times as fast.
    const auto real = std::chrono::steady_clock::now() - started;
    return 1000000u +
           static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(real).count() * 20);
  });
  FBoxes.Clear();
  Start();
  SetTickSource(previous);
  ASSERT_EQ(FBoxes.Count(), 1u);
  EXPECT_EQ(FBoxes.Last().Text.toStdString(),
            QStringLiteral("The server at 127.0.0.1:%1 did not answer.").arg(FServer.Port()).toStdString());
  EXPECT_EQ(FTerminated, 1);
  // The server logs the dropped line only once it fails to read the console's message, so the test
  // polls its log for it.
  EXPECT_TRUE(WaitUntil([&] { return FServer.Log().find("line dropped: decompression failed") != std::string::npos; }))
      << FServer.Log();
  FWindow.reset();
  writeSettings(onNextKey);
  EXPECT_TRUE(signsIn()) << "its new settings file brings it back";
}

}  // namespace
