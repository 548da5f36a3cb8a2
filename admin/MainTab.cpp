/*
 * Formats the amounts and times of the Main and Shifts tabs and fills their transaction lists.
 * MainTabTexts turns a shop's description into label texts. It fills the shift labels only when
 * HasCurrentShift holds, and the note otherwise. TTransactionsModel stores raw values in its
 * cells: the time as its TDateTime number, and the amounts as doubles. The display formatters set
 * in its constructor give the cells their texts. Fill loads a new list in one bulk update, and
 * FooterText sums the amount columns.
 */
#include "MainTab.h"

#include <QCoreApplication>

#include <algorithm>

#include "AccountTreeModel.h"
#include "NumberFormat.h"

QString FormatAmountLabel(double aValue) {
  // Grouped whole numbers; the general (scientific) form once the whole part has more than 10
  // digits.
  return FloatToStrF(aValue, ffNumber, 10, 0);
}

QString FormatDateTimeLabel(TDateTime aValue) { return FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), aValue); }

QString FormatTransactionAmount(double aValue) { return FormatFloat(QStringLiteral("#,#,0.##"), aValue); }

// A ShiftID of 0 or below means the server sent no current shift.
bool HasCurrentShift(const TNodeDescription& aShop) { return aShop.CurrentShift.ShiftID > 0; }

QString NoCurrentShiftNote() {
  return QCoreApplication::translate(
      "Texts",
      "The server has sent no current shift for this shop, so its shift is not shown and cannot be closed here. "
      "It appears with the shop's next change or when the console loads the tree again.");
}

TMainTabTexts MainTabTexts(const TNodeDescription& aShop) {
  TMainTabTexts texts;
  // Without a current shift, ShiftStart and ShiftInOut stay empty rather than showing a zero.
  if (HasCurrentShift(aShop)) {
    texts.ShiftStart = FormatDateTimeLabel(aShop.CurrentShift.StartTime);
    texts.ShiftInOut = FormatAmountLabel(aShop.CurrentShift.TotalAmount);
  } else {
    texts.Note = NoCurrentShiftNote();
  }
  texts.TotalInOut = FormatAmountLabel(aShop.Balance);
  texts.TotalIn = FormatAmountLabel(aShop.BalanceIn);
  texts.TotalOut = FormatAmountLabel(aShop.BalanceOut);
  return texts;
}

QStringList TTransactionsModel::MainTabCaptions() {
  // QT_TRANSLATE_NOOP returns its text untouched, so the list holds the untranslated source texts;
  // the mark lets the translation tools collect them under the "Columns" context.
  return {QT_TRANSLATE_NOOP("Columns", "Date & Time"), QT_TRANSLATE_NOOP("Columns", "Player"),
          QT_TRANSLATE_NOOP("Columns", "Deposit (In)"), QT_TRANSLATE_NOOP("Columns", "Withdraw (Out)"),
          QT_TRANSLATE_NOOP("Columns", "In / Out")};
}

QStringList TTransactionsModel::ShiftsTabCaptions() {
  return {QT_TRANSLATE_NOOP("Columns", "Date & Time"), QT_TRANSLATE_NOOP("Columns", "Player"),
          QT_TRANSLATE_NOOP("Columns", "Deposit (IN)"), QT_TRANSLATE_NOOP("Columns", "Withdraw (OUT)"),
          QT_TRANSLATE_NOOP("Columns", "IN / OUT")};
}

TTransactionsModel::TTransactionsModel(const QStringList& aCaptions, QObject* aParent)
    : TAdminGridModel(aCaptions, aParent) {
  SetDisplayFormatter(colTime, [](const QVariant& v) { return FormatDateTimeLabel(v.toDouble()); });
  SetDateTimeColumn(colTime);
  for (int column : {int(colDeposit), int(colWithdraw), int(colInOut)})
    SetDisplayFormatter(column, [](const QVariant& v) { return FormatTransactionAmount(v.toDouble()); });
}

void TTransactionsModel::Fill(const std::vector<TTransaction>& aTransactions) {
  // In time order, whatever order the server booked or sent them in (a movement dated earlier
  // may be booked later); movements of the same time keep the server's order.
  std::vector<const TTransaction*> rows;
  rows.reserve(aTransactions.size());
  for (const TTransaction& t : aTransactions) rows.push_back(&t);
  // A stable sort on Time only: two movements at the same instant stay in the order the server
  // sent them.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TTransaction* a, const TTransaction* b) { return a->Time < b->Time; });
  BeginUpdate();
  SetRowCount(int(rows.size()));
  for (int row = 0; row < int(rows.size()); ++row) {
    const TTransaction& t = *rows[row];
    SetValue(row, colTime, t.Time);
    SetValue(row, colPlayer, QString::fromStdString(t.String2));
    SetValue(row, colDeposit, t.Deposit);
    SetValue(row, colWithdraw, t.Withdraw);
    // The In / Out cell is derived per row: a deposit of 50 and a withdrawal of 20 give 30.
    SetValue(row, colInOut, t.Deposit - t.Withdraw);
  }
  EndUpdate();
}

QString TTransactionsModel::FooterText(int aColumn) const {
  // Only the three amount columns, colDeposit to colInOut, get a footer; time and player get an
  // empty text.
  if (aColumn < colDeposit || aColumn > colInOut) return {};
  return FormatTransactionAmount(ColumnSum(aColumn));
}
