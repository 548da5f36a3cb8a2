/*
 * Turns the manager console's account actions into dialogs, confirmations and update or delete
 * requests. Each action reads the current node or the focused player from the host, fills a
 * dialog, and shows it through FRunDialog. On OK it serializes a request carrying the security
 * token and sends it through FExec, then asks the host to reload the tree or the shop data. Until
 * SetContext is called, FExec is built from a null client and the token is empty. Owner, package
 * and RTP-level boxes are filled with FillIDBox, and their IDs are read back by position.
 */
#include "AccountActions.h"

#include <QCoreApplication>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "Commands.h"
#include "Platform.h"
#include "Serializer.h"
#include "frmEditManager.h"
#include "frmEditPlayer.h"
#include "frmEditShop.h"

namespace {

// Works with any container whose elements have an integer ID and a std::string Name, keeping their
// order so box positions match the source. For example, packages {7 "Gold", 3 "Basic"} give the
// entries [7, "Gold"], [3, "Basic"].
std::vector<TIDBoxEntry> ItemEntries(const auto& aItems) {
  std::vector<TIDBoxEntry> entries;
  entries.reserve(aItems.size());
  for (const auto& item : aItems) entries.push_back({item.ID, QString::fromStdString(item.Name)});
  return entries;
}

// The edit's text converted to a UTF-8 std::string.
std::string Text(const QLineEdit* aEdit) { return aEdit->text().toStdString(); }

}  // namespace

// FHost is stored but never deleted here. The default dialog runner counts only Accepted as OK, so
// Cancel or closing the window ends the action.
TAccountActions::TAccountActions(IAccountActionsHost* aHost)
    : FHost(aHost),
      FExec(LinkCommandExec(nullptr)),
      FRunDialog([](QDialog& aDialog) { return aDialog.exec() == QDialog::Accepted; }) {}

// Every request sent afterwards uses this exec, and Security() copies this token into it.
void TAccountActions::SetContext(TncClientSource* aClient, const std::string& aSecurityToken) {
  FExec = LinkCommandExec(aClient);
  FSecurityToken = aSecurityToken;
}

// Only the token is filled in; the other fields of the connection record keep their defaults.
TConnectionSecurity TAccountActions::Security() const {
  TConnectionSecurity security;
  security.sSecurityToken = FSecurityToken;
  return security;
}

void TAccountActions::Send(int32_t aCmd, const TBytes& aData) {
  FExec(aCmd, aData);  // the answer is not examined: the reload shows the outcome
}

// Only Yes gives true; No, and any other result of the box, gives false.
bool TAccountActions::Confirm(const QString& aAccount) {
  // The second line names what goes; Enter keeps it.
  return MessageBox(QCoreApplication::translate("TAccountActions", "Are you sure?\n") + aAccount,
                    QCoreApplication::translate("TAccountActions", "Attention!"), miQuestion, mbYesNo,
                    FHost->DialogOwner(), idNo) == idYes;
}

// For example, a shop node with ID 12 and OwnerID 4 gives 4, and a manager node with ID 4 also
// gives 4, so a new account lands beside or under the selected one.
int32_t TAccountActions::WantedOwner(const std::optional<TNodeDescription>& aNode) {
  if (!aNode) return -1;
  return aNode->NodeType == otManager ? aNode->ID : aNode->OwnerID;
}

// ManagerID -1 marks a new manager for SendManager. bPasswordCanBeZero is false here, unlike the
// edit path, which sets it true.
void TAccountActions::AL_AddManagerExecute() {
  const std::optional<TNodeDescription> node = FHost->CurrentNode();
  TfrmEditManager dialog(FHost->DialogOwner());
  FillIDBox(dialog.cbOwner, dialog.OwnerIDs, FHost->TreeManagers(), WantedOwner(node));
  dialog.ManagerID = -1;
  dialog.bPasswordCanBeZero = false;
  if (!FRunDialog(dialog)) return;

  SendManager(dialog);
  FHost->LoadManagerTree();
}

