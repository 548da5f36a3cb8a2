// The cashier console against the real reference server with its demo network: sign in as the
// demo cashier, deposit to a player and see the card's balance change through the server's push.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "AmountSpinEdit.h"
#include "Codec.h"
#include "Commands.h"
#include "ConsoleLink.h"
#include "LinkHealthLabel.h"
#include "NoAuthorize.h"
#include "Platform.h"
#include "PlayerSessionsModel.h"
#include "PlayerSessionsView.h"
#include "QtMainThreadInvoker.h"
#include "Records.h"
#include "ScriptedPeer.h"
#include "Serializer.h"
#include "ServerProcess.h"
#include "frmCashier.h"
#include "frmCashierDeposit.h"

TEST(CashierAgainstTheServer, ADepositReachesTheCardThroughThePushedBalance) {
  TServerProcess server;
  server.Start();
  ASSERT_NE(server.Port(), 0) << "shop-server did not start";
  TMessageBoxRecorder boxes;
  TQtMainThreadInvoker invoker;
  TncClientSource client;
  ConnectLikeTheConsole(client, server.Port(), TServerProcess::Key(), invoker);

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
  window->cxPlayerSessions->selectionModel()->select(window->Model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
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
  // Beside the state, the link's health: the answered requests give it a round trip.
  EXPECT_TRUE(TScriptedPeer::PumpUntil([&] {
    return window->lblLinkHealth->text().startsWith("RTT ") && !window->lblLinkHealth->text().startsWith("RTT -");
  })) << window->lblLinkHealth->text().toStdString();

  window->close();
  delete window;
  invoker.Cancel();
  client.SetActive(false);
}
