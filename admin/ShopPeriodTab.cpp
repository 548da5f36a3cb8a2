/*
 * Provides the shared top of a shop-period page plus the checks and the request it runs. The
 * constructor builds the From/To row with a Get Info button, and subclasses finish the page with
 * NewGetInfoAction, LayOutPage and OnFocusedRowChanged. FExec starts bound to no client until
 * SetContext or SetCommandExec replaces it. Handlers connected here run through RunGuarded.
 * CheckShopChosen and CheckPeriod gate a request, and PeriodRequest builds it from the token, the
 * shop and the two fields.
 */
#include "ShopPeriodTab.h"

#include <QCoreApplication>

#include <QAction>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "ImageList.h"
#include "ListDisplay.h"
#include "PeriodReport.h"
#include "Platform.h"

// Starts with an executor over a null client, replaced when SetContext is called.
TShopPeriodTab::TShopPeriodTab(QWidget* aParent) : QWidget(aParent), FExec(LinkCommandExec(nullptr)) {
  deFrom = NewPeriodEdit(this);
  deTo = NewPeriodEdit(this);
  SetTodayPeriod(deFrom, deTo);
  btnGetInfo = new QToolButton(this);
  btnGetInfo->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

  // Created without a parent; it joins the page only when LayOutPage adds it to the page's layout.
  FPeriod = new QHBoxLayout;
  // The labels name their fields for the keyboard (Alt+letter) and for screen readers.
  auto* fromLabel = new QLabel(QCoreApplication::translate("TShopPeriodTab", "From:"), this);
  fromLabel->setBuddy(deFrom);
  auto* toLabel = new QLabel(QCoreApplication::translate("TShopPeriodTab", "To:"), this);
  toLabel->setBuddy(deTo);
  FPeriod->addWidget(fromLabel);
  FPeriod->addWidget(deFrom);
  FPeriod->addWidget(toLabel);
  FPeriod->addWidget(deTo);
  FPeriod->addWidget(btnGetInfo);
  FPeriod->addStretch();
}

void TShopPeriodTab::SetContext(TncClientSource* aClient, const std::string& aSecurityToken) {
  FExec = LinkCommandExec(aClient);
  FSecurityToken = aSecurityToken;
}

QAction* TShopPeriodTab::NewGetInfoAction(const std::function<void()>& aExecute) {
  auto* action = new QAction(ImageListIcon(iiGetInfo), QCoreApplication::translate("TShopPeriodTab", "Get Info"), this);
  // aExecute is copied into the lambda so it outlives this call; a second call would replace
  // btnGetInfo's default action.
  connect(action, &QAction::triggered, this, [aExecute] { RunGuarded(aExecute); });
  btnGetInfo->setDefaultAction(action);
  return action;
}

void TShopPeriodTab::LayOutPage(QWidget* aList, QWidget* aDetails) {
  Splitter = new QSplitter(Qt::Vertical, this);
  Splitter->addWidget(aList);
  Splitter->addWidget(aDetails);
  Splitter->setChildrenCollapsible(false);
  // Handle 1 lies between the list and the details; disabling it stops dragging.
  Splitter->handle(1)->setEnabled(false);  // fixed splitter

  // Installs the page's layout, so LayOutPage is meant to be called once per page.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(FPeriod);
  layout->addWidget(Splitter, 1);
}

void TShopPeriodTab::OnFocusedRowChanged(QTableView* aList, const std::function<void(const QModelIndex&)>& aHandler) {
  connect(aList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [aHandler](const QModelIndex& aCurrent, const QModelIndex&) {
            // The outer lambda owns its own copy of aHandler, and the inner lambda refers to that
            // copy only during the synchronous RunGuarded call.
            RunGuarded([&aHandler, aCurrent] { aHandler(aCurrent); });
          });
}

bool TShopPeriodTab::CheckShopChosen() {
  // -1 is the no-shop value SetShopID receives for any node that is not a shop.
  if (FShopID != -1) return true;
  MessageBox(QCoreApplication::translate("TShopPeriodTab", "Please, choose shop in the treeview."),
             QCoreApplication::translate("TShopPeriodTab", "Attention"), miWarning, mbOK, window());
  return false;
}

bool TShopPeriodTab::CheckPeriod() {
  // Refused, not swapped: the user may have mistyped either end.
  if (TPeriodReportBuilder::IsValidPeriod(PeriodValue(deFrom), PeriodValue(deTo))) return true;
  MessageBox(TPeriodReportBuilder::PeriodOrderHint(), QCoreApplication::translate("TShopPeriodTab", "Attention"),
             miWarning, mbOK, window());
  // Puts the keyboard in "From:" so the user can correct the period there.
  deFrom->setFocus();
  return false;
}

// Does not validate anything; callers run CheckShopChosen and CheckPeriod first.
TGetGameSessions TShopPeriodTab::PeriodRequest() const {
  TGetGameSessions request;
  request.fConnection.sSecurityToken = FSecurityToken;
  request.ShopID = FShopID;
  request.StartTime = PeriodValue(deFrom);
  request.EndTime = PeriodValue(deTo);
  return request;
}
