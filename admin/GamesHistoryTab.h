#pragma once
// Wiring (TfrmAdministrator): create one TGamesHistoryTab as the "Games history" page; call
// SetContext(FncClient, FSecurityToken) whenever the link or token changes; in the selection
// handler call Clear() and then SetShopID(node is a shop ? node->ID : -1); on a disconnect call
// Clear() and SetShopID(-1). The tab owns its "Get Info" action (AL_GameSessions) and loads the
// spins of a session when its row becomes focused. "From:"/"To:" start as today 00:00:00 and
// 23:59:59.999 and keep whatever the user sets.
#include <QWidget>
#include <cstdint>
#include <string>

#include "CommandExec.h"

class QAction;
class QDateTimeEdit;
class QModelIndex;
class QSplitter;
class QTableView;
class QToolButton;
class TGameSessionsModel;
class TSpinsModel;

class TGamesHistoryTab : public QWidget {
public:
  explicit TGamesHistoryTab(QWidget* aParent = nullptr);

  void SetContext(TncClientSource* aClient, const std::string& aSecurityToken);
  void SetCommandExec(TCommandExec aExec) { FExec = std::move(aExec); }
  // The current node's shop ID, -1 when the current node is not a shop.
  void SetShopID(int32_t aShopID) { FShopID = aShopID; }
  int32_t ShopID() const { return FShopID; }
  // Empties the session list and the spin list.
  void Clear();

  // "Get Info": the sessions of the current shop between "From:" and "To:".
  void AL_GameSessionsExecute();
  // A session row became focused: its spins are loaded (a change to no row does nothing).
  void cxGameSessionsFocusedRecordChanged(const QModelIndex& aCurrent);

  QAction* AL_GameSessions;
  QDateTimeEdit* deFrom;
  QDateTimeEdit* deTo;
  QToolButton* btnGetInfo;
  QTableView* cxGameSessions;
  QSplitter* Splitter;
  QTableView* cxGameSpins;
  TGameSessionsModel* GameSessions() const { return FSessions; }
  TSpinsModel* GameSpins() const { return FSpins; }

private:
  void LoadSpins(const std::string& aGameSessionID);

  TCommandExec FExec;
  std::string FSecurityToken;
  int32_t FShopID = -1;
  TGameSessionsModel* FSessions;
  TSpinsModel* FSpins;
  int FSpinSortColumn = -1;
  Qt::SortOrder FSpinSortOrder = Qt::AscendingOrder;
};
