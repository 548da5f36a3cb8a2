#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AccountActions.h"
#include "AdminState.h"
#include "CommandExec.h"
#include "ConsoleWindow.h"

class QAction;
class QDateTimeEdit;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QTableView;
class QTimer;
class QTreeView;
class TConnectionStatusBar;
class TLinkHealthLabel;
class TGamesHistoryTab;
class TPeriodReportTab;
class TShiftsTab;
class TWindowMemory;
class TTransactionsList;
class TncClientSource;
class TncSourceLine;

// The SHA-256 of a saved settings file in Base64, shown to the manager to check the copy at the shop.
QString SettingsFileFingerprint(const TBytes& aBytes);

// The manager console: the account tree of the signed-in manager on the left, six tabs for the
// selected node on the right ("Main", "Shifts", "Players", "Games history", "Settings", "Report"). All data
// comes from the server; the widget-free rules live in TAdminState (State()).
class TfrmAdministrator : public TConsoleWindow, public IAccountActionsHost {
 public:
  explicit TfrmAdministrator(IAuthorizeHost* aAuthorize, QWidget* aParent = nullptr);
  ~TfrmAdministrator() override;

  // The link: installs the reconnected, disconnected and handle-command handlers; nullptr removes
  // them from the stored link, which stays referenced.
  void SetncClient(TncClientSource* aClient) override;
  void SetSecurityToken(const std::string& sSecurityToken) override;
  void setVisible(bool aVisible) override;
  TncClientSource* FncClient() const { return FncClientRef; }
  const std::string& FSecurityToken() const { return FState.Session.Token(); }

  // Sends every request of the window, its tabs and its actions through aExec instead of the link
  // (tests script the server's answers here). An empty function restores the link.
  void SetCommandExec(TCommandExec aExec);
  // Asks for the file name of a download (default: the save dialog, starting in the user's
  // documents); an empty answer cancels.
  std::function<QString()> SaveDialog;
  // The folder of this console's program and settings file, where no download may be saved.
  QString ConsoleFolder;

  TAdminState& State() { return FState; }
  const TAdminState& State() const { return FState; }
  // The signed-in session (OnRestoreRefused hears the server refuse a restore after a reconnect).
  TConsoleSession& Session() { return FState.Session; }
  // The current node (nodeDescriptionPtr), nullptr when there is none.
  TNodeDescription* CurrentDescription() const { return FState.nodeDescriptionPtr; }
  int32_t CurrentNodeID() const;        // -1 without a current node
  TObjectType CurrentNodeType() const;  // otShop without a current node
  int32_t CurrentShopID() const { return FState.CurrentShopID(); }
  int32_t FocusedPlayerID() const { return FState.FocusedPlayerInfo.PlayerID; }
  QString ShiftStartText() const;  // what the Main tab's "Shift Start" label shows
  TNodeDescription* FindNodeDescription(int32_t aID, TObjectType aType) const {
    return FState.FindNodeDescription(aID, aType);
  }

  // IAccountActionsHost
  std::optional<TNodeDescription> CurrentNode() const override;
  std::vector<TIDBoxEntry> TreeManagers() const override;
  std::vector<TAdminPackageInfo> Packages() const override { return FState.Packages; }
  std::vector<TAdminRTPLavelInfo> RTPLevels() const override { return FState.RTPLevels; }
  TAdminPlayersInfo FocusedPlayerInfo() const override { return FState.FocusedPlayerInfo; }
  void LoadManagerTree() override { FState.LoadManagerTree(); }
  void LoadShopData() override { FState.LoadShopData(); }
  void FillShopLists() override;
  QWidget* DialogOwner() const override { return const_cast<TfrmAdministrator*>(this); }

