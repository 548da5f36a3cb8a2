// The deposit and withdraw dialogs as a cashier uses them: typing, quick amounts, OK and Cancel.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "AmountSpinEdit.h"
#include "NumberFormat.h"
#include "Platform.h"
#include "Screenshots.h"
#include "frmCashierDeposit.h"
#include "frmCashierWithdraw.h"

namespace {
// Fixture for the deposit tests: each test gets one dialog that is shown and active, groups digits
// with a comma, and reads Shift from FShift.
class DepositDialog : public ::testing::Test {
 protected:
  // The comma separator is what the expected strings such as "1,500" rely on. Routing the Shift
  // query to FShift lets quick-amount tests simulate Shift without pressing a key. The override
  // that was in place before is kept so that TearDown can put it back.
  void SetUp() override {
    FormatSettings().ThousandSeparator = QLatin1Char(',');
    FPreviousShift = SetShiftHeldOverride([this] { return FShift; });
    Dialog.show();
    Dialog.activateWindow();
    // Key clicks only reach the editor once the window is active, and a failed ASSERT here stops
    // the test before any keys are sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
  }
  // Restores the Shift query saved in SetUp, so later tests do not read this fixture's FShift.
  void TearDown() override { SetShiftHeldOverride(FPreviousShift); }

  // The raw text of the line edit inside the spin edit, with group separators exactly as
  // displayed.
  QString Text() const { return Dialog.SpinEditVal->Editor()->text(); }
  void Type(const QString& aKeys) { QTest::keyClicks(Dialog.SpinEditVal->Editor(), aKeys); }

  TfrmCashierDeposit Dialog;
  // Read by the lambda installed in SetUp; it is true only while a quick-amount case triggers its
  // action.
  bool FShift = false;
  std::function<bool()> FPreviousShift;
};
}  // namespace

TEST_F(DepositDialog, OpensWithZeroSelectedSoThatTypingReplacesIt) {
  EXPECT_EQ(Dialog.Deposit, 0);
  EXPECT_EQ(Text(), QStringLiteral("0"));
  EXPECT_EQ(Dialog.SpinEditVal->Editor()->selectedText(), QStringLiteral("0"));
  EXPECT_TRUE(Dialog.SpinEditVal->hasFocus());
}

// What the cashier types or pastes stays in the field exactly (only an amount's digits are
// grouped); whatever is no amount shows a hint and OK is refused.
TEST_F(DepositDialog, TypedAndPastedAmountsAreValidatedNeverRewritten) {
  // The three ways text reaches the field: keystrokes, the paste shortcut on the spin edit, and
  // QLineEdit::paste over a full selection.
  enum THow { Typed, Pasted, MiddleButton };
  const struct {
    THow How;
    QString Input;
    QString Shown;         // the field afterwards
    // Refused cases expect Deposit to stay 0 after Return.
    std::int64_t Deposit;  // -1: OK refused
  } cases[] = {
      {Typed, "1500", "1,500", 1500},
      {Typed, "1234567", "1,234,567", 1234567},
      {Typed, "999999999", "999,999,999", 999999999},
      {Typed, "12a3", "12a3", -1},                      // was 123
      {Typed, "12.5", "12.5", -1},                      // was 125
      {Typed, "250 for card 7", "250 for card 7", -1},  // was 2,507
      {Typed, "9999999999", "999,999,9999", -1},        // the field grouped nine; the tenth is kept, and refused
      {Typed, "-5", "-5", -1},
      {Pasted, "500", "500", 500},
      {Pasted, "1,000", "1,000", 1000},
      {Pasted, "123456789", "123,456,789", 123456789},
      {Pasted, "12.5", "12.5", -1},
      {Pasted, "1,000.50", "1,000.50", -1},
      {Pasted, "12,34", "12,34", -1},
      {Pasted, "1 000", "1 000", -1},  // not the separator the field shows
      {Pasted, "12345678901", "12345678901", -1},
      {MiddleButton, "7.25", "7.25", -1},
      {MiddleButton, "725", "725", 725},
  };
  // Each case uses a fresh dialog instead of the fixture's, so every input lands on the initial
  // selected 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Input.toStdString());
    TfrmCashierDeposit dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QLineEdit* editor = dialog.SpinEditVal->Editor();
    switch (c.How) {
      case Typed:
        QTest::keyClicks(editor, c.Input);  // over the selected 0
        break;
      case Pasted:
        QGuiApplication::clipboard()->setText(c.Input);
        // The paste shortcut goes to the spin edit widget, not to its inner editor.
        QTest::keySequence(dialog.SpinEditVal, QKeySequence::Paste);
        break;
      case MiddleButton:  // the editor's own paste, as its context menu and the middle button use it
        QGuiApplication::clipboard()->setText(c.Input);
        // Selecting all first makes the paste replace the 0, as typing does.
        editor->selectAll();
        editor->paste();
        break;
    }
    EXPECT_EQ(editor->text(), c.Shown);
    // For example, {Typed, "12a3"} is refused: the hint is non-empty, OK is disabled, Return
    // leaves the dialog visible and Deposit stays 0. With {Typed, "1500"} the hint is empty, OK is
    // enabled, Return hides the dialog and Deposit becomes 1500.
    const bool refused = c.Deposit < 0;
    EXPECT_EQ(dialog.lblHint->text().isEmpty(), !refused) << dialog.lblHint->text().toStdString();
    EXPECT_EQ(dialog.AL_OK->isEnabled(), !refused);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(dialog.isVisible(), refused);
    EXPECT_EQ(dialog.Deposit, refused ? 0 : c.Deposit);
  }
}

