#pragma once
// Wiring (TfrmAdministrator): create one TGamesHistoryTab as the "Games history" page; call
// SetContext(FncClient, FSecurityToken) whenever the link or token changes; in the selection
// handler call Clear() and then SetShopID(node is a shop ? node->ID : -1); on a disconnect call
// Clear() and SetShopID(-1). The tab owns its "Get Info" action (AL_GameSessions) and loads the
// spins of a session when its row becomes focused. "From:"/"To:" start as today 00:00:00 and
// 23:59:59.999 and keep whatever the user sets.
#include <string>

#include "ShopPeriodTab.h"

class QAction;
class QModelIndex;
class QTableView;
class TGameSessionsModel;
class TSpinsModel;

class TGamesHistoryTab : public TShopPeriodTab {
 public:
  explicit TGamesHistoryTab(QWidget* aParent = nullptr);

  // Empties the session list and the spin list.
  void Clear();

  // "Get Info": the sessions of the current shop between "From:" and "To:".
  void AL_GameSessionsExecute();
  // A session row became focused: its spins are loaded (a change to no row does nothing).
  void cxGameSessionsFocusedRecordChanged(const QModelIndex& aCurrent);

  QAction* AL_GameSessions;
  QTableView* cxGameSessions;
  QTableView* cxGameSpins;
  TGameSessionsModel* GameSessions() const { return FSessions; }
  TSpinsModel* GameSpins() const { return FSpins; }

 private:
  void LoadSpins(const std::string& aGameSessionID);

  TGameSessionsModel* FSessions;
  TSpinsModel* FSpins;
  int FSpinSortColumn = -1;
  Qt::SortOrder FSpinSortOrder = Qt::AscendingOrder;
};