// The package and RTP-level boxes are filled with -1, so they start with no entry selected. The
// shop data is reloaded as well as the tree, which the edit path does not do.
void TAccountActions::AL_AddShopExecute() {
  const std::optional<TNodeDescription> node = FHost->CurrentNode();
  TfrmEditShop dialog(FHost->DialogOwner());
  dialog.ClearBoxes();
  dialog.edPassword->setEnabled(false);  // a new shop gets its password from the server
  dialog.ShopID = -1;
  FillIDBox(dialog.cbOwner, dialog.OwnerIDs, FHost->TreeManagers(), WantedOwner(node));
  FillIDBox(dialog.cbPackage, dialog.PackageIDs, ItemEntries(FHost->Packages()), -1);
  FillIDBox(dialog.cbRTPLevel, dialog.RTPLevelIDs, ItemEntries(FHost->RTPLevels()), -1);
  dialog.cbUnlimit->setChecked(false);
  dialog.cbUnlimit->setEnabled(true);
  if (!FRunDialog(dialog)) return;

  // The empty password matches the disabled password edit above.
  SendShop(dialog, std::string());
  FHost->LoadManagerTree();
  FHost->LoadShopData();
  // The current shop's lists show the data just loaded, not what a push found half-loaded.
  FHost->FillShopLists();
}

// Only manager and shop nodes open a dialog; any other node type, or no node, returns without a
// request or a reload.
void TAccountActions::AL_EditExecute() {
  const std::optional<TNodeDescription> node = FHost->CurrentNode();
  if (!node) return;

  if (node->NodeType == otManager) {
    TfrmEditManager dialog(FHost->DialogOwner());
    // The owner box is emptied first so that, for the signed-in manager, it holds no entries at
    // all.
    ClearIDBox(dialog.cbOwner, dialog.OwnerIDs);
    dialog.ManagerID = node->ID;
    if (node->Yourself) {
      // The signed-in manager has no owner to choose: the box stays empty and the request says -1.
      dialog.cbOwner->setEnabled(false);
    } else {
      dialog.cbOwner->setEnabled(true);
      FillIDBox(dialog.cbOwner, dialog.OwnerIDs, FHost->TreeManagers(), node->OwnerID);
    }
    dialog.edName->setText(QString::fromStdString(node->Name));
    dialog.edPassword->clear();
    dialog.bPasswordCanBeZero = true;
    if (!FRunDialog(dialog)) return;

    SendManager(dialog);
  } else if (node->NodeType == otShop) {
    TfrmEditShop dialog(FHost->DialogOwner());
    dialog.ClearBoxes();
    dialog.ShopID = node->ID;
    FillIDBox(dialog.cbOwner, dialog.OwnerIDs, FHost->TreeManagers(), node->OwnerID);
    // The shop's current package and RTP level are preselected; an ID missing from the host's
    // lists leaves that box with no selection.
    FillIDBox(dialog.cbPackage, dialog.PackageIDs, ItemEntries(FHost->Packages()), node->PackageID);
    FillIDBox(dialog.cbRTPLevel, dialog.RTPLevelIDs, ItemEntries(FHost->RTPLevels()), node->RTPLevelID);
    dialog.edName->setText(QString::fromStdString(node->Name));
    dialog.edPassword->setEnabled(true);
    dialog.edPassword->clear();
    dialog.cbUnlimit->setChecked(node->Unlimit);
    dialog.cbUnlimit->setEnabled(false);  // the limit of an existing shop is not changed here
    if (!FRunDialog(dialog)) return;

    // Unlike adding, the typed password is sent, and it may be empty.
    SendShop(dialog, Text(dialog.edPassword));
  } else {
    return;
  }
  // Reached only after an accepted manager or shop dialog; only the tree is reloaded.
  FHost->LoadManagerTree();
}

// The owner is whatever the box has selected. The name and password are sent as typed, with no
// trimming.
void TAccountActions::SendManager(const TfrmEditManager& aDialog) {
  TUpdateManager request;
  request.fConnection = Security();
  request.ManagerID = aDialog.ManagerID;
  request.ManagerOwnerID = aDialog.SelectedOwnerID();
  request.ManagerName = Text(aDialog.edName);
  request.ManagerPassword = Text(aDialog.edPassword);
  Send(cmdUpdateManager, TSerializer::ToBytes(request));
}