  // Event handlers, public so that tests drive them as the desktop and the link would.
  void FormShow();
  void FormClose();
  void tvManagerAccountsSelectionChanged();
  void ncClientDisconnected();
  void ncClientReconnected();
  TBytes ncClientHandleCommand(int32_t aCmd, const TBytes& aData);
  void TimerPingTimer() { PingIfIdle(); }
  void PingIfIdle();
  void cxPlayersFocusedRecordChanged();
  void cxSettingsFilesDownloadPropertiesButtonClick(int aRow);
  // The download of one account's settings file: save dialog, request, file.
  // aLogin: the account's login or name, which the proposed file name carries.
  void DownloadSettingsFile(int32_t aID, TObjectType aType, const QString& aLogin = QString());
  // The file name the last download proposed.
  const QString& ProposedFileName() const { return FProposedFileName; }
  void AL_CloseShiftExecute();

  // Controls.
  QSplitter* Splitter;
  QTreeView* tvManagerAccounts;
  QMenu* pmManagerAccounts;
  QTabWidget* pcTabs;
  QWidget* tsMain;
  QWidget* tsShifts;
  QWidget* tsPlayers;
  QWidget* tsGamesHistory;
  QWidget* tsSettings;
  QLabel* lblTotalIn;
  QLabel* lblTotalOut;
  QLabel* lblTotalInOut;
  QLabel* lblShiftInOut;
  QLabel* lblShiftStart;
  QLabel* lblMainTabNote;  // why the Main tab shows no shift, hidden while it shows one
  TTransactionsList* cxNoLimitTransactions;
  TShiftsTab* ShiftsTab;
  TGamesHistoryTab* GamesHistoryTab;
  TPeriodReportTab* ReportTab;  // "Report": the period report of a shop or a manager's shops
  QTableView* cxPlayers;
  QMenu* pmPlayers;
  QTableView* cxSettingsFiles;
  QTimer* TimerPing;
  TConnectionStatusBar* StatusBar;  // the connection state first, room for more fields
  TLinkHealthLabel* lblLinkHealth;  // the link's health, right of the state

  QAction* AL_CloseShift;
  QAction* AL_AddManager;
  QAction* AL_AddShop;
  QAction* AL_Edit;
  QAction* AL_Delete;
  QAction* AL_AddPlayer;
  QAction* AL_EditPlayer;
  QAction* AL_DeletePlayer;
  QAction* AL_Close;
  // The tabs' own "Get Info" actions.
  QAction* AL_Shifts() const;
  QAction* AL_GameSessions() const;

  TAccountActions& AccountActions() { return FAccountActions; }

 protected:
  void showEvent(QShowEvent* aEvent) override;
  void closeEvent(QCloseEvent* aEvent) override;

 private:
  void CreateActions();
  // Names and descriptions of the lists, tabs and value labels for screen readers.
  void NameControls();
  QWidget* CreateMainTab();
  void ShowMainTab();
  // Shows all six tabs for a shop, else "Settings" and "Report" when aSettings, else none.
  void ShowTabs(bool aShop, bool aSettings);
  // No current node: no tabs, the period lists emptied and asking for no shop.
  void ShowNoNode();
  void FocusPlayer(int32_t aPlayerID);
  void SelectNode(TAccountTreeNode* aNode);
  void ExpandNode(TAccountTreeNode* aNode);
  void UpdateContexts();
  TBytes Exec(int32_t aCmd, const TBytes& aData, bool aRequiresResult);
  QString RunSaveDialog();
  QString FProposedFileName;
  bool IsConsoleFolder(const QString& aFolder) const;

  TAdminState FState;
  TWindowMemory* FMemory;  // size, place, column widths and splitter, per desktop user
  TncClientSource* FncClientRef = nullptr;
  bool FAttached = false;  // the three handlers are on FncClientRef
  TCommandExec FTestExec;
  TAccountActions FAccountActions;
  bool FShown = false;
  // The node whose tabs are shown, by ID and type (a tree reload replaces the node objects).
  struct TShownNode {
    int32_t ID;
    TObjectType Type;
  };
  std::optional<TShownNode> FShownNode;
};
