/*
 * Tests the manager, shop and player edit dialogs. Their static ValidationError functions are
 * checked for the order of checks and the exact error texts. The dialogs themselves are driven
 * through their buttons with a message box recorder. Further tests cover where keyboard focus
 * starts, the empty captions, password masking and the ID combo helpers.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "AccountIDBox.h"
#include "Platform.h"
#include "frmEditManager.h"
#include "frmEditPlayer.h"
#include "frmEditShop.h"

namespace {

const QString kNameShort = "Manager name must be at least 6 letters length.";
// The manager check gives this text when an empty password is allowed (editing). It gives
// kPasswordShort when a password is required (adding).
const QString kPasswordLong =
    "Manager password must be at least 6 letters length. Yo can leave field empty not to change it.";
const QString kPasswordShort = "Manager password must be at least 6 letters length.";

// Builds a text of aCount UTF-16 code units.
QString Units(int aCount, QChar aChar = QLatin1Char('a')) { return QString(aCount, aChar); }

struct TManagerCase {
  const char* What;
  QString Name;
  QString Password;
  bool PasswordCanBeZero;
  QString Expected;
};

TEST(EditManagerValidation, ChecksNameThenPasswordInOrderWithExactTexts) {
  // A surrogate pair is two code units: "😀😀😀" has 6 of them although it shows 3 characters.
  const QString threeEmoji = QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
  // The name is checked before the password. Lengths count UTF-16 units without trimming. An empty
  // password passes only when PasswordCanBeZero is true.
  const TManagerCase cases[] = {
      {"5-unit name fails before the password is looked at", Units(5), "", false, kNameShort},
      {"6-unit name passes", Units(6), Units(6), false, ""},
      {"spaces count: no trimming", "  ab  ", Units(6), false, ""},
      {"blank 5 spaces fail", "     ", Units(6), false, kNameShort},
      {"surrogate pairs count as two units", threeEmoji, Units(6), false, ""},
      {"editing: empty password accepted", Units(6), "", true, ""},
      {"editing: 1 char refused with the long text", Units(6), Units(1), true, kPasswordLong},
      {"editing: 5 chars refused with the long text", Units(6), Units(5), true, kPasswordLong},
      {"editing: 6 chars accepted", Units(6), Units(6), true, ""},
      {"adding: empty password refused with the short text", Units(6), "", false, kPasswordShort},
      {"adding: 5 chars refused", Units(6), Units(5), false, kPasswordShort},
      {"adding: 6 chars accepted", Units(6), Units(6), false, ""},
  };
  for (const TManagerCase& c : cases)
    EXPECT_EQ(TfrmEditManager::ValidationError(c.Name, c.Password, c.PasswordCanBeZero), c.Expected) << c.What;
}

struct TShopCase {
  const char* What;
  int32_t Owner;
  QString Name;
  int32_t Package;
  int32_t RTPLevel;
  QString Expected;
};

TEST(EditShopValidation, ChecksOwnerNamePackageAndRTPLevelInThatOrder) {
  // -1 means nothing was chosen, and the first missing item in the order owner, name, package, RTP
  // level decides the text. ID 0 counts as chosen.
  const TShopCase cases[] = {
      {"nothing chosen: the owner comes first", -1, "", -1, -1, "Shop owner not selected!"},
      {"owner chosen, empty name", 1, "", -1, -1, "Shop must have name!"},
      {"a single space is a name", 1, " ", 7, 9, ""},
      {"no package", 1, "Shop", -1, -1, "Shop package not selected!"},
      {"no RTP level", 1, "Shop", 7, -1, "Shop RTP Level not selected!"},
      {"everything chosen", 1, "Shop", 7, 9, ""},
      {"ID 0 is a real choice", 0, "S", 0, 0, ""},
  };
  for (const TShopCase& c : cases)
    EXPECT_EQ(TfrmEditShop::ValidationError(c.Owner, c.Name, c.Package, c.RTPLevel), c.Expected) << c.What;
}

TEST(EditPlayerValidation, AcceptsFiveToThirtyCodeUnits) {
  const QString error = "Player name must have 5 to 30 length!";
  // The accepted range is 5 to 30 units, both ends included, with no trimming.
  const struct {
    QString Name;
    QString Expected;
  } cases[] = {
      {"", error},
      {Units(4), error},
      {Units(5), ""},
      {Units(30), ""},
      {Units(31), error},
      {"  ab ", ""},                   // untrimmed
      {Units(15, QChar(0x0416)), ""},  // Cyrillic letters count one unit each
  };
  for (const auto& c : cases) EXPECT_EQ(TfrmEditPlayer::ValidationError(c.Name), c.Expected) << c.Name.toStdString();
}

TEST(EditDialogs, OkWithBadInputShowsAnErrorBoxAndKeepsTheDialogOpenWithTheInput) {
  TMessageBoxRecorder boxes;
  TfrmEditPlayer dialog(nullptr);
  dialog.show();
  dialog.edName->setText("abc");
  // A bad name gives one error box. The dialog stays open with the text as typed.
  dialog.btnOK->click();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().Text, "Player name must have 5 to 30 length!");
  EXPECT_EQ(boxes.Last().Caption, "Error");
  EXPECT_EQ(boxes.Last().Icon, miError);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.edName->text(), "abc");

  dialog.edName->setText("abcde");
  // "abcde" has 5 units and passes, so no new box appears and the dialog closes as Accepted.
  dialog.btnOK->click();
  EXPECT_EQ(boxes.Count(), 1u);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(EditDialogs, ShopOkIsRefusedUntilAPackageIsChosen) {
  TMessageBoxRecorder boxes;
  TfrmEditShop dialog(nullptr);
  FillIDBox(dialog.cbOwner, dialog.OwnerIDs, {{4, "Boss"}}, 4);
  // Wanted ID 99 is not among the filled items, so no package is current and the check reports
  // that none is chosen.
  FillIDBox(dialog.cbPackage, dialog.PackageIDs, {{10, "Gold"}}, 99);  // the shop's package is not loaded
  FillIDBox(dialog.cbRTPLevel, dialog.RTPLevelIDs, {{20, "95%"}}, 20);
  dialog.edName->setText("Shop");
  dialog.show();
  dialog.btnOK->click();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Last().Text, "Shop package not selected!");
  EXPECT_TRUE(dialog.isVisible());
  // Choosing item 0 gives package ID 10, which satisfies the last failing check.
  dialog.cbPackage->setCurrentIndex(0);
  dialog.btnOK->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(EditDialogs, OpenWithTheKeyboardInTheNameSoTypingNeverPicksAnotherOwner) {
  TfrmEditManager manager(nullptr);
  TfrmEditShop shop(nullptr);
  TfrmEditPlayer player(nullptr);
  FillIDBox(manager.cbOwner, manager.OwnerIDs, {{1, "Anna"}, {2, "Boris"}}, 1);
  FillIDBox(shop.cbOwner, shop.OwnerIDs, {{1, "Anna"}, {2, "Boris"}}, 1);
  const struct {
    QDialog* Dialog;
    QLineEdit* Name;
    QComboBox* Owner;  // none in the player dialog
  } dialogs[] = {{&manager, manager.edName, manager.cbOwner},
                 {&shop, shop.edName, shop.cbOwner},
                 {&player, player.edName, nullptr}};
  for (const auto& d : dialogs) {
    SCOPED_TRACE(d.Dialog->metaObject()->className());
    d.Dialog->show();
    d.Dialog->activateWindow();
    // Keyboard focus exists only in an active window, so the test waits for activation before it
    // reads the focus widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.Dialog));
    ASSERT_EQ(QApplication::focusWidget(), d.Name);
    // "B" typed into the owner box would pick "Boris".
    QTest::keyClicks(QApplication::focusWidget(), "Bob's");
    EXPECT_EQ(d.Name->text(), "Bob's");
    // The owner must still show the preselected "Anna", which proves that no keystroke reached it.
    if (d.Owner) EXPECT_EQ(d.Owner->currentText(), "Anna");
    d.Dialog->hide();
  }
}

TEST(EditDialogs, CancelClosesWithoutValidating) {
  TMessageBoxRecorder boxes;
  TfrmEditManager dialog(nullptr);
  dialog.show();
  // The fields are empty and would fail validation, yet Cancel rejects the dialog without any box.
  dialog.btnCancel->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST(EditDialogs, ShowNoCaptionAndPasswordsMasked) {
  TfrmEditManager manager(nullptr);
  TfrmEditShop shop(nullptr);
  TfrmEditPlayer player(nullptr);
  EXPECT_TRUE(manager.windowTitle().isEmpty());
  EXPECT_TRUE(shop.windowTitle().isEmpty());
  EXPECT_TRUE(player.windowTitle().isEmpty());
  EXPECT_EQ(manager.edPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(shop.edPassword->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(manager.btnOK->isDefault());  // Enter
  EXPECT_FALSE(manager.btnOK->icon().isNull());
  EXPECT_FALSE(manager.btnCancel->icon().isNull());
}

TEST(IDBox, PreselectsTheWantedIDAndReportsMinusOneWithoutSelection) {
  QComboBox box;
  std::vector<int32_t> ids;
  FillIDBox(&box, ids, {{1, "Root"}, {5, "Anna"}, {9, "Boris"}}, 5);
  EXPECT_EQ(box.currentText(), "Anna");
  EXPECT_EQ(SelectedBoxID(&box, ids), 5);

  ClearIDBox(&box, ids);
  // ID 42 is not in the list, so after the clear-and-refill no item is current and SelectedBoxID
  // reports -1 until an item is chosen.
  FillIDBox(&box, ids, {{1, "Root"}, {5, "Anna"}}, 42);
  EXPECT_EQ(box.count(), 2);
  EXPECT_EQ(box.currentIndex(), -1);
  EXPECT_EQ(SelectedBoxID(&box, ids), -1);
  box.setCurrentIndex(1);
  EXPECT_EQ(SelectedBoxID(&box, ids), 5);
}

}  // namespace
