#pragma once
// Wiring: TfrmAdministrator implements IAccountActionsHost, owns one TAccountActions built with
// `this`, calls SetContext(FncClient, FSecurityToken) whenever the link or token changes, and its
// AL_AddManager/AL_AddShop/AL_Edit/AL_Delete/AL_AddPlayer/AL_EditPlayer/AL_DeletePlayer Execute
// handlers each call the matching method of the same name through RunGuarded.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AccountIDBox.h"
#include "AccountTreeModel.h"
#include "CommandExec.h"
#include "Records.h"

class QDialog;
class QWidget;
class TncClientSource;
class TfrmEditManager;
class TfrmEditShop;

// What the maintenance actions need of the manager window.
class IAccountActionsHost {
 public:
  virtual ~IAccountActionsHost() = default;
  // A copy of the current node's description (nodeDescriptionPtr), none when there is none.
  virtual std::optional<TNodeDescription> CurrentNode() const = 0;
  // Every manager node of the tree in tree order (depth first, parents before children).
  virtual std::vector<TIDBoxEntry> TreeManagers() const = 0;
  virtual std::vector<TAdminPackageInfo> Packages() const = 0;
  virtual std::vector<TAdminRTPLavelInfo> RTPLevels() const = 0;
  // The focused player of the players list; PlayerID -1 when no player row is focused.
  virtual TAdminPlayersInfo FocusedPlayerInfo() const = 0;
  virtual void LoadManagerTree() = 0;
  virtual void LoadShopData() = 0;
  virtual void FillShopLists() = 0;
  // The window the dialogs and boxes are centred on.
  virtual QWidget* DialogOwner() const = 0;
};

// The seven account maintenance actions of the manager console. Each copies the IDs it acts on
// before any dialog or confirmation opens: pushes and a disconnect are handled while a box is
// open and may rebuild or empty the tree under it. A failed request ends the action without a
// reload; the error reaches the caller (RunGuarded shows it, a lost line is silent).
class TAccountActions {
 public:
  explicit TAccountActions(IAccountActionsHost* aHost);

  void SetContext(TncClientSource* aClient, const std::string& aSecurityToken);
  // Replaces how requests are sent (tests record them here).
  void SetCommandExec(TCommandExec aExec) { FExec = std::move(aExec); }
  // Shows a dialog modally; true when it ended with OK. Tests fill and close the dialog here.
  using TDialogRunner = std::function<bool(QDialog& aDialog)>;
  void SetDialogRunner(TDialogRunner aRunner) { FRunDialog = std::move(aRunner); }

  void AL_AddManagerExecute();
  void AL_AddShopExecute();
  void AL_EditExecute();
  void AL_DeleteExecute();
  void AL_AddPlayerExecute();
  void AL_EditPlayerExecute();
  void AL_DeletePlayerExecute();

  // The owner a new manager or shop is offered under: the node's ID for a manager, its owner for a
  // shop, -1 without a node.
  static int32_t WantedOwner(const std::optional<TNodeDescription>& aNode);

 private:
  // The player dialog for a new (aPlayerID -1) or an existing player of a shop; on OK the name is
  // sent and the shop's lists reloaded.
  void EditPlayer(int32_t aShopID, int32_t aPlayerID, const QString& aName);
  // The manager / shop of an accepted dialog (ID -1: a new one) as an update request.
  void SendManager(const TfrmEditManager& aDialog);
  void SendShop(const TfrmEditShop& aDialog, const std::string& aShopPassword);
  void Send(int32_t aCmd, const TBytes& aData);
  // "Are you sure?" with a second line naming the account; No is the default.
  bool Confirm(const QString& aAccount);
  TConnectionSecurity Security() const;

  IAccountActionsHost* FHost;
  TCommandExec FExec;
  std::string FSecurityToken;
  TDialogRunner FRunDialog;
};
