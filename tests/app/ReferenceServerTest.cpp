#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "AppUtils.h"
#include "AuthorizeTestSupport.h"
#include "Commands.h"
#include "Platform.h"
#include "Serializer.h"
#include "StandInConsoles.h"
#include "TestFiles.h"
#include "frmAuthorize.h"
#ifdef SHOP_HAVE_CONSOLES
#include "frmAdministrator.h"
#include "frmCashier.h"
#endif

namespace {

// The reference server with the demo network, and an installation made by it.
class ReferenceServer : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FTemp.isValid());
    FInstall = FTemp.path() + "/Console";
    QDir().mkpath(FInstall);
    WriteTextFile(FInstall + "/shop-console", "the console executable", true);
    SetAppExeNameOverride(FInstall + "/shop-console");
    const int port = FreePort();
    const QString db = FTemp.path() + "/shop.db";
    FServer.setStandardOutputFile(QProcess::nullDevice());
    FServer.setStandardErrorFile(QProcess::nullDevice());
    FServer.start(SHOP_SERVER, {"serve", "--demo", "--publish", FInstall + "/shop-console", "--listen",
                                QStringLiteral("127.0.0.1:%1").arg(port), "--key", "reference key", "--db", db});
    ASSERT_TRUE(FServer.waitForStarted());
    ASSERT_TRUE(WaitForPort("127.0.0.1", port, 30000));
    QProcess installation;
    installation.start(SHOP_SERVER, {"installation", "--db", db, "--user", "demo", "--out", FInstall});
    ASSERT_TRUE(installation.waitForFinished(30000));
    ASSERT_EQ(installation.exitCode(), 0) << installation.readAllStandardError().toStdString();
    ASSERT_EQ(FindFiles(FInstall + "/*.bin").size(), 1);
  }
  void TearDown() override {
    FWindow.reset();
    FServer.terminate();
    FServer.waitForFinished();
    SetAppExeNameOverride(QString());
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

  QTemporaryDir FTemp;
  QString FInstall;
  QProcess FServer;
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

#ifdef SHOP_HAVE_CONSOLES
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
#endif

}  // namespace
