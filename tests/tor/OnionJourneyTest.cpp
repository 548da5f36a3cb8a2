// The way a chain whose shops connect through Tor runs: shop-server published as an onion service
// (with restricted discovery: only a tor holding the chain's key finds it) on a private Tor network
// on 127.0.0.1, and a console installation whose Tor folder holds Debian's tor and a torrc that
// joins that network. The console starts its tor, reaches the server through the onion address,
// the cashier works, and after a server restart the console takes its session back through Tor.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <chrono>
#include <cstdio>

#include "AmountSpinEdit.h"
#include "AppUtils.h"
#include "FileBytes.h"
#include "JourneyStep.h"
#include "ModalDialogs.h"
#include "Platform.h"
#include "PlayerSessionsModel.h"
#include "PlayerSessionsView.h"
#include "Serializer.h"
#include "ServeEvents.h"
#include "ServerProcess.h"
#include "TestFiles.h"
#include "TestPorts.h"
#include "TorNetwork.h"
#include "frmAdministrator.h"
#include "frmAuthorize.h"
#include "frmCashier.h"
#include "frmCashierDeposit.h"
#include "ncSources.h"

namespace {

constexpr int cOnionPort = 17233;  // the port of the onion address, as in production
const QByteArray cExe = "the console executable";

// The SOCKS5 reply code a tor gives for a connection to aHost:aPort (0: connected), -1 when the
// exchange itself failed or took longer than aSeconds.
int SocksConnectReply(int aSocksPort, const std::string& aHost, int aPort, int aSeconds) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{aSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(std::uint16_t(aSocksPort));
  std::string request = {5, 1, 0};
  request += std::string{5, 1, 0, 3, char(aHost.size())} + aHost + char(aPort >> 8) + char(aPort & 255);
  unsigned char reply[10] = {};
  int code = -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), 3, MSG_NOSIGNAL) == 3 && ::recv(fd, reply, 2, MSG_WAITALL) == 2 &&
      ::send(fd, request.data() + 3, request.size() - 3, MSG_NOSIGNAL) == ssize_t(request.size() - 3) &&
      ::recv(fd, reply, 10, MSG_WAITALL) >= 2)
    code = reply[1];
  ::close(fd);
  return code;
}

double SecondsSince(std::chrono::steady_clock::time_point aStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - aStart).count();
}

class TorJourney : public TInstallationTest {
 protected:
  void TearDown() override {
    FWindow.reset();  // signs out through Tor while the server is there
    StopConsoleTor();
    FServer.Terminate();
    TInstallationTest::TearDown();
  }

  // The console's Tor folder: Debian's tor and Data/torrc, which joins the private network, opens
  // the SOCKS port the settings name and holds the key of the onion service in onion-auth/.
  void MakeTorFolder(int aSocksPort) {
    FTor = FTemp.path() + "/Tor";
    ASSERT_TRUE(QDir().mkpath(FTor + "/Data"));
    ASSERT_TRUE(QFile::link("/usr/bin/tor", FTor + "/tor"));
    const std::string tor = FTor.toStdString();
    // The test process owns it: tor ends by itself when the test is killed (the console never
    // stops the tor it starts).
    const std::string torrc = "SocksPort 127.0.0.1:" + std::to_string(aSocksPort) + "\nDataDirectory " + tor +
                              "/Data/state\nClientOnionAuthDir " + tor + "/Data/onion-auth\nPidFile " + tor +
                              "/tor.pid\nLog notice file " + tor + "/Data/notice.log\n__OwningControllerProcess " +
                              std::to_string(getpid()) + "\n" + FNetwork.JoinLines();
    WriteTextFile(FTor + "/Data/torrc", QByteArray::fromStdString(torrc));
  }
  pid_t ConsoleTorPid() const { return ReadTextFile(FTor + "/tor.pid").trimmed().toInt(); }
  void StopConsoleTor() {
    if (FTor.isEmpty()) return;
    const pid_t pid = ConsoleTorPid();
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    WaitUntil([&] { return kill(pid, 0) != 0; });
  }
  std::string ConsoleTorLog() const { return ReadTextFile(FTor + "/Data/notice.log").toStdString(); }

