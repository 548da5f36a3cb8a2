// A manager prints the period report of a part of the network: through the real manager window
// against the real shop-server on its demo network, pick a manager in the tree, ask for a period
// the wrong way round and then the right way, read the report, preview it, save it as PDF and
// export it as CSV. The figures are checked against what the server booked in its store, in the
// window, in the PDF's text and in the CSV file. With SHOP_SCREENSHOT_DIR set the journey also
// leaves the preview and the PDF's first page there as pictures.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeView>
#include <set>

#include "CodePage.h"
#include "Commands.h"
#include "ConsoleLink.h"
#include "JourneyStep.h"
#include "MainTab.h"
#include "ModalDialogs.h"
#include "NoAuthorize.h"
#include "NumberFormat.h"
#include "PeriodReport.h"
#include "PeriodReportTab.h"
#include "Platform.h"
#include "QtMainThreadInvoker.h"
#include "Screenshots.h"
#include "ServerProcess.h"
#include "frmAdministrator.h"
#include "ncSources.h"
#include "server/store/ServerStore.h"
#include "server/store/SqlDatabase.h"

namespace {

// The totals the store holds for a manager's branch, with money kept in cents.
struct TBookedTotals {
  int Shifts = 0;
  int Transactions = 0;
  int64_t InCents = 0;
  int64_t OutCents = 0;
};

// What the store holds for the shops below a manager (at any depth) over the shifts that overlap
// the period.
TBookedTotals BookedBelow(const std::string& aStore, int32_t aManagerID, TDateTime aFrom, TDateTime aTo,
                          std::set<std::string>* aShopNames) {
  TSqlDatabase db(aStore);
  // The recursive part yields the manager itself plus every manager below it that is not deleted,
  // at any depth: north above a above b gives north, a and b.
  const char* below =
      "WITH RECURSIVE below(id) AS (SELECT ?1 UNION ALL "
      "SELECT m.id FROM managers m JOIN below b ON m.owner_id = b.id WHERE m.deleted = 0) ";
  TBookedTotals totals;
  {
    // Shop names go into a set, so duplicate names collapse into one entry.
    TSqlStatement st(
        db, std::string(below) + "SELECT name FROM shops WHERE deleted = 0 AND owner_id IN (SELECT id FROM below)");
    st.BindAll(aManagerID);
    while (st.Step()) aShopNames->insert(st.Text(0));
  }
  {
    // A shift overlaps the period when it starts no later than the period's end (?3) and is still
    // current or ended no earlier than its start (?2).
    TSqlStatement st(db, std::string(below) +
                             "SELECT COUNT(*) FROM shifts s JOIN shops p ON p.id = s.shop_id "
                             "WHERE p.deleted = 0 AND p.owner_id IN (SELECT id FROM below) "
                             "AND s.start_time <= ?3 AND (s.current = 1 OR s.end_time >= ?2)");
    st.BindAll(aManagerID, aFrom, aTo);
    EXPECT_TRUE(st.Step());
    totals.Shifts = int(st.Int64(0));
  }
  // The transactions of those same overlapping shifts; COALESCE makes both sums 0 when there are
  // none.
  TSqlStatement st(db, std::string(below) +
                           "SELECT COUNT(t.id), COALESCE(SUM(t.deposit), 0), COALESCE(SUM(t.withdraw), 0) "
                           "FROM transactions t JOIN shifts s ON s.id = t.shift_id JOIN shops p ON p.id = s.shop_id "
                           "WHERE p.deleted = 0 AND p.owner_id IN (SELECT id FROM below) "
                           "AND s.start_time <= ?3 AND (s.current = 1 OR s.end_time >= ?2)");
  st.BindAll(aManagerID, aFrom, aTo);
  EXPECT_TRUE(st.Step());
  totals.Transactions = int(st.Int64(0));
  totals.InCents = st.Cents(1).Value;
  totals.OutCents = st.Cents(2).Value;
  return totals;
}

// Waits up to 60000 ms; on timeout or a nonzero exit it records the tool's error output and
// returns an empty string, so the checks that search the text fail as well.
QString RunTool(const QString& aProgram, const QStringList& aArguments) {
  QProcess process;
  process.start(aProgram, aArguments);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    ADD_FAILURE() << aProgram.toStdString() << " failed: " << process.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(ManagerReportJourney, AManagerPrintsSavesAndExportsTheReportOfTheShopsBelow) {
  TServerProcess server;
  server.Start();
  TQtMainThreadInvoker invoker;
  TncClientSource link;
  // Connects with the server's key converted from UTF-8 to ANSI and a 20000 timeout.
  ConnectLikeTheConsole(link, server.Port(), Utf8ToAnsi(TServerProcess::Key()), invoker, 20000);
  // No authorization window here: the manager window is given the link and the token directly.
  TNoAuthorize authorize;
  TMessageBoxRecorder boxes;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  JOURNEY_STEP("The manager signs in and picks manager-north in the tree");
  auto window = std::make_unique<TfrmAdministrator>(&authorize);
  window->SetncClient(&link);
  TAccount account;
  account.sLogin = "manager";
  account.bPassword = PasswordDigest("manager1");
  // Logs in through the command itself and hands the returned token to the window; an empty token
  // means the login failed.
  const auto token =
      TSerializer::FromBytes<TConnectionSecurity>(link.ExecCommand(cmdLogin, TSerializer::ToBytes(account)));
  ASSERT_FALSE(token.sSecurityToken.empty());
  window->SetSecurityToken(token.sSecurityToken);
  window->resize(1100, 700);
  window->show();
  TAccountTreeNode* north = nullptr;
  // The walk stops at the first node named manager-north.
  window->State().Tree.ForEachNode([&](TAccountTreeNode* aNode) {
    if (aNode->Name == "manager-north") north = aNode;
    return !north;
  });
  ASSERT_NE(north, nullptr);
  // Expanding every branch gives the node a place on screen to click.
  window->tvManagerAccounts->expandAll();
  const QModelIndex northIndex = window->State().Tree.IndexOf(north);
  QTest::mouseClick(window->tvManagerAccounts->viewport(), Qt::LeftButton, {},
                    window->tvManagerAccounts->visualRect(northIndex).center());
  ASSERT_EQ(window->CurrentNodeID(), north->Description->ID);
  ASSERT_EQ(window->CurrentNodeType(), otManager);
  // A manager's node offers its settings file and the report, not a shop's pages.
  EXPECT_TRUE(window->pcTabs->isTabVisible(window->pcTabs->indexOf(window->ReportTab)));
  EXPECT_FALSE(window->pcTabs->isTabVisible(window->pcTabs->indexOf(window->tsShifts)));
  TPeriodReportTab* tab = window->ReportTab;
  window->pcTabs->setCurrentWidget(tab);
  EXPECT_TRUE(tab->deFrom->calendarPopup());

  JOURNEY_STEP("A period that starts after it ends is refused with a hint");
  const QDate today = QDate::currentDate();
  // With From at tomorrow's start the period begins after its end; the one box must be the order
  // hint as a warning, and no report may exist.
  tab->deFrom->setDateTime(QDateTime(today.addDays(1), QTime(0, 0)));
  QTest::mouseClick(tab->btnBuildReport, Qt::LeftButton);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().Text, TPeriodReportBuilder::PeriodOrderHint());
  EXPECT_EQ(boxes.Last().Icon, miWarning);
  EXPECT_FALSE(tab->HasReport());
  EXPECT_FALSE(tab->AL_SavePdf->isEnabled());
  boxes.Clear();

  JOURNEY_STEP("The report of the last three days and today");
  tab->deFrom->setDateTime(QDateTime(today.addDays(-3), QTime(0, 0)));
  tab->AL_BuildReport->trigger();
  ASSERT_EQ(boxes.Count(), 0u) << boxes.Last().Text.toStdString();
  ASSERT_TRUE(tab->HasReport());
  const TPeriodReport& report = tab->Report();
  std::set<std::string> bookedShops;
  // The store is queried over the report's own From and To, so both sides use the same bounds.
  const TBookedTotals booked =
      BookedBelow(server.DbFile(), north->Description->ID, report.From, report.To, &bookedShops);
  std::set<std::string> shops;
  for (const TReportShop& shop : report.Shops) shops.insert(shop.Name.toStdString());
  EXPECT_EQ(shops, bookedShops);
  EXPECT_EQ(report.Totals.Shifts, booked.Shifts);
  EXPECT_EQ(report.Totals.Transactions, booked.Transactions);
  // Money is compared as rounded cents, so a double such as 123.4499999 still matches 12345.
  EXPECT_EQ(std::llround(report.Totals.In * 100), booked.InCents);
  EXPECT_EQ(std::llround(report.Totals.Out * 100), booked.OutCents);
  EXPECT_EQ(std::llround(report.Totals.Total * 100), booked.InCents - booked.OutCents);
  // The same formatting the window uses, so the booked total can be searched for in the window's
  // text and in the PDF's.
  const QString inText = FormatTransactionAmount(double(booked.InCents) / 100);
  const QString shown = tab->tbReport->toPlainText();
  EXPECT_TRUE(shown.contains("manager-north")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(inText)) << shown.toStdString();
  SaveScreenshot(window.get(), "manager-report.png");

  JOURNEY_STEP("The print preview shows the report's pages");
  int previewPages = 0;
  // The handler counts the preview's pages, saves a picture of it and rejects it, so the preview
  // call returns.
  OnModalDialog([&](QDialog* aDialog) {
    auto* preview = aDialog->findChild<QPrintPreviewWidget*>();
    if (preview) previewPages = preview->pageCount();
    aDialog->resize(900, 700);
    SaveScreenshot(aDialog, "manager-report-preview.png");
    aDialog->reject();
  });
  tab->AL_PrintPreviewExecute();
  EXPECT_GE(previewPages, 1);

  JOURNEY_STEP("Saved as PDF, the report holds the same figures");
  QString proposed;
  QString filter;
  // The save dialog stub records the filter and the proposed name and saves under that name in the
  // temporary folder.
  tab->SaveDialog = [&](const QString& aFilter, const QString& aProposed) {
    filter = aFilter;
    proposed = aProposed;
    return dir.filePath(aProposed);
  };
  tab->AL_SavePdf->trigger();
  EXPECT_EQ(filter, "PDF (*.pdf)");
  // The proposed name starts with the manager's name and the period's first day, for example
  // "Report manager-north 2024-05-01" with From on that day.
  EXPECT_TRUE(proposed.startsWith("Report manager-north " + today.addDays(-3).toString("yyyy-MM-dd")))
      << proposed.toStdString();
  EXPECT_TRUE(proposed.endsWith(".pdf"));
  const QString pdf = dir.filePath(proposed);
  QFile pdfFile(pdf);
  ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdfFile.read(5) == "%PDF-");
  // pdftotext keeps the layout and writes to standard output, which RunTool returns.
  const QString pdfText = RunTool("/usr/bin/pdftotext", {"-layout", pdf, "-"});
  EXPECT_TRUE(pdfText.contains("manager-north")) << pdfText.toStdString();
  EXPECT_TRUE(pdfText.contains(inText)) << pdfText.toStdString();
  for (const std::string& name : bookedShops) EXPECT_TRUE(pdfText.contains(QString::fromStdString(name)));
  if (const QString pictures = qEnvironmentVariable("SHOP_SCREENSHOT_DIR"); !pictures.isEmpty())
    RunTool("/usr/bin/pdftoppm", {"-png", "-r", "70", "-f", "1", "-l", "1", "-singlefile", pdf,
                                  QDir(pictures).filePath("manager-report-pdf")});

