// The cashier console against the real reference server with its demo network: sign in as the
// demo cashier, deposit to a player and see the card's balance change through the server's push.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "AmountSpinEdit.h"
#include "Codec.h"
#include "Commands.h"
#include "Platform.h"
#include "PlayerSessionsModel.h"
#include "PlayerSessionsView.h"
#include "QtMainThreadInvoker.h"
#include "Records.h"
#include "ScriptedPeer.h"
#include "Serializer.h"
#include "frmCashier.h"
#include "frmCashierDeposit.h"

namespace {
class TNoAuthorize : public IAuthorizeHost {
public:
  void Deauthorize(const std::string&) override {}
  void ShowAgain(bool) override {}
  void CloseAuthorization() override {}
};

// Starts shop-server with the demo network on a free port; Port() is 0 when it did not come up.
class TServerProcess {
public:
  TServerProcess() {
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.start(QStringLiteral(SHOP_SERVER_PATH),
                   {"serve", "--demo", "--listen", "127.0.0.1:0", "--key", QString::fromLatin1(Key), "--db",
                    FDir.filePath("shop.db")});
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QString log;
    TScriptedPeer::PumpUntil([&] {
      FProcess.waitForReadyRead(10);
      log += QString::fromUtf8(FProcess.readAll());
      const auto match = listening.match(log);
      if (match.hasMatch()) FPort = match.captured(1).toInt();
      return FPort != 0 || FProcess.state() == QProcess::NotRunning;
    });
  }
  ~TServerProcess() {
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000)) FProcess.kill();
  }
  int Port() const { return FPort; }
  static constexpr const char* Key = "DemoLinkKey2026";

private:
  QTemporaryDir FDir;
  QProcess FProcess;
  int FPort = 0;
};
}  // namespace

TEST(CashierAgainstTheServer, ADepositReachesTheCardThroughThePushedBalance) {
  TServerProcess server;
  ASSERT_NE(server.Port(), 0) << "shop-server did not start";
  TMessageBoxRecorder boxes;
  TQtMainThreadInvoker invoker;
  TncClientSource client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.SetEncryption(etTwoFish);
  client.SetEncryptionKey(TServerProcess::Key);
  client.SetMainThreadInvoker(&invoker);
  client.SetReaderUseMainThread(true);
  client.SetCommandProcessorType(cpReaderContextOnly);
  client.SetActive(true);

  // Sign in as the authorization window does.
  const auto logins = TSerializer::FromBytes<TAdminLoginInfos>(
      client.ExecCommand(cmdGetLogins, TSerializer::ToBytes(TConnectionSecurity{"demo"})));
  std::string login;
  for (const TAdminLoginInfo& item : logins.Items)
    if (item.lType != 2) login = item.Login;
  ASSERT_FALSE(login.empty());
  const std::string password = "cashier1";
  TAccount account{login, GetHash(TBytes(password.begin(), password.end()), haSHA256)};
  TNoAuthorize authorize;
  auto* window = new TfrmCashier(&authorize);
  window->SetncClient(&client);
  const std::string token =
      TSerializer::FromBytes<TConnectionSecurity>(client.ExecCommand(cmdLogin, TSerializer::ToBytes(account)))
          .sSecurityToken;
  ASSERT_FALSE(token.empty());
  window->SetSecurityToken(token);
  window->show();
  ASSERT_GT(window->Model()->rowCount(), 0);
  EXPECT_EQ(boxes.Count(), 0u);

  const TPlayerCard card = window->Model()->Card(0);
  window->cxPlayerSessions->selectionModel()->select(window->Model()->index(0, 0),
                                                     QItemSelectionModel::ClearAndSelect);
  auto* timer = new QTimer;
  timer->setInterval(1);
  QObject::connect(timer, &QTimer::timeout, [timer] {
    if (auto* dialog = dynamic_cast<TfrmCashierDeposit*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      dialog->SpinEditVal->SetValue(100);
      dialog->AL_OK->trigger();
    }
  });
  timer->start();
  window->Deposit1->trigger();

  auto balance = [&] {
    const int row = window->Model()->Cards().IndexOf(card.PlayerID);
    return row < 0 ? -1.0 : window->Model()->Card(row).Balance;
  };
  EXPECT_TRUE(TScriptedPeer::PumpUntil([&] { return balance() == card.Balance + 100; }))
      << "balance " << balance() << ", was " << card.Balance;
  EXPECT_FALSE(window->lblShopBalance->text().isEmpty());  // the shop balance came with it
  EXPECT_EQ(boxes.Count(), 0u);

  window->close();
  delete window;
  invoker.Cancel();
  client.SetActive(false);
}
