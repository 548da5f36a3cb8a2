/*
 * Tests TAccountActions against a fake host that records reloads, a recorder of message boxes, and
 * replaceable hooks for sending commands and running dialogs, so that each test checks what a
 * dialog shows, what request is sent and which reloads follow, in order. The first fixture
 * captures requests in memory. The second sends the same actions over a real encrypted link to a
 * server on the loopback address and decodes what it receives.
 */
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include "AccountActions.h"
#include "Commands.h"
#include "Exception.h"
#include "Platform.h"
#include "Serializer.h"
#include "frmEditManager.h"
#include "frmEditPlayer.h"
#include "frmEditShop.h"

namespace {

// The manager window as the actions see it; every reload and request lands in one log, in order.
class TFakeHost : public IAccountActionsHost {
 public:
  // Empty means no current node in the tree.
  std::optional<TNodeDescription> Node;
  std::vector<TIDBoxEntry> Managers{{1, "Root manager"}, {5, "Anna manager"}, {9, "Boris manager"}};
  std::vector<TAdminPackageInfo> PackageList{{10, "Gold", ""}, {11, "Silver", ""}};
  std::vector<TAdminRTPLavelInfo> RTPLevelList{{20, "95%", ""}, {21, "97%", ""}};
  // A PlayerID of -1 stands for no focused player, as set in the constructor.
  TAdminPlayersInfo Focused;
  // Points at the fixture's log, where sends are recorded too, so reloads and requests appear in
  // one order; it must be set before any reload runs.
  std::vector<std::string>* Log = nullptr;
  QWidget Owner;

  TFakeHost() { Focused.PlayerID = -1; }

  std::optional<TNodeDescription> CurrentNode() const override { return Node; }
  std::vector<TIDBoxEntry> TreeManagers() const override { return Managers; }
  std::vector<TAdminPackageInfo> Packages() const override { return PackageList; }
  std::vector<TAdminRTPLavelInfo> RTPLevels() const override { return RTPLevelList; }
  TAdminPlayersInfo FocusedPlayerInfo() const override { return Focused; }
  void LoadManagerTree() override { Log->push_back("LoadManagerTree"); }
  void LoadShopData() override { Log->push_back("LoadShopData"); }
  void FillShopLists() override { Log->push_back("FillShopLists"); }
  // DialogOwner is const, but the dialogs need a non-const parent.
  QWidget* DialogOwner() const override { return const_cast<QWidget*>(&Owner); }
};

TNodeDescription ManagerNode(int32_t aID, int32_t aOwner, bool aYourself, const std::string& aName = "Anna manager") {
  TNodeDescription node;
  node.ID = aID;
  node.OwnerID = aOwner;
  node.NodeType = otManager;
  node.Yourself = aYourself;
  node.Name = aName;
  return node;
}

// Package 11 and RTP level 20 are in the host's lists, so the shop dialog can preselect them.
TNodeDescription ShopNode(int32_t aID, int32_t aOwner) {
  TNodeDescription node;
  node.ID = aID;
  node.OwnerID = aOwner;
  node.NodeType = otShop;
  node.Name = "Shop one";
  node.PackageID = 11;
  node.RTPLevelID = 20;
  node.Unlimit = true;
  return node;
}

class AccountActions : public ::testing::Test {
 protected:
  // Wires the host's log to the fixture's log, gives the actions a null link and "token-1", and
  // replaces sending with a hook that logs "send <command>" and keeps the bytes for SentAs.
  AccountActions() : Actions(&Host) {
    Host.Log = &Log;
    Actions.SetContext(nullptr, "token-1");
    Actions.SetCommandExec([this](int32_t aCmd, const TBytes& aData) {
      Log.push_back(std::string("send ") + CommandName(aCmd));
      Sent.push_back(aData);
      return TBytes();
    });
    // Without a Fill the dialog reports not OK, as if cancelled; DialogsShown still counts it.
    Actions.SetDialogRunner([this](QDialog& aDialog) {
      ++DialogsShown;
      if (!Fill) return false;
      return Fill(aDialog);
    });
  }

