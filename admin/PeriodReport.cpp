/*
 * Builds a report of the shifts of every shop under one tree node within a period, and shows it as
 * a flat table. Build collects the shops under the node and sends one request per shop through
 * aExec. It then hands the shops and the answers, paired by position, to FromShifts. FromShifts
 * adds each shift's deposits and withdrawals in cents, rolls shift totals up into shop and report
 * totals, and gathers the sums per day. TPeriodReportModel::Fill copies the report and lays out
 * its rows: each shop's shifts, then that shop's total line, and one grand total at the end. data
 * answers both the shown text and ExportRole.
 */
#include "PeriodReport.h"

#include <QDateTime>
#include <cmath>
#include <map>

#include "AccountTreeModel.h"
#include "Commands.h"
#include "Exception.h"
#include "ListExport.h"
#include "MainTab.h"
#include "NumberFormat.h"
#include "Serializer.h"

QString TPeriodReportBuilder::PeriodOrderHint() {
  return tr("The period starts after it ends. Set \"From:\" to a moment before \"To:\".");
}

// Depth-first, in child order: a shop is collected and not searched further, and a node without a
// Description is skipped along with everything below it. A shop node passed in gives just itself.
std::vector<const TAccountTreeNode*> TPeriodReportBuilder::ShopsOf(const TAccountTreeNode& aNode) {
  std::vector<const TAccountTreeNode*> shops;
  std::function<void(const TAccountTreeNode&)> visit = [&](const TAccountTreeNode& aVisited) {
    if (!aVisited.Description) return;
    if (aVisited.Description->NodeType == otShop) {
      shops.push_back(&aVisited);
      return;
    }
    for (const auto& child : aVisited.Children) visit(*child);
  };
  visit(aNode);
  return shops;
}

TPeriodReport TPeriodReportBuilder::Build(const TAccountTreeNode& aNode, TDateTime aFrom, TDateTime aTo,
                                          const std::string& aToken, const TCommandExec& aExec,
                                          const std::function<void(int, int)>& aProgress) {
  // A period that IsValidPeriod rejects throws the hint text before any request is sent.
  if (!IsValidPeriod(aFrom, aTo)) throw Exception(PeriodOrderHint().toStdString());
  if (!aNode.Description) throw Exception(tr("The node has no account.").toStdString());
  const std::vector<const TAccountTreeNode*> nodes = ShopsOf(aNode);
  std::vector<TReportShop> shops;
  std::vector<TAdminShopsShifts> shifts;
  int done = 0;
  for (const TAccountTreeNode* node : nodes) {
    // Progress comes before each shop, as (0, n), (1, n) and so on, and once more as (n, n) after
    // the loop; with no shops it is called once with (0, 0).
    if (aProgress) aProgress(done, int(nodes.size()));
    TGetGameSessions request;
    request.fConnection.sSecurityToken = aToken;
    request.ShopID = node->Description->ID;
    request.StartTime = aFrom;
    request.EndTime = aTo;
    // An exception from aExec or from reading the answer leaves Build with no report; the answers
    // gathered so far are dropped.
    shifts.push_back(TSerializer::FromBytes<TAdminShopsShifts>(aExec(cmdGetShifts, TSerializer::ToBytes(request))));
    TReportShop shop;
    shop.ShopID = node->Description->ID;
    shop.Name = QString::fromStdString(node->Description->Name);
    // The owner is the parent node's name; it stays empty when the shop has no described parent.
    if (node->Parent && node->Parent->Description) shop.Owner = QString::fromStdString(node->Parent->Description->Name);
    shops.push_back(shop);
    ++done;
  }
  if (aProgress) aProgress(done, int(nodes.size()));
  return FromShifts(QString::fromStdString(aNode.Description->Name), aNode.Description->NodeType == otManager, aFrom,
                    aTo, shops, shifts);
}

namespace {

void Add(TReportTotals& aSum, const TReportTotals& aPart) {
  aSum.In += aPart.In;
  aSum.Out += aPart.Out;
  aSum.Total += aPart.Total;
  aSum.Shifts += aPart.Shifts;
  aSum.Transactions += aPart.Transactions;
}

// Sums of money kept in cents while adding, so that many small amounts add up exactly.
double Cents(double aValue) { return std::llround(aValue * 100); }

}  // namespace

TPeriodReport TPeriodReportBuilder::FromShifts(const QString& aNodeName, bool aManager, TDateTime aFrom, TDateTime aTo,
                                               const std::vector<TReportShop>& aShops,
                                               const std::vector<TAdminShopsShifts>& aShifts) {
  TPeriodReport report;
  report.NodeName = aNodeName;
  report.Manager = aManager;
  report.From = aFrom;
  report.To = aTo;
  std::map<QDate, std::pair<double, double>> days;  // in cents
  for (size_t i = 0; i < aShops.size(); ++i) {
    TReportShop shop = aShops[i];
    shop.Shifts.clear();
    shop.Totals = {};
    // A shop without a matching answer, when aShifts is shorter, keeps no shifts and zero totals.
    if (i < aShifts.size()) {
      for (const TAdminShopsShift& item : aShifts[i].Items) {
        TReportShift shift;
        shift.ShiftID = item.ShiftID;
        shift.StartTime = item.StartTime;
        shift.EndTime = item.EndtimeTime;
        // A shift is open when the server marks it current or when it has no end time (zero).
        shift.Open = item.Current || item.EndtimeTime == 0;
        shift.Notes = QString::fromStdString(item.Notes);
        double in = 0, out = 0;
        for (const TTransaction& t : item.Transactions) {
          in += Cents(t.Deposit);
          out += Cents(t.Withdraw);
          // Days are keyed by the local date of each transaction, so a shift that runs past
          // midnight splits its sums over two days; std::map keeps the days in ascending date
          // order.
          auto& day = days[DateTimeToQDateTime(t.Time).date()];
          day.first += Cents(t.Deposit);
          day.second += Cents(t.Withdraw);
        }
        // The cents go back to currency units here: 1999 + 501 cents give 25.0.
        shift.Totals.In = in / 100;
        shift.Totals.Out = out / 100;
        // Total is the server's TotalAmount for the shift; it is not computed from In and Out.
        shift.Totals.Total = item.TotalAmount;
        // Each shift counts as 1, so adding totals counts shifts per shop and for the report.
        shift.Totals.Shifts = 1;
        shift.Totals.Transactions = int(item.Transactions.size());
        Add(shop.Totals, shift.Totals);
        shop.Shifts.push_back(shift);
      }
    }
    Add(report.Totals, shop.Totals);
    report.Shops.push_back(std::move(shop));
  }
  for (const auto& [day, sums] : days) report.Days.push_back({day, sums.first / 100, sums.second / 100});
  return report;
}

