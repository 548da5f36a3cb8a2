#include <gtest/gtest.h>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

#include "AppUtils.h"
#include "AuthorizeTestSupport.h"
#include "Commands.h"
#include "FileBytes.h"
#include "Platform.h"
#include "Serializer.h"
#include "ServerProcess.h"
#include "StandInConsoles.h"
#include "TestFiles.h"
#include "frmAdministrator.h"
#include "frmAuthorize.h"
#include "frmCashier.h"

namespace {

// The reference server with the demo network, and an installation made by it.
class ReferenceServer : public TInstallationTest {
 protected:
  void SetUp() override {
    const QByteArray exe = "the console executable";
    ASSERT_NO_FATAL_FAILURE(MakeInstallation("Console", &exe));
    FServer.Start({"--demo", "--publish", (FInstall + "/shop-console").toStdString()});
    const std::string log = FServer.Dir() + "/installation.log";
    ASSERT_EQ(TServerProcess::RunTool(
                  {"installation", "--db", FServer.DbFile(), "--user", "demo", "--out", FInstall.toStdString()}, log),
              0)
        << ReadTextFile(QString::fromStdString(log)).toStdString();
    ASSERT_EQ(FindFiles(FInstall + "/*.bin").size(), 1);
  }
  void TearDown() override {
    FWindow.reset();
    FServer.Terminate();
    TInstallationTest::TearDown();
  }
  void Start(TConsoleFactory aFactory = &CreateStandInConsole) {
    FWindow = std::make_unique<TfrmAuthorize>(aFactory, [this] { ++FTerminated; });
  }
  void SignIn(const QString& aLogin, const QString& aPassword) {
    const int index = FWindow->cbLogins->findData(aLogin, Qt::UserRole);
    ASSERT_GE(index, 0) << aLogin.toStdString();
    FWindow->cbLogins->setCurrentIndex(index);
    FWindow->ePassword->setText(aPassword);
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
  EXPECT_EQ(FTerminated, 1);
}

TEST_F(ReferenceServer, TheRealConsolesOpenForTheDemoLoginsAndTheManagersComesBack) {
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

}  // namespace