  // Runs aFill on the dialog the action shows; the dialog then gets "OK" pressed.
  template <class TDialog>
  void OnDialog(std::function<void(TDialog&)> aFill) {
    // AL_OkExecute runs the dialog's own checks, so Accepted is reported only when the filled
    // values pass them.
    Fill = [aFill](QDialog& aDialog) {
      auto* dialog = dynamic_cast<TDialog*>(&aDialog);
      if (!dialog) {
        ADD_FAILURE() << "unexpected dialog";
        return false;
      }
      aFill(*dialog);
      dialog->AL_OkExecute();
      return dialog->result() == QDialog::Accepted;
    };
  }

  template <class T>
  T SentAs(size_t aIndex = 0) const {
    // Decodes the request sent at aIndex; at() fails the test when fewer were sent.
    return TSerializer::FromBytes<T>(Sent.at(aIndex));
  }

  TFakeHost Host;
  TAccountActions Actions;
  std::vector<std::string> Log;
  std::vector<TBytes> Sent;
  std::function<bool(QDialog&)> Fill;
  int DialogsShown = 0;
  // Records each box; it gives queued answers first and Yes otherwise.
  TMessageBoxRecorder Boxes;
};

using TLog = std::vector<std::string>;

// The shop's owner is 5, so the owner box preselects Anna among all three managers; ManagerID -1
// asks for a new manager.
TEST_F(AccountActions, AddManagerUnderAShopsOwnerSendsMinusOneAndReloadsTheTree) {
  Host.Node = ShopNode(30, 5);
  OnDialog<TfrmEditManager>([](TfrmEditManager& d) {
    EXPECT_EQ(d.ManagerID, -1);
    EXPECT_FALSE(d.bPasswordCanBeZero);
    EXPECT_EQ(d.cbOwner->count(), 3);
    EXPECT_EQ(d.cbOwner->currentText(), "Anna manager");
    EXPECT_TRUE(d.edName->text().isEmpty());
    d.edName->setText("Newcomer");
    d.edPassword->setText("secret1");
  });
  Actions.AL_AddManagerExecute();

  EXPECT_EQ(Log, (TLog{"send cmdUpdateManager", "LoadManagerTree"}));
  const auto request = SentAs<TUpdateManager>();
  EXPECT_EQ(request.fConnection.sSecurityToken, "token-1");
  EXPECT_EQ(request.ManagerID, -1);
  EXPECT_EQ(request.ManagerOwnerID, 5);
  EXPECT_EQ(request.ManagerName, "Newcomer");
  EXPECT_EQ(request.ManagerPassword, "secret1");
}

// With no current node no owner is selected, and the request carries owner -1.
TEST_F(AccountActions, AddManagerWithoutACurrentNodePreselectsNoOwnerAndSendsOwnerMinusOne) {
  OnDialog<TfrmEditManager>([](TfrmEditManager& d) {
    EXPECT_EQ(d.cbOwner->currentIndex(), -1);
    d.edName->setText("Newcomer");
    d.edPassword->setText("secret1");
  });
  Actions.AL_AddManagerExecute();
  ASSERT_EQ(Sent.size(), 1u);
  EXPECT_EQ(SentAs<TUpdateManager>().ManagerOwnerID, -1);
}

// Index 1 of the package box is 11 and index 0 of the RTP box is 20; the password box is disabled,
// so typed text is not sent.
TEST_F(AccountActions, AddShopSendsAnEmptyPasswordAndReloadsTreeThenShopData) {
  Host.Node = ManagerNode(9, 1, false);
  OnDialog<TfrmEditShop>([](TfrmEditShop& d) {
    EXPECT_EQ(d.ShopID, -1);
    EXPECT_FALSE(d.edPassword->isEnabled());
    EXPECT_TRUE(d.cbUnlimit->isEnabled());
    EXPECT_FALSE(d.cbUnlimit->isChecked());
    EXPECT_EQ(d.cbOwner->currentText(), "Boris manager");
    EXPECT_EQ(d.cbPackage->count(), 2);
    EXPECT_EQ(d.cbPackage->currentIndex(), -1);
    EXPECT_EQ(d.cbRTPLevel->currentIndex(), -1);
    d.edName->setText("New shop");
    d.edPassword->setText("typed anyway");
    d.cbPackage->setCurrentIndex(1);
    d.cbRTPLevel->setCurrentIndex(0);
    d.cbUnlimit->setChecked(true);
  });
  Actions.AL_AddShopExecute();

  // The current shop's lists are rebuilt from the data just loaded.
  EXPECT_EQ(Log, (TLog{"send cmdUpdateShop", "LoadManagerTree", "LoadShopData", "FillShopLists"}));
  const auto request = SentAs<TUpdateShop>();
  EXPECT_EQ(request.ShopID, -1);
  EXPECT_EQ(request.ManagerOwnerID, 9);
  EXPECT_EQ(request.ShopName, "New shop");
  EXPECT_EQ(request.ShopPassword, "");
  EXPECT_EQ(request.PackageID, 11);
  EXPECT_EQ(request.RTPLevelID, 20);
  EXPECT_TRUE(request.Unlimit);
}

// For one's own node the owner box stays empty and disabled and an empty password is allowed,
// which keeps the password unchanged.
TEST_F(AccountActions, EditingTheOwnNodeLeavesTheOwnerBoxEmptyAndSendsOwnerMinusOne) {
  Host.Node = ManagerNode(1, 0, true, "Root manager");
  OnDialog<TfrmEditManager>([](TfrmEditManager& d) {
    EXPECT_EQ(d.ManagerID, 1);
    EXPECT_TRUE(d.bPasswordCanBeZero);
    EXPECT_EQ(d.cbOwner->count(), 0);
    EXPECT_FALSE(d.cbOwner->isEnabled());
    EXPECT_EQ(d.edName->text(), "Root manager");
    EXPECT_TRUE(d.edPassword->text().isEmpty());
  });
  Actions.AL_EditExecute();

  EXPECT_EQ(Log, (TLog{"send cmdUpdateManager", "LoadManagerTree"}));
  const auto request = SentAs<TUpdateManager>();
  EXPECT_EQ(request.ManagerID, 1);
  EXPECT_EQ(request.ManagerOwnerID, -1);
  EXPECT_EQ(request.ManagerName, "Root manager");
  EXPECT_EQ(request.ManagerPassword, "");
}

// Choosing index 0 selects manager 1; the three-character password is refused, so an error box
// appears and nothing is sent or reloaded.
TEST_F(AccountActions, EditingAManagerOffersEveryManagerWithItsOwnerSelected) {
  Host.Node = ManagerNode(9, 5, false, "Boris manager");
  OnDialog<TfrmEditManager>([](TfrmEditManager& d) {
    EXPECT_TRUE(d.cbOwner->isEnabled());
    EXPECT_EQ(d.OwnerIDs, (std::vector<int32_t>{1, 5, 9}));  // the edited manager included
    EXPECT_EQ(d.SelectedOwnerID(), 5);
    d.cbOwner->setCurrentIndex(0);
    d.edPassword->setText("abc");  // refused: 1 to 5 characters
  });
  Actions.AL_EditExecute();
  ASSERT_EQ(Boxes.Count(), 1u);
  EXPECT_EQ(Boxes.Last().Caption, "Error");
  EXPECT_TRUE(Sent.empty());  // the test's runner reports the dialog still open as not OK
  EXPECT_TRUE(Log.empty());
}

// Editing a shop reloads only the tree, while adding one in the test above also reloads and
// refills the shop data.
TEST_F(AccountActions, EditingAShopPreselectsItsChoicesKeepsUnlimitAndSendsThePasswordAsTyped) {
  Host.Node = ShopNode(30, 5);
  OnDialog<TfrmEditShop>([](TfrmEditShop& d) {
    EXPECT_EQ(d.ShopID, 30);
    EXPECT_EQ(d.SelectedOwnerID(), 5);
    EXPECT_EQ(d.SelectedPackageID(), 11);
    EXPECT_EQ(d.SelectedRTPLevelID(), 20);
    EXPECT_TRUE(d.edPassword->isEnabled());
    EXPECT_TRUE(d.edPassword->text().isEmpty());
    EXPECT_TRUE(d.cbUnlimit->isChecked());
    EXPECT_FALSE(d.cbUnlimit->isEnabled());
    EXPECT_EQ(d.edName->text(), "Shop one");
  });
  Actions.AL_EditExecute();

  EXPECT_EQ(Log, (TLog{"send cmdUpdateShop", "LoadManagerTree"}));
  const auto request = SentAs<TUpdateShop>();
  EXPECT_EQ(request.ShopID, 30);
  EXPECT_EQ(request.ManagerOwnerID, 5);
  EXPECT_EQ(request.ShopName, "Shop one");
  EXPECT_EQ(request.ShopPassword, "");
  EXPECT_EQ(request.PackageID, 11);
  EXPECT_EQ(request.RTPLevelID, 20);
  EXPECT_TRUE(request.Unlimit);
}

// The first box is answered No and sends nothing, so the manager deletion is the second request
// sent, at index 1.
TEST_F(AccountActions, DeleteAsksFirstAndSendsTheNodesIDOnlyOnYes) {
  Host.Node = ShopNode(30, 5);
  Boxes.QueueAnswer(idNo);
  Actions.AL_DeleteExecute();
  ASSERT_EQ(Boxes.Count(), 1u);
  EXPECT_EQ(Boxes.Last().Text, "Are you sure?\nDelete shop \"Shop one\"");
  EXPECT_EQ(Boxes.Last().Caption, "Attention!");
  EXPECT_EQ(Boxes.Last().Icon, miQuestion);
  EXPECT_EQ(Boxes.Last().Buttons, mbYesNo);
  EXPECT_EQ(Boxes.Last().Default, idNo);
  EXPECT_TRUE(Log.empty());

  Boxes.QueueAnswer(idYes);
  Actions.AL_DeleteExecute();
  EXPECT_EQ(Log, (TLog{"send cmdDeleteShop", "LoadManagerTree"}));
  EXPECT_EQ(SentAs<TDeleteShop>().ShopID, 30);

  Log.clear();
  Host.Node = ManagerNode(9, 5, false);
  Actions.AL_DeleteExecute();  // the recorder answers Yes
  EXPECT_EQ(Boxes.Last().Text, "Are you sure?\nDelete manager \"Anna manager\"");
  EXPECT_EQ(Log, (TLog{"send cmdDeleteManager", "LoadManagerTree"}));
  EXPECT_EQ(SentAs<TDeleteManager>(1).ManagerID, 9);
}

// Each of the three player requests is decoded by its own index: 0, 1, 2.
TEST_F(AccountActions, PlayerChangesReloadShopDataThenTheShopLists) {
  Host.Node = ShopNode(30, 5);
  OnDialog<TfrmEditPlayer>([](TfrmEditPlayer& d) {
    EXPECT_EQ(d.PlayerID, -1);
    EXPECT_TRUE(d.edName->text().isEmpty());
    d.edName->setText("player7");
  });
  Actions.AL_AddPlayerExecute();
  EXPECT_EQ(Log, (TLog{"send cmdUpdatePlayer", "LoadShopData", "FillShopLists"}));
  auto added = SentAs<TUpdatePlayer>(0);
  EXPECT_EQ(added.PlayerID, -1);
  EXPECT_EQ(added.ShopID, 30);
  EXPECT_EQ(added.PlayerName, "player7");

  Log.clear();
  Host.Focused.PlayerID = 77;
  Host.Focused.AccountLogin = "oldname";
  OnDialog<TfrmEditPlayer>([](TfrmEditPlayer& d) {
    EXPECT_EQ(d.PlayerID, 77);
    EXPECT_EQ(d.edName->text(), "oldname");
    d.edName->setText("newname");
  });
  Actions.AL_EditPlayerExecute();
  EXPECT_EQ(Log, (TLog{"send cmdUpdatePlayer", "LoadShopData", "FillShopLists"}));
  auto edited = SentAs<TUpdatePlayer>(1);
  EXPECT_EQ(edited.PlayerID, 77);
  EXPECT_EQ(edited.ShopID, 30);
  EXPECT_EQ(edited.PlayerName, "newname");

  Log.clear();
  Actions.AL_DeletePlayerExecute();
  EXPECT_EQ(Boxes.Last().Text, "Are you sure?\nDelete player \"oldname\"");
  EXPECT_EQ(Boxes.Last().Default, idNo);
  EXPECT_EQ(Log, (TLog{"send cmdDeletePlayer", "LoadShopData", "FillShopLists"}));
  EXPECT_EQ(SentAs<TDeletePlayer>(2).PlayerID, 77);
}

// None of these calls may show a dialog or a box, or send or reload anything.
TEST_F(AccountActions, PlayerActionsDoNothingWithoutAShopOrAFocusedPlayer) {
  OnDialog<TfrmEditPlayer>([](TfrmEditPlayer& d) { d.edName->setText("player7"); });
  const struct {
    const char* What;
    std::optional<TNodeDescription> Node;
    int32_t Focused;
  } cases[] = {
      {"no current node", std::nullopt, 77},
      {"a manager node", ManagerNode(9, 5, false), 77},
      {"a shop without a focused player", ShopNode(30, 5), -1},
  };
  for (const auto& c : cases) {
    Host.Node = c.Node;
    Host.Focused.PlayerID = c.Focused;
    Actions.AL_EditPlayerExecute();
    Actions.AL_DeletePlayerExecute();
    EXPECT_EQ(DialogsShown, 0) << c.What;
    EXPECT_EQ(Boxes.Count(), 0u) << c.What;
    EXPECT_TRUE(Log.empty()) << c.What;
  }
  Host.Node = ManagerNode(9, 5, false);
  Actions.AL_AddPlayerExecute();
  Host.Node.reset();
  Actions.AL_EditExecute();
  Actions.AL_DeleteExecute();
  EXPECT_EQ(DialogsShown, 0);
  EXPECT_EQ(Boxes.Count(), 0u);
  EXPECT_TRUE(Log.empty());
}

// The box and dialog hooks clear the node and focus while they are open; the requests must still
// carry the shop and player taken before.
TEST_F(AccountActions, UseTheIDsTakenBeforeTheDialogWhenTheTreeChangesMeanwhile) {
  // A disconnect or push handled while the box or dialog is open empties the tree and the focus.
  Host.Node = ShopNode(30, 5);
  Host.Focused.PlayerID = 77;
  Boxes.OnBox = [this](const TRecordedBox&) {
    Host.Node.reset();
    Host.Focused.PlayerID = -1;
    return int(idYes);
  };
  Actions.AL_DeletePlayerExecute();
  ASSERT_EQ(Sent.size(), 1u);
  EXPECT_EQ(SentAs<TDeletePlayer>().PlayerID, 77);

  Host.Node = ShopNode(31, 5);
  Host.Focused.PlayerID = 78;
  OnDialog<TfrmEditPlayer>([this](TfrmEditPlayer& d) {
    Host.Node = ManagerNode(9, 5, false);
    Host.Focused.PlayerID = -1;
    d.edName->setText("renamed");
  });
  Actions.AL_EditPlayerExecute();
  ASSERT_EQ(Sent.size(), 2u);
  EXPECT_EQ(SentAs<TUpdatePlayer>(1).PlayerID, 78);
  EXPECT_EQ(SentAs<TUpdatePlayer>(1).ShopID, 31);

  Host.Node = ShopNode(32, 5);
  Actions.AL_DeleteExecute();  // OnBox empties the tree again
  ASSERT_EQ(Sent.size(), 3u);
  EXPECT_EQ(SentAs<TDeleteShop>(2).ShopID, 32);
}

// A thrown send error propagates to the caller, and no reload follows it.
TEST_F(AccountActions, CancelOrAFailedRequestReloadsNothing) {
  Host.Node = ShopNode(30, 5);
  Actions.AL_AddPlayerExecute();  // no Fill: the dialog ends with Cancel
  EXPECT_EQ(DialogsShown, 1);
  EXPECT_TRUE(Log.empty());

  Actions.SetCommandExec([](int32_t, const TBytes&) -> TBytes { throw Exception("Command Execution Timeout"); });
  OnDialog<TfrmEditPlayer>([](TfrmEditPlayer& d) { d.edName->setText("player7"); });
  EXPECT_THROW(Actions.AL_AddPlayerExecute(), Exception);
  EXPECT_TRUE(Log.empty());
}

}  // namespace