  JOURNEY_STEP("Exported as CSV, the last row is the total over the shops");
  // The same stub serves the CSV export, so proposed now holds the CSV's name.
  tab->AL_ExportCsv->trigger();
  EXPECT_EQ(filter, "CSV (*.csv)");
  QFile csv(dir.filePath(proposed));
  ASSERT_TRUE(proposed.endsWith(".csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  // Splitting on '\n' leaves an empty piece after the final line break, so the total row is the
  // second to last piece.
  const QList<QByteArray> lines = csv.readAll().split('\n');
  ASSERT_GE(lines.size(), 3);
  const QByteArray last = lines[lines.size() - 2].trimmed();
  // The total row: the branch's label, "Total", three empty fields, in, out and net in shortest
  // decimal form (1234.5, not 1234.50), then shifts and transactions, with a trailing comma.
  const QByteArray expected =
      "All shops of manager-north,Total,,," +
      QByteArray::number(double(booked.InCents) / 100, 'f', QLocale::FloatingPointShortest) + "," +
      QByteArray::number(double(booked.OutCents) / 100, 'f', QLocale::FloatingPointShortest) + "," +
      QByteArray::number(double(booked.InCents - booked.OutCents) / 100, 'f', QLocale::FloatingPointShortest) + "," +
      QByteArray::number(booked.Shifts) + "," + QByteArray::number(booked.Transactions) + ",";
  EXPECT_EQ(last.toStdString(), expected.toStdString());

  JOURNEY_STEP("Another node forgets the report");
  // Selecting the first shop node must drop the report and disable printing.
  window->tvManagerAccounts->setCurrentIndex(window->State().Tree.IndexOf(window->State().Tree.FirstShopNode()));
  EXPECT_FALSE(tab->HasReport());
  EXPECT_FALSE(tab->AL_Print->isEnabled());
  window->close();
}

}  // namespace