  void StartServer() {
    FServer.Start({"--demo", "--listen", "127.0.0.1:" + std::to_string(FServerPort), "--publish",
                   (FInstall + "/shop-console").toStdString(), "--public-host", FOnion, "--public-port",
                   std::to_string(cOnionPort), "--proxy", "127.0.0.1:" + std::to_string(FSocksPort)});
  }
  void SignIn(const QString& aLogin, const QString& aPassword) {
    const int index = FWindow->cbLogins->findData(aLogin, Qt::UserRole);
    ASSERT_GE(index, 0) << aLogin.toStdString();
    FWindow->cbLogins->setCurrentIndex(index);
    FWindow->ePassword->setText(aPassword);
    FWindow->AL_Ok->trigger();
  }
  TfrmCashier* Cashier() const { return dynamic_cast<TfrmCashier*>(FWindow->frmCashier.data()); }
  double Balance(std::int32_t aPlayerID) const {
    const int row = Cashier()->Model()->Cards().IndexOf(aPlayerID);
    return row < 0 ? -1.0 : Cashier()->Model()->Card(row).Balance;
  }
  // Deposits to the first card through its dialog, as the cashier does, and waits for the
  // server's pushes to bring the card's new balance and the shop's.
  void DepositAndSeeItPushed(double aAmount) {
    TfrmCashier* cashier = Cashier();
    const TPlayerCard card = cashier->Model()->Card(0);
    const QString shopBalance = cashier->lblShopBalance->text();
    cashier->cxPlayerSessions->selectionModel()->select(cashier->Model()->index(0, 0),
                                                        QItemSelectionModel::ClearAndSelect);
    OnModalDialog([aAmount](QDialog* aDialog) {
      auto* deposit = dynamic_cast<TfrmCashierDeposit*>(aDialog);
      deposit->SpinEditVal->SetValue(aAmount);
      deposit->AL_OK->trigger();
    });
    cashier->Deposit1->trigger();
    EXPECT_TRUE(
        ServeEventsUntil([&] { return Balance(card.PlayerID) == card.Balance + aAmount; }, std::chrono::seconds(30)))
        << "balance " << Balance(card.PlayerID) << ", was " << card.Balance;
    EXPECT_TRUE(ServeEventsUntil([&] { return cashier->lblShopBalance->text() != shopBalance; }))
        << cashier->lblShopBalance->text().toStdString();
    EXPECT_EQ(FBoxes.Count(), 0u) << FBoxes.Last().Text.toStdString();
  }
  // The deposits the server booked for the cashier: its audit journal.
  std::string Journal() {
    const std::string out = FServer.Dir() + "/journal.csv";
    std::remove(out.c_str());
    EXPECT_EQ(TServerProcess::RunTool({"journal", "--db", FServer.DbFile(), "--account", "cashier", "--csv"}, out), 0);
    return ReadTextFile(QString::fromStdString(out)).toStdString();
  }

  TTorNetwork FNetwork;
  TServerProcess FServer;
  int FServerPort = 0;
  int FSocksPort = 0;  // the console's tor
  std::string FOnion;
  QString FTor;
  TMessageBoxRecorder FBoxes;
  int FTerminated = 0;
  std::unique_ptr<TfrmAuthorize> FWindow;
};

