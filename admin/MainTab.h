#pragma once
#include <QString>
#include <QStringList>
#include <vector>

#include "AdminGridModel.h"
#include "Bytes.h"
#include "Records.h"

struct TNodeDescription;

// Amount labels: the value rounded to a whole number with the thousands separator in force,
// in scientific notation when it has more than 10 integer digits.
QString FormatAmountLabel(double aValue);
// Date-time labels and cells: "dd.mm.yyyy hh:nn:ss" (nn: minutes).
QString FormatDateTimeLabel(TDateTime aValue);
// The amount cells and footer sums of the transaction lists: "#,#,0.##".
QString FormatTransactionAmount(double aValue);

// The five value labels of the "Main" tab, and a note for what the tab cannot show.
struct TMainTabTexts {
  QString TotalIn, TotalOut, TotalInOut, ShiftInOut, ShiftStart;
  QString Note;
};
// Whether a shop's description holds a current shift (the server numbers shifts from 1).
bool HasCurrentShift(const TNodeDescription& aShop);
// The note of a shop without a current shift.
QString NoCurrentShiftNote();
TMainTabTexts MainTabTexts(const TNodeDescription& aShop);

// A list of shift transactions: time, player (String2), deposit, withdraw and deposit minus
// withdraw (a column whose cells are drawn empty; only its footer sum is shown). The Main tab
// and the Shifts tab use the same shape with their own captions.
class TTransactionsModel : public TAdminGridModel {
 public:
  enum TColumn { colTime, colPlayer, colDeposit, colWithdraw, colInOut };
  static QStringList MainTabCaptions();    // "Date & Time", "Player", "Deposit (In)", "Withdraw (Out)", "In / Out"
  static QStringList ShiftsTabCaptions();  // "Date & Time", "Player", "Deposit (IN)", "Withdraw (OUT)", "IN / OUT"
  explicit TTransactionsModel(const QStringList& aCaptions = MainTabCaptions(), QObject* aParent = nullptr);

  // Row count, then every row in time order (a stable sort: equal times keep their order), inside
  // one bulk update.
  void Fill(const std::vector<TTransaction>& aTransactions);
  // The footer text of an amount column ("#,#,0.##" of the column's sum); empty for the others.
  QString FooterText(int aColumn) const;
};