// The same actions over a real link: what a server receives on 127.0.0.1.
#include "ncSources.h"
#include "tests/support/ncServerSource.h"

#include <mutex>

namespace {

// Port 0 lets the server pick a free port, which the client reads back through BoundPort.
class AccountActionsOnTheWire : public ::testing::Test {
 protected:
  AccountActionsOnTheWire() : Actions(&Host) {
    Host.Log = &Log;
    Server.SetBindAddress("127.0.0.1");
    Server.SetPort(0);
    Server.SetEncryption(etTwoFish);
    Server.SetEncryptionKey("wire test key");
    // Runs on the server's side of the link, so Received is guarded by Lock.
    Server.OnHandleCommand = [this](void*, TncSourceLine*, std::int32_t aCmd, const TBytes& aData, bool,
                                    const std::string&, const std::string&) -> TBytes {
      std::lock_guard<std::mutex> lock(Lock);
      Received.push_back({aCmd, aData});
      return TBytes();  // the answers of the maintenance requests are not examined
    };
    Server.SetActive(true);
    Client.SetHost("127.0.0.1");
    Client.SetPort(Server.BoundPort());
    Client.SetEncryption(etTwoFish);
    Client.SetEncryptionKey("wire test key");
    Client.SetActive(true);
    Actions.SetContext(&Client, "wire-token");
  }
  // The client is stopped before the server it connects to.
  ~AccountActionsOnTheWire() override {
    Client.SetActive(false);
    Server.SetActive(false);
  }

