#pragma once
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "CommandExec.h"
#include "Records.h"

class QAction;
class QDateTimeEdit;
class QHBoxLayout;
class QModelIndex;
class QSplitter;
class QTableView;
class QToolButton;

// Base of the manager window's pages that list one shop's records of a period ("Shifts", "Games
// history"): "From:" / "To:" fields starting as today, a "Get Info" button for the page's action,
// and below them the list and its details in a fixed vertical splitter. The window gives the
// page the link and token (SetContext) and the current node's shop (SetShopID).
class TShopPeriodTab : public QWidget {
 public:
  void SetContext(TncClientSource* aClient, const std::string& aSecurityToken);
  void SetCommandExec(TCommandExec aExec) { FExec = std::move(aExec); }
  // The current node's shop ID, -1 when the current node is not a shop.
  void SetShopID(int32_t aShopID) { FShopID = aShopID; }
  int32_t ShopID() const { return FShopID; }

  QDateTimeEdit* deFrom;
  QDateTimeEdit* deTo;
  QToolButton* btnGetInfo;
  QSplitter* Splitter = nullptr;

 protected:
  explicit TShopPeriodTab(QWidget* aParent);

  // The page's "Get Info" action, run guarded and shown on btnGetInfo.
  QAction* NewGetInfoAction(const std::function<void()>& aExecute);
  // The period row on top, aList above aDetails in the fixed splitter below.
  void LayOutPage(QWidget* aList, QWidget* aDetails);
  // aHandler runs guarded whenever the focused row of aList changes.
  void OnFocusedRowChanged(QTableView* aList, const std::function<void(const QModelIndex&)>& aHandler);

  // Without a current shop: an "Attention" box asking for one, and false.
  bool CheckShopChosen();
  // A "From:" after "To:": an "Attention" box with a hint, the keyboard in "From:", and false.
  bool CheckPeriod();
  // The current shop's period request; the shift list asks with the same record.
  TGetGameSessions PeriodRequest() const;

  TCommandExec FExec;
  std::string FSecurityToken;

 private:
  int32_t FShopID = -1;
  QHBoxLayout* FPeriod;
};
