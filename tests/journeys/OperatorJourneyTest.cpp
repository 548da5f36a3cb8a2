// The operator's first day: a server on an empty store, the first accounts made with the server's
// own commands (no demo), a settings file for the shop, and the cashier signing in through the
// real sign-in window into the real cashier console.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include "JourneyStep.h"
#include "Platform.h"
#include "ServerProcess.h"
#include "TestFiles.h"
#include "frmAuthorize.h"
#include "frmCashier.h"

namespace {

// A fixture holding one server process, a recorder of message boxes and the sign-in window, which
// the steps of the single journey share in order.
class OperatorJourney : public TInstallationTest {
 protected:
  // The window is destroyed before the server is stopped, and the base class tears down last.
  // gtest runs TearDown after a failed ASSERT as well, so the server is stopped even when a step
  // fails.
  void TearDown() override {
    FWindow.reset();
    FServer.Terminate();
    TInstallationTest::TearDown();
  }
  // shop-server with aArgs; its output (standard output and error) is returned in *aOutput.
  int Run(const std::vector<std::string>& aArgs, std::string* aOutput = nullptr) {
    // Each run writes to its own numbered file, so a call never reads an earlier call's output.
    // FRuns is shared with PasswordFile, so numbers keep rising across both helpers.
    const std::string file = FServer.Dir() + "/tool-" + std::to_string(++FRuns) + ".out";
    const int code = TServerProcess::RunTool(aArgs, file);
    const std::string text = ReadTextFile(QString::fromStdString(file)).toStdString();
    if (aOutput) *aOutput = text;
    // A nonzero exit is reported with the tool's whole output but does not stop the test. The code
    // is returned so that callers can ASSERT on it.
    EXPECT_EQ(code, 0) << text;
    return code;
  }
  // Writes the password followed by a newline to a new file under FTemp and returns its path, for
  // the --password-file option.
  std::string PasswordFile(const std::string& aPassword) {
    const QString path = FTemp.path() + "/password-" + QString::number(++FRuns);
    WriteTextFile(path, QByteArray::fromStdString(aPassword + "\n"));
    return path.toStdString();
  }

  TServerProcess FServer;
  TMessageBoxRecorder FBoxes;
  int FRuns = 0;
  // Created in the sign-in step and used by the steps after it. TearDown resets it.
  std::unique_ptr<TfrmAuthorize> FWindow;
};

TEST_F(OperatorJourney, FromAnEmptyStoreToASignedInCashierWithTheServersOwnCommands) {
  const QByteArray exe = "the console executable";
  ASSERT_NO_FATAL_FAILURE(MakeInstallation("Console", &exe));
  // Every tool run below gets this same store path.
  const std::string db = FServer.DbFile();
  {
    JOURNEY_STEP("the operator starts the server on an empty store, publishing the console");
    FServer.Start({"--publish", (FInstall + "/shop-console").toStdString()});
  }
  {
    JOURNEY_STEP("adds the first manager at the top of the tree, the password from a file");
    // "owner" is the login the shop later names as --owner.
    ASSERT_EQ(Run({"add-manager", "--db", db, "--login", "owner", "--password-file", PasswordFile("owner secret 1")}),
              0);
  }
  {
    JOURNEY_STEP("adds a package, an RTP level, a shop below the manager and the shop's cashier");
    ASSERT_EQ(Run({"add-package", "--db", db, "--name", "Standard"}), 0);
    ASSERT_EQ(Run({"add-rtp-level", "--db", db, "--name", "94%"}), 0);
    std::string said;
    ASSERT_EQ(Run({"add-shop", "--db", db, "--name", "Hall 1", "--owner", "owner", "--package", "Standard",
                   "--rtp-level", "94%", "--credit", "5000"},
                  &said),
              0);
    // The add-shop output must name the new shop as number 1, in the same form the account listing
    // uses.
    EXPECT_NE(said.find("shop 1 Hall 1"), std::string::npos) << said;
    ASSERT_EQ(Run({"add-cashier", "--db", db, "--shop", "Hall 1", "--login", "till-1", "--password-file",
                   PasswordFile("till secret 1")}),
              0);
  }
  {
    JOURNEY_STEP("writes the settings file of the shop's installation, offering the cashier's login");
    // hall-1 reappears in the last column of the cashier's account row. The 0640 mode is checked
    // on Settings.bin just below.
    ASSERT_EQ(Run({"installation", "--db", db, "--user", "hall-1", "--login", "till-1", "--out", FInstall.toStdString(),
                   "--mode", "0640"}),
              0);
    struct stat st {};
    ASSERT_EQ(stat((FInstall + "/Settings.bin").toLocal8Bit().constData(), &st), 0);
    // Only the permission bits are compared; the file-type bits of st_mode are masked off.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
  {
    JOURNEY_STEP("lists the accounts: the manager at the top, the cashier at the shop, in the installation");
    std::string list;
    ASSERT_EQ(Run({"accounts", "--db", db}, &list), 0);
    // Rows are tab-separated and end in a newline. The manager's last column is empty, while the
    // cashier's holds hall-1.
    EXPECT_NE(list.find("owner\tmanager\tmanager 1 (top)\tset\t\n"), std::string::npos) << list;
    EXPECT_NE(list.find("till-1\tcashier\tshop 1 Hall 1\tset\thall-1\n"), std::string::npos) << list;
  }
  {
    JOURNEY_STEP("the cashier starts the console: the sign-in window offers the till's login");
    FWindow = std::make_unique<TfrmAuthorize>(
        [](bool aManager, IAuthorizeHost* aAuthorize, QWidget* aParent) -> TConsoleWindow* {
          if (aManager) return nullptr;
          return new TfrmCashier(aAuthorize, aParent);
        });
    // Building the window must raise no message box. The last box's text is printed only if one
    // was raised.
    ASSERT_EQ(FBoxes.Count(), 0u) << FBoxes.Last().Text.toStdString();
    ASSERT_FALSE(FWindow->Terminated());
    // Exactly one login is offered, and its item data holds till-1.
    ASSERT_EQ(FWindow->cbLogins->count(), 1);
    EXPECT_EQ(FWindow->cbLogins->itemData(0, Qt::UserRole).toString(), "till-1");
  }
  {
    JOURNEY_STEP("signs in with the password the operator set: the cashier console opens");
    FWindow->cbLogins->setCurrentIndex(0);
    FWindow->ePassword->setText("till secret 1");
    FWindow->AL_Ok->trigger();
    // If no cashier console was opened, the failure prints the last message box, if any, as the
    // reason.
    ASSERT_NE(dynamic_cast<TfrmCashier*>(FWindow->frmCashier.data()), nullptr)
        << (FBoxes.Count() ? FBoxes.Last().Text.toStdString() : std::string());
    EXPECT_TRUE(FWindow->frmCashier->isVisible());
    EXPECT_EQ(FBoxes.Count(), 0u);
  }
  {
    JOURNEY_STEP("the server booked the sign-in of the till at its shop");
    std::string journal;
    ASSERT_EQ(Run({"journal", "--db", db, "--account", "till-1"}, &journal), 0);
    // The step checks only that "sign-in" appears in till-1's journal.
    EXPECT_NE(journal.find("sign-in"), std::string::npos) << journal;
  }
}

}  // namespace
