// A manager copies and exports lists holding a player whose name a spreadsheet would run as a
// formula: the real manager window (offscreen) against the real shop-server with its demo network.
#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "CodePage.h"
#include "Commands.h"
#include "ConsoleLink.h"
#include "JourneyStep.h"
#include "ListCopyExport.h"
#include "ListExport.h"
#include "MainTab.h"
#include "NoAuthorize.h"
#include "Platform.h"
#include "QtMainThreadInvoker.h"
#include "Serializer.h"
#include "ServerProcess.h"
#include "ShiftsTransactions.h"
#include "frmAdministrator.h"
#include "frmEditPlayer.h"
#include "ncSources.h"
#include "server/store/ServerStore.h"

namespace {

// A player name that starts with '=', which a spreadsheet would evaluate as a formula.
const QString cFormulaName = QStringLiteral("=HYPERLINK(\"http://x.io\",\"y\")");

// The row of aView whose column aColumn shows aText; -1 for none.
int RowShowing(QTableView* aView, int aColumn, const QString& aText) {
  // Compares the display text of column aColumn row by row and returns the first match.
  for (int row = 0; row < aView->model()->rowCount(); ++row)
    if (aView->model()->index(row, aColumn).data().toString() == aText) return row;
  return -1;
}

TEST(ManagerExportJourney, AFormulaNamedPlayerIsCopiedAndExportedAsTextBesideNumbers) {
  TServerProcess server;
  TQtMainThreadInvoker invoker;
  TncClientSource client;
  TNoAuthorize authorize;
  TMessageBoxRecorder boxes;
  std::unique_ptr<TfrmAdministrator> window;
  {
    JOURNEY_STEP("the manager signs in to the demo network");
    server.Start({"--demo", "--simulate"});
    ConnectLikeTheConsole(client, server.Port(), Utf8ToAnsi(TServerProcess::Key()), invoker, 20000);
    TAccount account;
    account.sLogin = "manager";
    account.bPassword = PasswordDigest("manager1");
    const std::string token =
        TSerializer::FromBytes<TConnectionSecurity>(client.ExecCommand(cmdLogin, TSerializer::ToBytes(account)))
            .sSecurityToken;
    ASSERT_FALSE(token.empty());
    window = std::make_unique<TfrmAdministrator>(&authorize);
    window->SetncClient(&client);
    window->SetSecurityToken(token);
    window->resize(1100, 640);
    window->show();
    ASSERT_GT(window->State().Tree.NodeCount(), 0);
  }
  {
    JOURNEY_STEP("select the shop Lucky Star and add a player named like a formula");
    TAccountTreeNode* shop = nullptr;
    // The callback returns true until the shop is found.
    window->State().Tree.ForEachNode([&](TAccountTreeNode* aNode) {
      if (aNode->Description && aNode->Description->NodeType == otShop && aNode->Description->Name == "Lucky Star")
        shop = aNode;
      return !shop;
    });
    ASSERT_NE(shop, nullptr);
    window->tvManagerAccounts->expandAll();
    window->tvManagerAccounts->setCurrentIndex(window->State().Tree.IndexOf(shop));
    window->pcTabs->setCurrentWidget(window->tsPlayers);
    // Fills in the name and presses OK in code instead of showing the dialog, and reports whether
    // it was accepted. The reference cast throws if any other dialog comes up.
    window->AccountActions().SetDialogRunner([](QDialog& aDialog) {
      auto& dialog = dynamic_cast<TfrmEditPlayer&>(aDialog);
      dialog.edName->setText(cFormulaName);
      dialog.AL_OkExecute();
      return dialog.result() == QDialog::Accepted;
    });
    window->AL_AddPlayer->trigger();
    // The streamed message is evaluated only when the check fails, so Last is never called while
    // no box was recorded.
    EXPECT_EQ(boxes.Count(), 0u) << boxes.Last().Text.toStdString();
    // The list is read back from the server after the add.
    ASSERT_GE(RowShowing(window->cxPlayers, 0, cFormulaName), 0) << "the server did not list the new player";
  }
  {
    JOURNEY_STEP("copy the player's row with Ctrl+C");
    const int row = RowShowing(window->cxPlayers, 0, cFormulaName);
    window->cxPlayers->setFocus();
    window->cxPlayers->selectRow(row);
    // The clipboard is cleared first, so stale text cannot pass the checks.
    QGuiApplication::clipboard()->clear();
    QTest::keySequence(window->cxPlayers, QKeySequence::Copy);
    const QStringList lines = QGuiApplication::clipboard()->text().split('\n');
    // Three lines: the header, the selected row, and the empty piece after the trailing newline.
    ASSERT_EQ(lines.size(), 3) << QGuiApplication::clipboard()->text().toStdString();
    const QStringList fields = lines[1].split('\t');
    // The name is copied with a leading apostrophe so a spreadsheet keeps it as text, while the
    // balance stays a bare number.
    EXPECT_EQ(fields.value(0), "'" + cFormulaName);
    EXPECT_EQ(fields.value(1), "0");  // the balance stays a number
  }
  QTemporaryDir dir;
  {
    JOURNEY_STEP("export the players list as CSV");
    auto* exporter = window->cxPlayers->findChild<TListCopyExport*>();
    ASSERT_NE(exporter, nullptr);
    const QString file = dir.filePath("Players.csv");
    // The save dialog is replaced by a fixed path, so no file dialog opens.
    exporter->SaveDialog = [file] { return file; };
    exporter->AL_ExportCsv->trigger();
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    // In the CSV the apostrophe-prefixed name is quoted, its inner quotes are doubled, the balance
    // that follows is unquoted, and records end with CRLF.
    EXPECT_TRUE(text.contains("\r\n\"'=HYPERLINK(\"\"http://x.io\"\",\"\"y\"\")\",0,")) << text.toStdString();
    EXPECT_FALSE(text.contains("\r\n=")) << "a record starts with a live formula";
  }
  {
    JOURNEY_STEP("export the current shift's movements: payouts stay negative numbers");
    window->pcTabs->setCurrentWidget(window->tsMain);
    QTableView* view = window->cxNoLimitTransactions->View();
    auto* exporter = view->findChild<TListCopyExport*>();
    ASSERT_NE(exporter, nullptr);
    const QString file = dir.filePath("Current shift.csv");
    exporter->SaveDialog = [file] { return file; };
    exporter->AL_ExportCsv->trigger();
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> records = csv.readAll().split('\n');
    int negative = 0;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
      // Only payouts are checked, using the same export value the list gives the exporter. The
      // matching record is at row + 1 because the header comes first, and splitting on '\n' leaves
      // the '\r', so the field must end its record.
      const QVariant inOut = view->model()->index(row, TTransactionsModel::colInOut).data(ExportRole);
      if (inOut.toDouble() >= 0) continue;
      ++negative;
      EXPECT_TRUE(records.value(row + 1).endsWith("," + ExportField(inOut).toUtf8() + "\r"))
          << records.value(row + 1).toStdString();
    }
    // Without a single payout in the demo shift, the loop would check nothing.
    EXPECT_GT(negative, 0) << "the demo shift holds no payout";
  }
  window->SetncClient(nullptr);
  window->hide();
  invoker.Cancel();
  client.SetActive(false);
}

}  // namespace
