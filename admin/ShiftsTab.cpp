#include "ShiftsTab.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "Commands.h"
#include "ImageList.h"
#include "ListDisplay.h"
#include "LockedView.h"
#include "MainTab.h"
#include "Platform.h"
#include "Serializer.h"
#include "ShiftsModel.h"
#include "ShiftsTransactions.h"

TShiftsTab::TShiftsTab(QWidget* aParent) : QWidget(aParent), FExec(LinkCommandExec(nullptr)) {
  AL_Shifts = new QAction(ImageListIcon(iiGetInfo), QStringLiteral("Get Info"), this);
  connect(AL_Shifts, &QAction::triggered, this, [this] { RunGuarded([this] { AL_ShiftsExecute(); }); });

  deFrom = NewPeriodEdit(this);
  deTo = NewPeriodEdit(this);
  SetTodayPeriod(deFrom, deTo);
  btnGetInfo = new QToolButton(this);
  btnGetInfo->setDefaultAction(AL_Shifts);
  btnGetInfo->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto* period = new QHBoxLayout;
  period->addWidget(new QLabel(QStringLiteral("From:"), this));
  period->addWidget(deFrom);
  period->addWidget(new QLabel(QStringLiteral("To:"), this));
  period->addWidget(deTo);
  period->addWidget(btnGetInfo);
  period->addStretch();

  FShifts = new TShiftsModel(this);
  cxHistoryShifts = new QTableView(this);
  cxHistoryShifts->setObjectName(QStringLiteral("cxHistoryShifts"));
  SetUpListView(cxHistoryShifts, FShifts);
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

  Splitter = new QSplitter(Qt::Vertical, this);
  Splitter->addWidget(cxHistoryShifts);
  Splitter->addWidget(lower);
  Splitter->setChildrenCollapsible(false);
  Splitter->handle(1)->setEnabled(false);  // fixed splitter

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(period);
  layout->addWidget(Splitter, 1);

  connect(cxHistoryShifts->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& aCurrent, const QModelIndex&) {
            RunGuarded([this, aCurrent] { cxHistoryShiftsFocusedRecordChanged(aCurrent); });
          });
}

void TShiftsTab::SetContext(TncClientSource* aClient, const std::string& aSecurityToken) {
  FExec = LinkCommandExec(aClient);
  FSecurityToken = aSecurityToken;
}

void TShiftsTab::Clear() {
  FShifts->Clear();
  ShiftTransactions->Clear();
  mmNotes->clear();
}

void TShiftsTab::AL_ShiftsExecute() {
  const int32_t shopID = FShopID;
  if (shopID == -1) {
    MessageBox(QStringLiteral("Please, choose shop in the treeview."), QStringLiteral("Attention"), miWarning, mbOK,
               window());
    return;
  }
  TLockedView lock(cxHistoryShifts, QString());

  TGetGameSessions request;  // the shift request shares the game-session request's record
  request.fConnection.sSecurityToken = FSecurityToken;
  request.ShopID = shopID;
  request.StartTime = PeriodValue(deFrom);
  request.EndTime = PeriodValue(deTo);
  const TBytes answer = FExec(cmdGetShifts, TSerializer::ToBytes(request));
  ShiftsData = TSerializer::FromBytes<TAdminShopsShifts>(answer);
  ShiftTransactions->Clear();
  mmNotes->clear();
  FShifts->Fill(ShiftsData.Items);
}

void TShiftsTab::cxHistoryShiftsFocusedRecordChanged(const QModelIndex& aCurrent) {
  if (!aCurrent.isValid())
    return;
  mmNotes->clear();
  const int32_t shiftID = FShifts->ShiftID(aCurrent.row());
  const TAdminShopsShift* shift = nullptr;
  for (const TAdminShopsShift& item : ShiftsData.Items)
    if (item.ShiftID == shiftID) {
      shift = &item;
      break;
    }
  if (!shift)
    return;
  TLockedView lock(cxShiftTransactions, QString());
  mmNotes->setPlainText(FShifts->Notes(aCurrent.row()));
  ShiftTransactions->Fill(shift->Transactions);
}

void TShiftsTab::AL_CloseShiftExecute(const QString& aShiftStartText, double aTotalAmount) {
  TfrmCloseShift::CloseShift(FExec, FSecurityToken, FShopID, aShiftStartText, aTotalAmount, window(), FRunDialog);
}
