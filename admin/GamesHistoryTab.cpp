/*
 * Games history page: a shop-and-period request fills the session list, and focusing a session row
 * loads that session's spins into the second list. The base tab supplies the request function, the
 * security token, the period request and the checks. Each request runs under a TLockedView on the
 * list it fills, held until the method returns.
 */
#include "GamesHistoryTab.h"

#include <QCoreApplication>

#include <QHeaderView>
#include <QTableView>

#include "Commands.h"
#include "GameSessionsModel.h"
#include "ListDisplay.h"
#include "LockedView.h"
#include "NumberFormat.h"
#include "Records.h"
#include "Serializer.h"
#include "SpinsModel.h"

TGamesHistoryTab::TGamesHistoryTab(QWidget* aParent) : TShopPeriodTab(aParent) {
  AL_GameSessions = NewGetInfoAction([this] { AL_GameSessionsExecute(); });

  FSessions = new TGameSessionsModel(this);
  cxGameSessions = new QTableView(this);
  cxGameSessions->setObjectName(QStringLiteral("cxGameSessions"));
  SetUpListView(cxGameSessions, FSessions);
  // The ID column is only hidden, so SessionID can still read it from the model.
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
              // The last sortable choice is remembered so a refused click can restore it.
              FSpinSortColumn = aSection;
              FSpinSortOrder = aOrder;
              return;
            }
            // Blocking the header's signals keeps the restored indicator from re-entering this
            // lambda or sorting the view again.
            const QSignalBlocker blocker(header);
            header->setSortIndicator(FSpinSortColumn, FSpinSortOrder);
          });

  LayOutPage(cxGameSessions, cxGameSpins);
  OnFocusedRowChanged(cxGameSessions,
                      [this](const QModelIndex& aCurrent) { cxGameSessionsFocusedRecordChanged(aCurrent); });
}

void TGamesHistoryTab::Clear() {
  FSessions->Clear();
  FSpins->Clear();
}

void TGamesHistoryTab::AL_GameSessionsExecute() {
  // The checks come first, so a refused click leaves both lists as they were.
  if (!CheckShopChosen() || !CheckPeriod()) return;
  const TGetGameSessions request = PeriodRequest();
  Clear();
  TLockedView lock(cxGameSessions, QString());

  // FExec blocks until the answer arrives; if it or the decoding throws, both lists stay empty,
  // since Clear already ran.
  const TBytes answer = FExec(cmdGetGameSessions, TSerializer::ToBytes(request));
  TGameSessionInfosData sessions = TSerializer::FromBytes<TGameSessionInfosData>(answer);
  FSessions->Fill(std::move(sessions.Items));
}

void TGamesHistoryTab::cxGameSessionsFocusedRecordChanged(const QModelIndex& aCurrent) {
  // An invalid current index loads nothing and leaves the spins list as it was.
  if (!aCurrent.isValid()) return;
  LoadSpins(FSessions->SessionID(aCurrent.row()).toStdString());
}

void TGamesHistoryTab::LoadSpins(const std::string& aGameSessionID) {
  // The old spins are cleared before the wait, so the list never shows another session's spins
  // meanwhile.
  FSpins->Clear();
  TLockedView lock(cxGameSpins, QCoreApplication::translate("Texts", "Подождите..."));

  TGetGameSpins request;
  // The spins request carries only the token and the session ID, no period.
  request.fConnection.sSecurityToken = FSecurityToken;
  request.GameSessionID = aGameSessionID;
  const TBytes answer = FExec(cmdGetGameSpins, TSerializer::ToBytes(request));
  TGameSpinsData spins = TSerializer::FromBytes<TGameSpinsData>(answer);
  // Every number formatted from now on, in every list of the process, uses a comma.
  FormatSettings().DecimalSeparator = QLatin1Char(',');
  FSpins->Fill(std::move(spins.Items));
}