  struct TReceived {
    int32_t Cmd;
    TBytes Data;
  };
  TFakeHost Host;
  std::vector<std::string> Log;
  TAccountActions Actions;
  TncServerSource Server;
  TncClientSource Client;
  std::mutex Lock;
  std::vector<TReceived> Received;
  TMessageBoxRecorder Boxes;  // answers every "Are you sure?" with Yes
};

TEST_F(AccountActionsOnTheWire, EveryActionSendsItsCommandAndRecordToTheServer) {
  // Fills each dialog by its type and reports OK without running the dialog's own checks.
  Actions.SetDialogRunner([](QDialog& aDialog) {
    if (auto* manager = dynamic_cast<TfrmEditManager*>(&aDialog)) {
      manager->edName->setText("Manager seven");
      manager->edPassword->setText("passw0rd");
    } else if (auto* shop = dynamic_cast<TfrmEditShop*>(&aDialog)) {
      shop->edName->setText("Shop seven");
      shop->cbPackage->setCurrentIndex(0);
      shop->cbRTPLevel->setCurrentIndex(1);
    } else if (auto* player = dynamic_cast<TfrmEditPlayer*>(&aDialog)) {
      player->edName->setText("player seven");
    }
    return true;
  });
  // Manager 5 owned by 1: adding a manager and a shop uses owner 5, editing keeps owner 1, and
  // deleting removes manager 5.
  Host.Node = ManagerNode(5, 1, false);
  Actions.AL_AddManagerExecute();
  Actions.AL_AddShopExecute();
  Actions.AL_EditExecute();
  Actions.AL_DeleteExecute();
  Host.Node = ShopNode(30, 5);
  Host.Focused.PlayerID = 77;
  Actions.AL_AddPlayerExecute();
  Actions.AL_EditPlayerExecute();
  Actions.AL_DeletePlayerExecute();

  std::lock_guard<std::mutex> lock(Lock);
  const std::vector<int32_t> expected{cmdUpdateManager, cmdUpdateShop,   cmdUpdateManager, cmdDeleteManager,
                                      cmdUpdatePlayer,  cmdUpdatePlayer, cmdDeletePlayer};
  ASSERT_EQ(Received.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Received[i].Cmd, expected[i]) << i;

  const auto added = TSerializer::FromBytes<TUpdateManager>(Received[0].Data);
  EXPECT_EQ(added.fConnection.sSecurityToken, "wire-token");
  EXPECT_EQ(added.ManagerID, -1);
  EXPECT_EQ(added.ManagerOwnerID, 5);
  EXPECT_EQ(added.ManagerName, "Manager seven");
  EXPECT_EQ(added.ManagerPassword, "passw0rd");
  const auto shop = TSerializer::FromBytes<TUpdateShop>(Received[1].Data);
  EXPECT_EQ(shop.ShopID, -1);
  EXPECT_EQ(shop.ManagerOwnerID, 5);
  EXPECT_EQ(shop.ShopName, "Shop seven");
  EXPECT_EQ(shop.ShopPassword, "");
  // Package index 0 is 10 and RTP index 1 is 21; Unlimit stays unchecked.
  EXPECT_EQ(shop.PackageID, 10);
  EXPECT_EQ(shop.RTPLevelID, 21);
  EXPECT_FALSE(shop.Unlimit);
  const auto edited = TSerializer::FromBytes<TUpdateManager>(Received[2].Data);
  EXPECT_EQ(edited.ManagerID, 5);
  EXPECT_EQ(edited.ManagerOwnerID, 1);
  EXPECT_EQ(TSerializer::FromBytes<TDeleteManager>(Received[3].Data).ManagerID, 5);
  const auto player = TSerializer::FromBytes<TUpdatePlayer>(Received[4].Data);
  EXPECT_EQ(player.PlayerID, -1);
  EXPECT_EQ(player.ShopID, 30);
  EXPECT_EQ(player.PlayerName, "player seven");
  EXPECT_EQ(TSerializer::FromBytes<TUpdatePlayer>(Received[5].Data).PlayerID, 77);
  const auto deleted = TSerializer::FromBytes<TDeletePlayer>(Received[6].Data);
  EXPECT_EQ(deleted.fConnection.sSecurityToken, "wire-token");
  EXPECT_EQ(deleted.PlayerID, 77);
  // Twelve reloads: the tree after each manager add, edit and delete; the tree, shop data and shop
  // lists after the shop add; and shop data with shop lists after each of the three player
  // actions.
  EXPECT_EQ(Log, (std::vector<std::string>{"LoadManagerTree", "LoadManagerTree", "LoadShopData", "FillShopLists",
                                           "LoadManagerTree", "LoadManagerTree", "LoadShopData", "FillShopLists",
                                           "LoadShopData", "FillShopLists", "LoadShopData", "FillShopLists"}));
}

}  // namespace