// In TColumn order.
TPeriodReportModel::TPeriodReportModel(QObject* aParent) : QAbstractTableModel(aParent) {}

void TPeriodReportModel::Fill(const TPeriodReport& aReport) {
  beginResetModel();
  // FRows points into FReport, so the old rows are dropped before FReport is replaced and the
  // pointers are taken only after the copy; inside the model reset no view reads a row in between.
  FRows.clear();
  FReport = aReport;
  for (const TReportShop& shop : FReport.Shops) {
    for (const TReportShift& shift : shop.Shifts) FRows.push_back({rkShift, &shop, &shift});
    FRows.push_back({rkShopTotal, &shop, nullptr});
  }
  // An empty report has no rows at all, and no grand total line either.
  if (!FReport.Shops.empty()) FRows.push_back({rkTotal, nullptr, nullptr});
  endResetModel();
}

int TPeriodReportModel::rowCount(const QModelIndex& aParent) const { return aParent.isValid() ? 0 : int(FRows.size()); }

int TPeriodReportModel::columnCount(const QModelIndex& aParent) const { return aParent.isValid() ? 0 : colCount; }

QVariant TPeriodReportModel::headerData(int aSection, Qt::Orientation aOrientation, int aRole) const {
  if (aOrientation != Qt::Horizontal || aRole != Qt::DisplayRole) return QVariant();
  switch (aSection) {
    case colShop:
      return tr("Shop");
    case colShift:
      return tr("Shift");
    case colStartDate:
      return tr("Shift start date");
    case colEndDate:
      return tr("Shift end date");
    case colIn:
      return tr("Deposit (IN)");
    case colOut:
      return tr("Withdraw (OUT)");
    case colTotal:
      return tr("Total amount");
    case colShiftsCount:
      return tr("Shifts count");
    case colTransactionsCount:
      return tr("Transactions count");
    case colNotes:
      return tr("Notes");
  }
  return QVariant();
}

QVariant TPeriodReportModel::data(const QModelIndex& aIndex, int aRole) const {
  if (!aIndex.isValid() || aIndex.row() >= rowCount()) return QVariant();
  const TRow& row = FRows[size_t(aIndex.row())];
  // Picks which totals a row shows: the shift's for a shift row, the shop's for a shop total, and
  // the report's for the grand total.
  const TReportTotals& totals =
      row.Kind == rkShift ? row.Shift->Totals : (row.Kind == rkShopTotal ? row.Shop->Totals : FReport.Totals);
  const bool exported = aRole == ExportRole;
  if (aRole != Qt::DisplayRole && !exported) {
    // The amount and count columns, colIn to colTransactionsCount, are right-aligned; every other
    // role gives no value.
    if (aRole == Qt::TextAlignmentRole && aIndex.column() >= colIn && aIndex.column() <= colTransactionsCount)
      return int(Qt::AlignRight | Qt::AlignVCenter);
    return QVariant();
  }
  // Export gives the raw double, while the list shows the "#,#,0.##" text of the same value.
  auto amount = [exported](double aValue) -> QVariant {
    return exported ? QVariant(aValue) : QVariant(FormatTransactionAmount(aValue));
  };
  auto count = [exported](int aValue) -> QVariant {
    return exported ? QVariant(aValue) : QVariant(QString::number(aValue));
  };
  switch (aIndex.column()) {
    case colShop:
      // Only the grand total row has no shop; it reads "All shops of" followed by the node's name.
      return row.Shop ? row.Shop->Name : tr("All shops of %1").arg(FReport.NodeName);
    case colShift:
      if (row.Kind != rkShift) return tr("Total");
      return exported ? QVariant(row.Shift->ShiftID) : QVariant(QString::number(row.Shift->ShiftID));
    case colStartDate:
      if (row.Kind != rkShift) return QString();
      return exported ? ExportDateTime(row.Shift->StartTime) : QVariant(FormatDateTimeLabel(row.Shift->StartTime));
    case colEndDate:
      // An open shift has no end date to show, so the cell is empty in both display and export.
      if (row.Kind != rkShift || row.Shift->Open) return QString();
      return exported ? ExportDateTime(row.Shift->EndTime) : QVariant(FormatDateTimeLabel(row.Shift->EndTime));
    case colIn:
      return amount(totals.In);
    case colOut:
      return amount(totals.Out);
    case colTotal:
      return amount(totals.Total);
    case colShiftsCount:
      return count(totals.Shifts);
    case colTransactionsCount:
      return count(totals.Transactions);
    case colNotes:
      return row.Kind == rkShift ? row.Shift->Notes : QString();
  }
  return QVariant();
}
