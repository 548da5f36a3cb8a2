// The manager console against the real reference server with its demo network, over loopback
// with the link configured as the console configures it: sign in as the demo manager, see the
// tree, select a shop, download a settings file and decode it. With SHOP_SCREENSHOT_DIR set the
// test also saves pictures of the window there (docs/manager-*.png under Xvfb).
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include "AdminTestSupport.h"
#include "CodePage.h"
#include "ConnectionStatusBar.h"
#include "ConsoleLink.h"
#include "ListCopyExport.h"
#include "NoAuthorize.h"
#include "Platform.h"
#include "QtMainThreadInvoker.h"
#include "ScriptedPeer.h"
#include "ServerProcess.h"
#include "frmAdministrator.h"
#include "ncSources.h"
#include "server/store/ServerStore.h"

namespace {

// The whole window, or its lowest aBottom pixels.
void Screenshot(QWidget* aWindow, const char* aName, int aBottom = 0) {
  const QByteArray dir = qgetenv("SHOP_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  ProcessMessages();
  const QRect area = aBottom ? QRect(0, aWindow->height() - aBottom, aWindow->width(), aBottom) : aWindow->rect();
  aWindow->grab(area).save(QDir(QString::fromLocal8Bit(dir)).filePath(aName));
}

TEST(ManagerConsoleWithTheReferenceServer, SignsInShowsTheTreeAndDownloadsASettingsFile) {
  TServerProcess server;
  server.Start({"--demo", "--simulate"});

  TQtMainThreadInvoker invoker;
  TncClientSource link;
  ConnectLikeTheConsole(link, server.Port(), Utf8ToAnsi(TServerProcess::Key()), invoker, 20000);

  TNoAuthorize authorize;
  TMessageBoxRecorder boxes;
  auto window = std::make_unique<TfrmAdministrator>(&authorize);
  window->SetncClient(&link);
  TAccount account;
  account.sLogin = "manager";
  account.bPassword = PasswordDigest("manager1");
  const auto token =
      TSerializer::FromBytes<TConnectionSecurity>(link.ExecCommand(cmdLogin, TSerializer::ToBytes(account)));
  ASSERT_FALSE(token.sSecurityToken.empty());
  window->SetSecurityToken(token.sSecurityToken);
  window->resize(1100, 640);
  window->show();

  // The tree: the demo manager on top, its two managers, five shops, one of them blocked.
  const TAccountTreeModel& tree = window->State().Tree;
  ASSERT_EQ(tree.TopLevelCount(), 1);
  EXPECT_EQ(tree.TopLevelNode(0)->Name, "manager");
  EXPECT_TRUE(tree.TopLevelNode(0)->Description->Yourself);
  int managers = 0, shops = 0, blocked = 0;
  tree.ForEachNode([&](TAccountTreeNode* aNode) {
    (aNode->Description->NodeType == otManager ? managers : shops)++;
    blocked += aNode->ImageIndex == 2;
    return true;
  });
  EXPECT_EQ(managers, 3);
  EXPECT_EQ(shops, 5);
  EXPECT_EQ(blocked, 1);
  EXPECT_TRUE(window->tvManagerAccounts->isExpanded(tree.IndexOf(tree.TopLevelNode(0))));

  // The first shop is selected and its lists are filled from the shop data.
  ASSERT_NE(window->CurrentShopID(), -1);
  EXPECT_GT(window->State().Players.RowCount(), 0);
  const TSettingsFilesModel& files = window->State().SettingsFiles;
  ASSERT_GT(files.RowCount(), window->State().Players.RowCount());  // players, then the cashier
  EXPECT_EQ(files.ObjectType(files.RowCount() - 1), otCashier);
  window->pcTabs->setCurrentWidget(window->tsPlayers);
  Screenshot(window.get(), "manager-players.png");

  // A shop without a balance limit shows its figures and current shift on the Main tab.
  TAccountTreeNode* unlimited = nullptr;
  tree.ForEachNode([&](TAccountTreeNode* aNode) {
    if (aNode->Description->NodeType == otShop && aNode->Description->Unlimit) unlimited = aNode;
    return !unlimited;
  });
  ASSERT_NE(unlimited, nullptr);
  window->tvManagerAccounts->expandAll();
  window->tvManagerAccounts->setCurrentIndex(tree.IndexOf(unlimited));
  EXPECT_EQ(window->CurrentShopID(), unlimited->Description->ID);
  window->pcTabs->setCurrentWidget(window->tsMain);
  EXPECT_FALSE(window->lblShiftStart->text().isEmpty());
  EXPECT_FALSE(window->lblTotalIn->text().isEmpty());
  Screenshot(window.get(), "manager-main.png");

  // Download the cashier's settings file and read it back.
  QTemporaryDir dir;
  const QString target = dir.filePath("Settings.bin");
  window->SaveDialog = [&] { return target; };
  // The status bar: the link's state and the round trip of the requests just answered.
  auto* health = window->statusBar()->findChild<QLabel*>(QStringLiteral("lblLinkHealth"));
  ASSERT_NE(health, nullptr);
  EXPECT_TRUE(TScriptedPeer::PumpUntil([&] {
    return health->text().startsWith("RTT ") && !health->text().startsWith("RTT -");
  })) << health->text().toStdString();
  EXPECT_TRUE(health->text().endsWith("reconnects 0")) << health->text().toStdString();
  Screenshot(window.get(), "manager-status-bar.png", 120);

  window->pcTabs->setCurrentWidget(window->tsSettings);
  Screenshot(window.get(), "manager-settings.png");
  window->cxSettingsFilesDownloadPropertiesButtonClick(files.RowCount() - 1);
  ASSERT_EQ(boxes.Count(), 1u);  // the saved file's fingerprint
  EXPECT_EQ(boxes.Last().Icon, miInformation);
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const auto settings = TSerializer::FromBytes<TSettings>(TBytes(bytes.begin(), bytes.end()));
  EXPECT_FALSE(settings.LoginSettings.UserName.empty());
  EXPECT_EQ(settings.ConnectionSettings.fPort, server.Port());

  // The players list exported as CSV, opened as text: numbers unformatted, dates in ISO 8601.
  window->pcTabs->setCurrentWidget(window->tsPlayers);
  auto* exporter = window->cxPlayers->findChild<TListCopyExport*>();
  ASSERT_NE(exporter, nullptr);
  const QString csvName = dir.filePath("Players.csv");
  exporter->SaveDialog = [&] { return csvName; };
  exporter->AL_ExportCsv->trigger();
  QFile csv(csvName);
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QString csvText = QString::fromUtf8(csv.readAll());
  EXPECT_TRUE(csvText.startsWith("Name,Balance,Game,StartTime,EndTime,Deposit,Withdraw,Spin\r\n"));
  EXPECT_EQ(csvText.count("\r\n"), window->State().Players.RowCount() + 1);
  QPlainTextEdit viewer;
  viewer.setWindowTitle("Players.csv");
  viewer.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  viewer.setLineWrapMode(QPlainTextEdit::NoWrap);
  viewer.setPlainText(csvText);
  viewer.resize(900, 260);
  viewer.show();
  Screenshot(&viewer, "manager-export-csv.png");
  viewer.hide();

  // The status bar: online while the link is up, "Not connected!" once it is lost.
  EXPECT_EQ(window->StatusBar->lblConnection->text(), "OnLine");
  Screenshot(window.get(), "manager-status-bar-online.png");
  window->ncClientDisconnected();
  EXPECT_EQ(window->StatusBar->lblConnection->text(), "Not connected!");
  Screenshot(window.get(), "manager-status-bar-offline.png");

  window->close();
  link.SetActive(false);
}

}  // namespace