TEST_F(DepositDialog, CorrectingTheTextClearsTheHintAndFreesOk) {
  Type(QStringLiteral("12.5"));
  EXPECT_FALSE(Dialog.AL_OK->isEnabled());
  SaveScreenshot(&Dialog, QStringLiteral("cashier-deposit-hint.png"));
  // Two backspaces remove "5" and then ".", which leaves "12".
  QTest::keyClick(Dialog.SpinEditVal->Editor(), Qt::Key_Backspace);
  QTest::keyClick(Dialog.SpinEditVal->Editor(), Qt::Key_Backspace);
  EXPECT_EQ(Text(), QStringLiteral("12"));
  EXPECT_TRUE(Dialog.lblHint->text().isEmpty());
  EXPECT_TRUE(Dialog.AL_OK->isEnabled());
}

TEST_F(DepositDialog, QuickAmountsReplaceOrWithShiftAddAndARefusedSumLeavesTheField) {
  const struct {
    const char* Name;
    QString Start;
    QAction* Quick;
    bool Shift;
    QString Expected;
    bool Hint;
  } cases[] = {
      {"Shift adds", "1000", Dialog.AL_500, true, "1,500", false},
      {"without Shift it replaces", "1000", Dialog.AL_500, false, "500", false},
      {"without Shift it replaces a text", "12a", Dialog.AL_100, false, "100", false},
      {"past nine digits: refused, not clamped", "999999999", Dialog.AL_5000, true, "999,999,999", true},
      {"Shift on a text: refused", "12a", Dialog.AL_100, true, "12a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Selecting all makes Type replace the text left by the previous case.
    Dialog.SpinEditVal->Editor()->selectAll();
    Type(c.Start);
    // Shift is held only around the trigger, so the next case starts unshifted. For example, with
    // Shift, "1000" plus AL_500 gives 1500, shown as "1,500". In the nine-digit case, 999999999 +
    // 5000 = 1000004999 has ten digits, so the field keeps its text and shows the hint.
    FShift = c.Shift;
    c.Quick->trigger();
    FShift = false;
    EXPECT_EQ(Text(), c.Expected);
    EXPECT_EQ(Dialog.lblHint->text().isEmpty(), !c.Hint);
  }
}

TEST_F(DepositDialog, UpAndDownButtonsStepByOneWithinTheRangeAndLeaveAText) {
  // From 0, stepping by 1 gives 1. Stepping by -5 would reach -4, but the test expects the floor
  // of 0.
  Dialog.SpinEditVal->stepBy(1);
  EXPECT_EQ(Text(), QStringLiteral("1"));
  Dialog.SpinEditVal->stepBy(-5);
  EXPECT_EQ(Text(), QStringLiteral("0"));
  // Text that is no amount is left unchanged by a step.
  Type(QStringLiteral("7x"));
  Dialog.SpinEditVal->stepBy(1);
  EXPECT_EQ(Text(), QStringLiteral("7x"));
}

TEST_F(DepositDialog, EnterTakesTheAmountAndEscapeGivesZero) {
  Type(QStringLiteral("2500"));
  QTest::keyClick(Dialog.SpinEditVal->Editor(), Qt::Key_Return);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Dialog.Deposit, 2500);

  // The same dialog is reopened after being accepted. Rejecting it afterwards gives Deposit 0 even
  // though the earlier accept had set 2500.
  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
  Type(QStringLiteral("300"));
  QTest::keyClick(Dialog.SpinEditVal->Editor(), Qt::Key_Escape);
  EXPECT_EQ(Dialog.result(), QDialog::Rejected);
  EXPECT_EQ(Dialog.Deposit, 0);
}

TEST_F(DepositDialog, OkWithAnEmptyFieldGivesZero) {
  // An empty field is accepted through AL_OK and counts as 0.
  Dialog.SpinEditVal->Editor()->clear();
  Dialog.AL_OK->trigger();
  EXPECT_EQ(Dialog.Deposit, 0);
}

TEST_F(DepositDialog, ClosingTheFrameCountsAsCancel) {
  Type(QStringLiteral("700"));
  // Closing with 700 typed still rejects and leaves Deposit at 0.
  Dialog.close();
  EXPECT_EQ(Dialog.result(), QDialog::Rejected);
  EXPECT_EQ(Dialog.Deposit, 0);
}

TEST(WithdrawDialog, EnterConfirmsAndEscapeCancels) {
  // Each key gets a fresh withdraw dialog. Return accepts and Escape rejects, and either one hides
  // the dialog.
  for (auto [key, result] :
       {std::pair{Qt::Key_Return, QDialog::Accepted}, std::pair{Qt::Key_Escape, QDialog::Rejected}}) {
    TfrmCashierWithdraw dialog;
    dialog.lblWithdraw->setText(QStringLiteral("Withdraw amount: 0"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, key);
    EXPECT_EQ(dialog.result(), result);
    EXPECT_TRUE(dialog.isHidden());
  }
}
