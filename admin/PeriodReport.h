#pragma once
#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QDate>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CommandExec.h"
#include "Records.h"

class TAccountTreeNode;

// The period report of one node of the account tree: a shop, or a manager with every shop below.
// It is built from the shift history the Shifts tab reads (one shift-history request per shop):
// every shift the server lists for the period (a shift that overlaps it is listed whole), with
// its deposits, withdrawals, total and transaction count, the totals per shop and over all shops
// of the node, and the deposits and withdrawals per day for the chart.

struct TReportTotals {
  double In = 0;     // the deposits
  double Out = 0;    // the withdrawals
  double Total = 0;  // the shifts' in / out totals as the server sums them
  int Shifts = 0;
  int Transactions = 0;
};

struct TReportShift {
  int32_t ShiftID = 0;
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  bool Open = false;  // still running: no end time
  TReportTotals Totals;
  QString Notes;
};

struct TReportShop {
  int32_t ShopID = 0;
  QString Name;
  QString Owner;  // the manager the shop belongs to, as the tree names it
  std::vector<TReportShift> Shifts;
  TReportTotals Totals;
};

struct TReportDay {
  QDate Day;  // local date of the transactions
  double In = 0;
  double Out = 0;
};

struct TPeriodReport {
  QString NodeName;
  bool Manager = false;  // a manager's subtree, not a single shop
  TDateTime From = 0;
  TDateTime To = 0;
  std::vector<TReportShop> Shops;  // in tree order
  TReportTotals Totals;            // over every shop
  std::vector<TReportDay> Days;    // ascending, only days with transactions
};

class TPeriodReportBuilder {
  Q_DECLARE_TR_FUNCTIONS(TPeriodReportBuilder)

 public:
  // The hint shown when a period's start lies after its end (the period is refused, not swapped).
  static QString PeriodOrderHint();
  // Whether aFrom..aTo is a period a request may ask for: its start not after its end.
  static bool IsValidPeriod(TDateTime aFrom, TDateTime aTo) { return aFrom <= aTo; }

  // The shops the report covers: aNode itself when it is a shop, else every shop below it, in
  // tree order.
  static std::vector<const TAccountTreeNode*> ShopsOf(const TAccountTreeNode& aNode);

  // Asks for each shop's shifts through aExec and builds the report. aProgress (optional) hears
  // (shops done, shops in all) before each request and at the end. A period whose start lies
  // after its end raises Exception with PeriodOrderHint(); a refused request raises its error.
  static TPeriodReport Build(const TAccountTreeNode& aNode, TDateTime aFrom, TDateTime aTo, const std::string& aToken,
                             const TCommandExec& aExec, const std::function<void(int, int)>& aProgress = {});

  // The report of aShops as they were received (used by Build; tests give it records directly).
  static TPeriodReport FromShifts(const QString& aNodeName, bool aManager, TDateTime aFrom, TDateTime aTo,
                                  const std::vector<TReportShop>& aShops,
                                  const std::vector<TAdminShopsShifts>& aShifts);
};

// The report as one list for copying and CSV export: each shop's shifts followed by the shop's
// total row, and a last row with the totals over all shops. Answers ExportRole (ListExport.h).
class TPeriodReportModel : public QAbstractTableModel {
  Q_DECLARE_TR_FUNCTIONS(TPeriodReportModel)

 public:
  enum TColumn {
    colShop,
    colShift,
    colStartDate,
    colEndDate,
    colIn,
    colOut,
    colTotal,
    colShiftsCount,
    colTransactionsCount,
    colNotes,
    colCount
  };
  enum TRowKind { rkShift, rkShopTotal, rkTotal };

  explicit TPeriodReportModel(QObject* aParent = nullptr);

  void Fill(const TPeriodReport& aReport);
  const TPeriodReport& Report() const { return FReport; }
  TRowKind RowKind(int aRow) const { return FRows[size_t(aRow)].Kind; }

  int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& aParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
  QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole = Qt::DisplayRole) const override;

 private:
  struct TRow {
    TRowKind Kind;
    const TReportShop* Shop;    // nullptr for the total over all shops
    const TReportShift* Shift;  // rkShift only
  };
  TPeriodReport FReport;
  std::vector<TRow> FRows;
};
