#include "GamesHistoryTab.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "Commands.h"
#include "GameSessionsModel.h"
#include "ImageList.h"
#include "ListDisplay.h"
#include "LockedView.h"
#include "NumberFormat.h"
#include "Platform.h"
#include "Records.h"
#include "Serializer.h"
#include "SpinsModel.h"

TGamesHistoryTab::TGamesHistoryTab(QWidget* aParent) : QWidget(aParent), FExec(LinkCommandExec(nullptr)) {
  AL_GameSessions = new QAction(ImageListIcon(iiGetInfo), QStringLiteral("Get Info"), this);
  connect(AL_GameSessions, &QAction::triggered, this, [this] { RunGuarded([this] { AL_GameSessionsExecute(); }); });

  deFrom = NewPeriodEdit(this);
  deTo = NewPeriodEdit(this);
  SetTodayPeriod(deFrom, deTo);
  btnGetInfo = new QToolButton(this);
  btnGetInfo->setDefaultAction(AL_GameSessions);
  btnGetInfo->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

  auto* period = new QHBoxLayout;
  period->addWidget(new QLabel(QStringLiteral("From:"), this));
  period->addWidget(deFrom);
  period->addWidget(new QLabel(QStringLiteral("To:"), this));
  period->addWidget(deTo);
  period->addWidget(btnGetInfo);
  period->addStretch();

  FSessions = new TGameSessionsModel(this);
  cxGameSessions = new QTableView(this);
  cxGameSessions->setObjectName(QStringLiteral("cxGameSessions"));
  SetUpListView(cxGameSessions, FSessions);
  cxGameSessions->setColumnHidden(TGameSessionsModel::colID, true);
  cxGameSessions->setSortingEnabled(true);

  FSpins = new TSpinsModel(this);
  cxGameSpins = new QTableView(this);
  cxGameSpins->setObjectName(QStringLiteral("cxGameSpins"));
  SetUpListView(cxGameSpins, FSpins);
  cxGameSpins->setColumnHidden(TSpinsModel::colID, true);
  cxGameSpins->setColumnHidden(TSpinsModel::colType, true);
  FitDateTimeColumn(cxGameSpins, TSpinsModel::colTime);
  KeepSelectionMarkedWithoutFocus(cxGameSpins);
  cxGameSpins->setSortingEnabled(true);
  // Only "Date & Time" sorts: a click on another header keeps the indicator where it was.
  connect(cxGameSpins->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
          [this](int aSection, Qt::SortOrder aOrder) {
            QHeaderView* header = cxGameSpins->horizontalHeader();
            if (TSpinsModel::IsSortable(aSection)) {
              FSpinSortColumn = aSection;
              FSpinSortOrder = aOrder;
              return;
            }
            const QSignalBlocker blocker(header);
            header->setSortIndicator(FSpinSortColumn, FSpinSortOrder);
          });

  Splitter = new QSplitter(Qt::Vertical, this);
  Splitter->addWidget(cxGameSessions);
  Splitter->addWidget(cxGameSpins);
  Splitter->setChildrenCollapsible(false);
  Splitter->handle(1)->setEnabled(false);  // fixed splitter

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(period);
  layout->addWidget(Splitter, 1);

  connect(cxGameSessions->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& aCurrent, const QModelIndex&) {
            RunGuarded([this, aCurrent] { cxGameSessionsFocusedRecordChanged(aCurrent); });
          });
}

void TGamesHistoryTab::SetContext(TncClientSource* aClient, const std::string& aSecurityToken) {
  FExec = LinkCommandExec(aClient);
  FSecurityToken = aSecurityToken;
}

void TGamesHistoryTab::Clear() {
  FSessions->Clear();
  FSpins->Clear();
}

void TGamesHistoryTab::AL_GameSessionsExecute() {
  const int32_t shopID = FShopID;
  if (shopID == -1) {
    MessageBox(QStringLiteral("Please, choose shop in the treeview."), QStringLiteral("Attention"), miWarning, mbOK,
               window());
    return;
  }
  Clear();
  TLockedView lock(cxGameSessions, QString());

  TGetGameSessions request;
  request.fConnection.sSecurityToken = FSecurityToken;
  request.ShopID = shopID;
  request.StartTime = PeriodValue(deFrom);
  request.EndTime = PeriodValue(deTo);
  const TBytes answer = FExec(cmdGetGameSessions, TSerializer::ToBytes(request));
  TGameSessionInfosData sessions = TSerializer::FromBytes<TGameSessionInfosData>(answer);
  FSessions->Fill(std::move(sessions.Items));
}

void TGamesHistoryTab::cxGameSessionsFocusedRecordChanged(const QModelIndex& aCurrent) {
  if (!aCurrent.isValid())
    return;
  LoadSpins(FSessions->SessionID(aCurrent.row()).toStdString());
}

void TGamesHistoryTab::LoadSpins(const std::string& aGameSessionID) {
  FSpins->Clear();
  TLockedView lock(cxGameSpins, QStringLiteral("Подождите..."));

  TGetGameSpins request;
  request.fConnection.sSecurityToken = FSecurityToken;
  request.GameSessionID = aGameSessionID;
  const TBytes answer = FExec(cmdGetGameSpins, TSerializer::ToBytes(request));
  TGameSpinsData spins = TSerializer::FromBytes<TGameSpinsData>(answer);
  // Every number formatted from now on, in every list of the process, uses a comma.
  FormatSettings().DecimalSeparator = QLatin1Char(',');
  FSpins->Fill(std::move(spins.Items));
}