// The password is a parameter because adding sends an empty one while editing sends the edit's
// text.
void TAccountActions::SendShop(const TfrmEditShop& aDialog, const std::string& aShopPassword) {
  TUpdateShop request;
  request.fConnection = Security();
  request.ShopID = aDialog.ShopID;
  request.ManagerOwnerID = aDialog.SelectedOwnerID();
  request.ShopName = Text(aDialog.edName);
  request.ShopPassword = aShopPassword;
  request.PackageID = aDialog.SelectedPackageID();
  request.RTPLevelID = aDialog.SelectedRTPLevelID();
  request.Unlimit = aDialog.cbUnlimit->isChecked();
  Send(cmdUpdateShop, TSerializer::ToBytes(request));
}

// Only managers and shops can be deleted. For example, a shop named Main gives the second line
// `Delete shop "Main"`, and the node type chooses both the request and the command.
void TAccountActions::AL_DeleteExecute() {
  const std::optional<TNodeDescription> node = FHost->CurrentNode();
  if (!node || (node->NodeType != otManager && node->NodeType != otShop)) return;
  const QString kind = node->NodeType == otManager ? QCoreApplication::translate("TAccountActions", "Delete manager ")
                                                   : QCoreApplication::translate("TAccountActions", "Delete shop ");
  if (!Confirm(kind + QLatin1Char('"') + QString::fromStdString(node->Name) + QLatin1Char('"'))) return;

  if (node->NodeType == otManager) {
    TDeleteManager request;
    request.fConnection = Security();
    request.ManagerID = node->ID;
    Send(cmdDeleteManager, TSerializer::ToBytes(request));
  } else {
    TDeleteShop request;
    request.fConnection = Security();
    request.ShopID = node->ID;
    Send(cmdDeleteShop, TSerializer::ToBytes(request));
  }
  // Only the tree is reloaded; cached shop data is left as it is.
  FHost->LoadManagerTree();
}

// Needs a selected shop. PlayerID -1 and an empty name make the dialog create a player in that
// shop.
void TAccountActions::AL_AddPlayerExecute() {
  const std::optional<TNodeDescription> node = FHost->CurrentNode();
  if (!node || node->NodeType != otShop) return;
  EditPlayer(node->ID, -1, QString());
}

// Needs both a selected shop and a focused player row; the player's login is put into the name
// field.
void TAccountActions::AL_EditPlayerExecute() {
  const std::optional<TNodeDescription> node = FHost->CurrentNode();
  if (!node || node->NodeType != otShop) return;
  const TAdminPlayersInfo player = FHost->FocusedPlayerInfo();
  if (player.PlayerID == -1) return;
  EditPlayer(node->ID, player.PlayerID, QString::fromStdString(player.AccountLogin));
}

// After an accepted dialog, the shop data and the current shop's lists are reloaded, but not the
// tree.
void TAccountActions::EditPlayer(int32_t aShopID, int32_t aPlayerID, const QString& aName) {
  TfrmEditPlayer dialog(FHost->DialogOwner());
  dialog.PlayerID = aPlayerID;
  dialog.edName->setText(aName);
  if (!FRunDialog(dialog)) return;

  TUpdatePlayer request;
  request.fConnection = Security();
  request.PlayerID = aPlayerID;
  request.ShopID = aShopID;
  request.PlayerName = Text(dialog.edName);
  Send(cmdUpdatePlayer, TSerializer::ToBytes(request));
  FHost->LoadShopData();
  FHost->FillShopLists();
}

// The player ID and login are copied before the confirmation opens, so a reload during the
// question cannot change which player is deleted.
void TAccountActions::AL_DeletePlayerExecute() {
  const std::optional<TNodeDescription> node = FHost->CurrentNode();
  if (!node || node->NodeType != otShop) return;
  const TAdminPlayersInfo player = FHost->FocusedPlayerInfo();
  const int32_t playerID = player.PlayerID;
  if (playerID == -1) return;
  if (!Confirm(QCoreApplication::translate("TAccountActions", "Delete player \"") +
               QString::fromStdString(player.AccountLogin) + QLatin1Char('"')))
    return;

  TDeletePlayer request;
  request.fConnection = Security();
  request.PlayerID = playerID;
  Send(cmdDeletePlayer, TSerializer::ToBytes(request));
  FHost->LoadShopData();
  FHost->FillShopLists();
}
