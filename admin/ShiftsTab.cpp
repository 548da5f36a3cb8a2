/*
 * Builds the Shifts page, with the shift list on top and, below it, the focused shift's
 * transactions beside a notes box at a 3:1 width ratio. AL_ShiftsExecute loads the shop's shift
 * history for the period into ShiftsData and the list. A change of focused row looks that shift up
 * in ShiftsData by ID and fills the transactions and notes from it. The list model keeps no
 * transactions, so ShiftsData must stay in step with FShifts.
 */
#include "ShiftsTab.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableView>

#include "Commands.h"
#include "ListDisplay.h"
#include "LockedView.h"
#include "MainTab.h"
#include "Serializer.h"
#include "ShiftsModel.h"
#include "ShiftsTransactions.h"

TShiftsTab::TShiftsTab(QWidget* aParent) : TShopPeriodTab(aParent) {
  // Must come first among the page's setup steps: NewGetInfoAction binds the action to btnGetInfo,
  // which the base constructor has already created.
  AL_Shifts = NewGetInfoAction([this] { AL_ShiftsExecute(); });

  FShifts = new TShiftsModel(this);
  cxHistoryShifts = new QTableView(this);
  cxHistoryShifts->setObjectName(QStringLiteral("cxHistoryShifts"));
  SetUpListView(cxHistoryShifts, FShifts);
  // The ID and Notes columns stay readable through ShiftID() and Notes() while hidden.
  cxHistoryShifts->setColumnHidden(TShiftsModel::colID, true);
  cxHistoryShifts->setColumnHidden(TShiftsModel::colNotes, true);
  cxHistoryShifts->setSortingEnabled(true);

  ShiftTransactions = new TTransactionsModel(TTransactionsModel::ShiftsTabCaptions(), this);
  cxShiftTransactions = new TTransactionsList(ShiftTransactions, this);
  mmNotes = new QPlainTextEdit(this);
  mmNotes->setReadOnly(true);
  mmNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* lower = new QWidget(this);
  auto* lowerLayout = new QHBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  lowerLayout->addWidget(cxShiftTransactions, 3);
  lowerLayout->addWidget(mmNotes, 1);

  LayOutPage(cxHistoryShifts, lower);
  // The handler is connected to the view's selection model as it stands after SetUpListView;
  // giving the view another model later would leave it connected to the old selection model.
  OnFocusedRowChanged(cxHistoryShifts,
                      [this](const QModelIndex& aCurrent) { cxHistoryShiftsFocusedRecordChanged(aCurrent); });
}

void TShiftsTab::Clear() {
  FShifts->Clear();
  ShiftTransactions->Clear();
  mmNotes->clear();
}

void TShiftsTab::AL_ShiftsExecute() {
  // Both checks show their own message and stop before any request is sent.
  if (!CheckShopChosen() || !CheckPeriod()) return;
  const TGetGameSessions request = PeriodRequest();  // the game-session request's record
  TLockedView lock(cxHistoryShifts, QString());

  const TBytes answer = FExec(cmdGetShifts, TSerializer::ToBytes(request));
  // Replaces the whole history before the list is refilled. The old shift's transactions and notes
  // are cleared because they came from the previous history.
  ShiftsData = TSerializer::FromBytes<TAdminShopsShifts>(answer);
  ShiftTransactions->Clear();
  mmNotes->clear();
  FShifts->Fill(ShiftsData.Items);
}

void TShiftsTab::cxHistoryShiftsFocusedRecordChanged(const QModelIndex& aCurrent) {
  if (!aCurrent.isValid()) return;
  mmNotes->clear();
  // The view row is mapped through the sort order, so this is the ID of the shift the user sees.
  // An ID missing from ShiftsData leaves the notes empty and the transactions as they were.
  const int32_t shiftID = FShifts->ShiftID(aCurrent.row());
  const TAdminShopsShift* shift = nullptr;
  for (const TAdminShopsShift& item : ShiftsData.Items)
    if (item.ShiftID == shiftID) {
      shift = &item;
      break;
    }
  if (!shift) return;
  TLockedView lock(cxShiftTransactions, QString());
  mmNotes->setPlainText(FShifts->Notes(aCurrent.row()));
  ShiftTransactions->Fill(shift->Transactions);
}

void TShiftsTab::AL_CloseShiftExecute(const QString& aShiftStartText, double aTotalAmount) {
  // FRunDialog is RunModal unless SetDialogRunner replaced it.
  TfrmCloseShift::CloseShift(FExec, FSecurityToken, ShopID(), aShiftStartText, aTotalAmount, window(), FRunDialog);
}