TEST_F(TorJourney, TheCashierWorksThroughTheOnionServiceAndTakesTheSessionBackAfterAServerRestart) {
  ASSERT_NO_FATAL_FAILURE(MakeInstallation("Console", &cExe));
  {
    JOURNEY_STEP("a private Tor network comes up on 127.0.0.1");
    FNetwork.Start();
    std::printf("[  figure  ] Tor network: a consensus after %.1f s (%d start%s)\n", FNetwork.BootstrapSeconds(),
                FNetwork.Starts(), FNetwork.Starts() == 1 ? "" : "s");
    std::fflush(stdout);
  }
  TTorNetwork::TNode* service = nullptr;
  {
    JOURNEY_STEP("the operator publishes the server's port as an onion service, for holders of the chain's key");
    FServerPort = FreePort();
    service = &FNetwork.StartOnionService("onion-service", cOnionPort, FServerPort);
    FOnion = service->OnionAddress;
    ASSERT_EQ(FOnion.size(), 56u + 6u) << FOnion;
    // The commands docs/deployment.md gives: a key pair per chain, the public half for the
    // service, the private half for the consoles' tor; then the service's tor starts again.
    const QString auth = FTemp.path() + "/Tor/Data/onion-auth";
    QProcess keys;
    keys.start(QStringLiteral("/bin/sh"),
               {QStringLiteral(SHOP_SOURCE_DIR "/scripts/onion-client-key"),
                QString::fromStdString(TTorNetwork::OnionServiceDir(*service)), QStringLiteral("chain"), auth});
    ASSERT_TRUE(keys.waitForFinished(30000));
    ASSERT_EQ(keys.exitCode(), 0) << keys.readAllStandardError().toStdString();
    service->Start();
    ASSERT_TRUE(FNetwork.WaitPublished(*service)) << service->LogTail();
    FSocksPort = FreePort();
    StartServer();
  }
  {
    JOURNEY_STEP("the installation's settings file names the onion address and the console's tor");
    const std::string log = FServer.Dir() + "/installation.log";
    ASSERT_EQ(TServerProcess::RunTool(
                  {"installation", "--db", FServer.DbFile(), "--user", "demo", "--out", FInstall.toStdString()}, log),
              0)
        << ReadTextFile(QString::fromStdString(log)).toStdString();
    const auto settings = TSerializer::FromBytes<TSettings>(LoadFileBytes(FInstall + "/Settings.bin"));
    EXPECT_EQ(settings.ConnectionSettings.fHostName, FOnion);
    EXPECT_EQ(settings.ConnectionSettings.fPort, cOnionPort);
    EXPECT_TRUE(settings.ConnectionSettings.fNeedProxy);
    EXPECT_EQ(settings.ConnectionSettings.fProxyHost, "127.0.0.1");
    EXPECT_EQ(settings.ConnectionSettings.fProxyPort, FSocksPort);
    ASSERT_NO_FATAL_FAILURE(MakeTorFolder(FSocksPort));
  }
  {
    JOURNEY_STEP("a tor without the chain's key cannot reach the server");
    TTorNetwork::TNode& stranger = FNetwork.StartClient("stranger");
    EXPECT_NE(SocksConnectReply(stranger.SocksPort, FOnion, cOnionPort, 60), 0);
    // Refused for the missing key, not for a service that is not there.
    EXPECT_TRUE(WaitUntil([&] { return stranger.Log().find("requiring client authorization") != std::string::npos; }))
        << stranger.LogTail();
    stranger.Stop();
  }
  {
    JOURNEY_STEP("the console starts its tor and reaches the server through the onion address");
    const auto started = std::chrono::steady_clock::now();
    FWindow = std::make_unique<TfrmAuthorize>(
        [](bool aManager, IAuthorizeHost* aAuthorize, QWidget* aParent) -> TConsoleWindow* {
          if (aManager) return new TfrmAdministrator(aAuthorize, aParent);
          return new TfrmCashier(aAuthorize, aParent);
        },
        [this] { ++FTerminated; });
    if (ConsoleTorPid() > 0) setpriority(PRIO_PROCESS, ConsoleTorPid(), 10);
    ASSERT_EQ(FBoxes.Count(), 0u) << FBoxes.Last().Text.toStdString() << "\n" << ConsoleTorLog();
    ASSERT_EQ(FTerminated, 0);
    ASSERT_GT(FWindow->cbLogins->count(), 0);
    EXPECT_TRUE(FWindow->ncClient->GetNeedProxy());
    std::printf("[  figure  ] console start to its login list through Tor: %.1f s\n", SecondsSince(started));
    std::fflush(stdout);
    EXPECT_GT(ConsoleTorPid(), 0) << "the console's tor, started from its Tor folder, wrote no pid file";
  }
  {
    JOURNEY_STEP("the cashier signs in and sees the shop's players");
    SignIn("cashier", "cashier1");
    ASSERT_NE(Cashier(), nullptr) << (FBoxes.Count() ? FBoxes.Last().Text.toStdString() : "");
    EXPECT_TRUE(Cashier()->isVisible());
    ASSERT_TRUE(ServeEventsUntil([&] { return Cashier()->Model()->rowCount() > 0; }, std::chrono::seconds(30)));
  }
  {
    JOURNEY_STEP("a deposit of 100 is booked and its pushes come back through Tor");
    DepositAndSeeItPushed(100);
    const std::string journal = Journal();
    EXPECT_NE(journal.find(",deposit,cashier,127.0.0.1:"), std::string::npos) << journal;
    EXPECT_NE(journal.find(",100.00,"), std::string::npos) << journal;
  }
  {
    JOURNEY_STEP("the server restarts and the console takes its session back through Tor");
    const int cards = Cashier()->Model()->rowCount();
    FServer.Kill();
    ASSERT_TRUE(
        ServeEventsUntil([&] { return Cashier()->lblMainInfo->text() == "Not connected!"; }, std::chrono::seconds(30)));
    const auto restarted = std::chrono::steady_clock::now();
    StartServer();
    ASSERT_TRUE(ServeEventsUntil([&] { return Cashier()->Model()->rowCount() == cards; }, std::chrono::seconds(90)))
        << ConsoleTorLog();
    std::printf("[  figure  ] server restart to the restored session through Tor: %.1f s\n", SecondsSince(restarted));
    std::fflush(stdout);
    EXPECT_EQ(Cashier()->lblMainInfo->text(), QStringLiteral("OnLine"));
    EXPECT_TRUE(Cashier()->isVisible());
    EXPECT_EQ(FBoxes.Count(), 0u) << FBoxes.Last().Text.toStdString();
  }
  {
    JOURNEY_STEP("the restored session books a deposit of 50");
    DepositAndSeeItPushed(50);
    EXPECT_NE(Journal().find(",50.00,"), std::string::npos);
  }
}

}  // namespace
