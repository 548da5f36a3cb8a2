// The period report without widgets: its totals against what the reference server booked in its
// store for a demo period (a shop, a manager's subtree, the whole network), the refused period,
// and the rows it exports.
#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <set>

#include "AdminState.h"
#include "Commands.h"
#include "Exception.h"
#include "ListExport.h"
#include "NumberFormat.h"
#include "PeriodReport.h"
#include "ServerProcess.h"
#include "server/store/SqlDatabase.h"

namespace {

// What the store holds for one shop's shifts of a period: the shifts that overlap it, whole.
TReportTotals Booked(TSqlDatabase& aDb, int32_t aShopID, TDateTime aFrom, TDateTime aTo) {
  TReportTotals totals;
  {
    // A shift overlaps the period when it started no later than the end (?3) and is either still
    // open or ended no earlier than the start (?2); an open shift passes whatever its end_time
    // holds, while one that ended before aFrom or began after aTo is left out.
    TSqlStatement st(aDb,
                     "SELECT COUNT(*) FROM shifts WHERE shop_id = ?1 AND start_time <= ?3 "
                     "AND (current = 1 OR end_time >= ?2)");
    // aFrom and aTo go second and third, matching the ?2 start and ?3 end the query uses.
    st.BindAll(aShopID, aFrom, aTo);
    // An aggregate without GROUP BY yields exactly one row, so the first step must produce it.
    EXPECT_TRUE(st.Step());
    totals.Shifts = int(st.Int64(0));
  }
  // Transactions are counted through the same overlap test on their shift, so a shift that
  // overlaps the period only partly brings all of its movements; COALESCE turns the sums of a shop
  // without transactions into 0 instead of NULL.
  TSqlStatement st(aDb,
                   "SELECT COUNT(t.id), COALESCE(SUM(t.deposit), 0), COALESCE(SUM(t.withdraw), 0) "
                   "FROM transactions t JOIN shifts s ON s.id = t.shift_id WHERE s.shop_id = ?1 "
                   "AND s.start_time <= ?3 AND (s.current = 1 OR s.end_time >= ?2)");
  st.BindAll(aShopID, aFrom, aTo);
  EXPECT_TRUE(st.Step());
  totals.Transactions = int(st.Int64(0));
  // Cents values are whole hundredths, so a stored 12345 becomes 123.45.
  totals.In = double(st.Cents(1).Value) / 100;
  totals.Out = double(st.Cents(2).Value) / 100;
  // Total is the net of the two, e.g. 300 in and 120 out give 180.
  totals.Total = totals.In - totals.Out;
  return totals;
}

// The shops below a manager, at any depth, as the store links them.
std::set<int32_t> BookedShopsBelow(TSqlDatabase& aDb, int32_t aManagerID) {
  // The recursion starts from the manager itself and adds, step by step, each undeleted manager
  // owned by one already found, so shops two or more levels down are reached; a deleted manager is
  // not added, so the managers below it are not reached through it either.
  TSqlStatement st(aDb,
                   "WITH RECURSIVE below(id) AS (SELECT ?1 UNION ALL "
                   "SELECT m.id FROM managers m JOIN below b ON m.owner_id = b.id WHERE m.deleted = 0) "
                   "SELECT id FROM shops WHERE deleted = 0 AND owner_id IN (SELECT id FROM below)");
  st.BindAll(aManagerID);
  std::set<int32_t> shops;
  while (st.Step()) shops.insert(int32_t(st.Int64(0)));
  return shops;
}

// Counts must match exactly; money may differ by less than half a cent, which absorbs
// floating-point sums.
void ExpectTotals(const TReportTotals& aActual, const TReportTotals& aExpected) {
  EXPECT_EQ(aActual.Shifts, aExpected.Shifts);
  EXPECT_EQ(aActual.Transactions, aExpected.Transactions);
  EXPECT_NEAR(aActual.In, aExpected.In, 0.005);
  EXPECT_NEAR(aActual.Out, aExpected.Out, 0.005);
  EXPECT_NEAR(aActual.Total, aExpected.Total, 0.005);
}

TEST(PeriodReportWithTheReferenceServer, TotalsOfAShopAndOfAManagersSubtreeMatchTheStore) {
  TServerProcess server;
  server.Start();
  TTestConsole console(server.Port());
  TAdminState state;
  const std::string token = console.Login("manager", "manager1");
  ASSERT_FALSE(token.empty());
  state.Session.SignIn(token);
  // Every command the state and the report builder send goes to the logged-in console.
  state.Exec = [&console](int32_t aCmd, const TBytes& aData) { return console.Exec(aCmd, aData); };
  state.LoadManagerTree();
  ASSERT_GT(state.Tree.NodeCount(), 0);

  // The demo's three closed days and today's open shift.
  const TDateTime from = Date() - 3;
  // Now rather than the end of today, so the shift opened today falls inside the period; TDateTime
  // counts in days, so Date() - 3 is three days before today.
  const TDateTime to = Now();
  // The server's own store, read directly, gives the expected figures independently of the
  // report's requests.
  TSqlDatabase booked(server.DbFile());

  struct TCase {
    const char* Node;
    TObjectType Type;
  };
  // A shop, a manager below the signed-in one, and the signed-in manager, whose subtree is the
  // whole network.
  for (const TCase& c :
       {TCase{"Central Hall", otShop}, TCase{"manager-north", otManager}, TCase{"manager", otManager}}) {
    SCOPED_TRACE(c.Node);
    const TAccountTreeNode* node = nullptr;
    // Name and type must both match; the callback returns true until a match is found, so the walk
    // goes on only while nothing has been found.
    state.Tree.ForEachNode([&](TAccountTreeNode* aNode) {
      if (aNode->Name == c.Node && aNode->Description->NodeType == c.Type) node = aNode;
      return !node;
    });
    ASSERT_NE(node, nullptr);
    std::vector<std::pair<int, int>> progress;
    // The last argument records each progress report as a (done, all) pair.
    const TPeriodReport report = TPeriodReportBuilder::Build(
        *node, from, to, token, state.Exec, [&](int aDone, int aAll) { progress.emplace_back(aDone, aAll); });

    EXPECT_EQ(report.NodeName, c.Node);
    EXPECT_EQ(report.Manager, c.Type == otManager);
    std::set<int32_t> shops;
    for (const TReportShop& shop : report.Shops) shops.insert(shop.ShopID);
    const std::set<int32_t> expectedShops =
        c.Type == otShop ? std::set<int32_t>{node->Description->ID} : BookedShopsBelow(booked, node->Description->ID);
    EXPECT_EQ(shops, expectedShops);
    ASSERT_FALSE(progress.empty());
    // The final progress call says every shop is done, e.g. (3, 3) for three shops.
    EXPECT_EQ(progress.back(), std::make_pair(int(shops.size()), int(shops.size())));

    // Sums of the store's per-shop figures; the report's grand total must equal these, not just
    // agree with its own shop rows.
    TReportTotals all;
    for (const TReportShop& shop : report.Shops) {
      SCOPED_TRACE(shop.Name.toStdString());
      const TReportTotals expected = Booked(booked, shop.ShopID, from, to);
      ExpectTotals(shop.Totals, expected);
      all.Shifts += expected.Shifts;
      all.Transactions += expected.Transactions;
      all.In += expected.In;
      all.Out += expected.Out;
      all.Total += expected.Total;
    }
    ExpectTotals(report.Totals, all);
    // The demo booked deposits and withdrawals on every day of the period in every shop.
    EXPECT_GT(report.Totals.In, 0);
    EXPECT_GT(report.Totals.Out, 0);
    // Each movement belongs to exactly one day, so the daily columns must add up to the period
    // totals.
    double daysIn = 0, daysOut = 0;
    for (const TReportDay& day : report.Days) {
      daysIn += day.In;
      daysOut += day.Out;
    }
    EXPECT_NEAR(daysIn, report.Totals.In, 0.005);
    EXPECT_NEAR(daysOut, report.Totals.Out, 0.005);
    // One entry per day with movements, in order, inside the period: the three closed days and
    // today (the demo's today may begin yesterday shortly after midnight).
    EXPECT_GE(report.Days.size(), 3u);
    for (size_t i = 0; i < report.Days.size(); ++i) {
      EXPECT_GE(report.Days[i].Day, DateTimeToQDateTime(from).date());
      EXPECT_LE(report.Days[i].Day, DateTimeToQDateTime(to).date());
      // Strictly increasing, so no day appears twice.
      if (i) EXPECT_LT(report.Days[i - 1].Day, report.Days[i].Day);
    }
  }
}

TEST(PeriodReport, APeriodStartingAfterItsEndIsRefusedWithoutARequest) {
  TAccountTreeModel tree;
  auto description = std::make_unique<TNodeDescription>();
  description->ID = 10;
  description->NodeType = otShop;
  // One shop node with ID 10 is enough, since the period check comes before any request.
  TAccountTreeNode* shop = tree.AddNode(nullptr, "Shop", 0, std::move(description));
  int requests = 0;
  // Counts the calls and answers with an empty shifts list, so an accepted period still builds a
  // report.
  const TCommandExec exec = [&](int32_t, const TBytes&) {
    ++requests;
    return TSerializer::ToBytes(TAdminShopsShifts{});
  };
  try {
    // The start is noon and the end six in the morning of the same day, a quarter of a day
    // earlier.
    TPeriodReportBuilder::Build(*shop, 46000.5, 46000.25, "token", exec);
    FAIL() << "the period was accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(QString::fromStdString(e.Message()), TPeriodReportBuilder::PeriodOrderHint());
  }
  // The refusal happens before any command is sent.
  EXPECT_EQ(requests, 0);
  // A period of one moment is a period.
  EXPECT_NO_THROW(TPeriodReportBuilder::Build(*shop, 46000.5, 46000.5, "token", exec));
  // The equal-bounds period made exactly one request, for the single shop.
  EXPECT_EQ(requests, 1);
}

TTransaction Movement(TDateTime aTime, double aDeposit, double aWithdraw) {
  TTransaction t;
  t.Time = aTime;
  t.Deposit = aDeposit;
  t.Withdraw = aWithdraw;
  return t;
}

TEST(PeriodReport, ExportsShiftsShopTotalsAndTheTotalAsDataWithFormulasNeutralised) {
  // Fixes both separators so the number texts expected below are predictable.
  FormatSettings() = TFormatSettings{QChar('.'), QChar(',')};
  const TDateTime day = 46000;  // 09.12.2025
  TAdminShopsShift closed;
  closed.ShiftID = 7;
  closed.StartTime = day + 0.375;
  closed.EndtimeTime = day + 0.9;
  // 0.2 agrees with the movements below: 0.1 + 0.2 in, less 0.1 out.
  closed.TotalAmount = 0.2;
  // Notes that look like a spreadsheet formula; the CSV below carries them quoted and with a
  // leading apostrophe.
  closed.Notes = "=HYPERLINK(\"x\")";
  closed.Transactions = {Movement(day + 0.4, 0.1, 0), Movement(day + 0.5, 0.2, 0), Movement(day + 0.6, 0, 0.1)};
  TAdminShopsShift open;
  open.ShiftID = 8;
  open.Current = true;
  open.StartTime = day + 0.9;
  open.TotalAmount = -50;
  // Its only movement is at day + 1.1, on the next day, which gives the report a second day entry
  // with 50 out.
  open.Transactions = {Movement(day + 1.1, 0, 50)};
  std::vector<TReportShop> shops(2);
  shops[0].ShopID = 1;
  shops[0].Name = "A";
  shops[1].ShopID = 2;
  // A name containing a comma, which the CSV must quote.
  shops[1].Name = "B, the second";
  // One shifts answer per shop, in the order of the shops: A gets both shifts, B none.
  const TPeriodReport report = TPeriodReportBuilder::FromShifts(
      "Boss", true, day, day + 2, shops, {TAdminShopsShifts{{closed, open}}, TAdminShopsShifts{}});

  // Cents add up exactly: 0.1 + 0.2 is 0.3 here.
  EXPECT_EQ(report.Shops[0].Totals.In, 0.3);
  // 50.1 is the closed shift's 0.1 plus the open shift's 50, the total is 0.3 - 50.1 = -49.8, and
  // the four movements come from two shifts.
  EXPECT_EQ(report.Totals.Out, 50.1);
  EXPECT_EQ(report.Totals.Total, -49.8);
  EXPECT_EQ(report.Totals.Shifts, 2);
  EXPECT_EQ(report.Totals.Transactions, 4);
  ASSERT_EQ(report.Days.size(), 2u);
  EXPECT_EQ(report.Days[1].Day, QDate(2025, 12, 10));
  EXPECT_EQ(report.Days[1].Out, 50);

  TPeriodReportModel model;
  // Rows come out as each shop's shifts followed by its total, then one total for all shops: here
  // rows 0 and 1 are A's shifts, 2 is A's total, 3 is B's total and 4 is the grand total.
  model.Fill(report);
  QList<int> columns, rows;
  for (int column = 0; column < model.columnCount(); ++column) columns << column;
  for (int row = 0; row < model.rowCount(); ++row) rows << row;
  // Dates are formatted by the same ExportField the export uses, so the expectation does not
  // depend on the date format.
  const QByteArray start = ExportField(DateTimeToQDateTime(day + 0.375)).toUtf8();
  const QByteArray end = ExportField(DateTimeToQDateTime(day + 0.9)).toUtf8();
  // The open shift starts when the closed one ends, so its start field is the closed shift's end
  // text and its end field is empty.
  EXPECT_EQ(CsvBytes(model, columns, rows),
            "Shop,Shift,Shift start date,Shift end date,Deposit (IN),Withdraw (OUT),Total amount,Shifts count,"
            "Transactions count,Notes\r\n"
            "A,7," +
                start + "," + end +
                ",0.3,0.1,0.2,1,3,\"'=HYPERLINK(\"\"x\"\")\"\r\n"
                "A,8," +
                end +
                ",,0,50,-50,1,1,\r\n"
                "A,Total,,,0.3,50.1,-49.8,2,4,\r\n"
                "\"B, the second\",Total,,,0,0,0,0,0,\r\n"
                "All shops of Boss,Total,,,0.3,50.1,-49.8,2,4,\r\n");
  EXPECT_EQ(model.RowKind(2), TPeriodReportModel::rkShopTotal);
  EXPECT_EQ(model.RowKind(4), TPeriodReportModel::rkTotal);
  // Displayed values follow the '.' separator set above.
  EXPECT_EQ(model.index(0, TPeriodReportModel::colIn).data().toString(), "0.3");
}

}  // namespace
