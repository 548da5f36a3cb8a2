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
#include "frmCashierDeposit.h"
#include "frmCashierWithdraw.h"

namespace {
class DepositDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    FormatSettings().ThousandSeparator = QLatin1Char(',');
    FPreviousShift = SetShiftHeldOverride([this] { return FShift; });
    Dialog.show();
    Dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
  }
  void TearDown() override { SetShiftHeldOverride(FPreviousShift); }

  QString Text() const { return Dialog.SpinEditVal->Editor()->text(); }
  void Type(const QString& aKeys) { QTest::keyClicks(Dialog.SpinEditVal->Editor(), aKeys); }

  TfrmCashierDeposit Dialog;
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

TEST_F(DepositDialog, AmountFieldRewritesEveryChange) {
  struct TCase {
    const char* Name;
    QString Start;   // typed first (after the selected 0)
    QString Keys;    // typed at the end afterwards
    QAction* Quick;  // then a quick amount button, if any
    bool Shift;
    QString Expected;
  };
  const TCase cases[] = {
      {"letters are dropped", QString(), QStringLiteral("12a3"), nullptr, false, QStringLiteral("123")},
      {"thousands are grouped", QString(), QStringLiteral("1234567"), nullptr, false, QStringLiteral("1,234,567")},
      {"a tenth digit is ignored", QStringLiteral("999999999"), QStringLiteral("9"), nullptr, false,
       QStringLiteral("999,999,999")},
      {"typed digits beyond the ninth are ignored", QString(), QStringLiteral("12345678901"), nullptr, false,
       QStringLiteral("123,456,789")},
      {"a typed decimal point is ignored", QString(), QStringLiteral("12.5"), nullptr, false, QStringLiteral("125")},
      {"Shift adds the quick amount", QStringLiteral("1000"), QString(), Dialog.AL_500, true, QStringLiteral("1,500")},
      {"without Shift the quick amount replaces", QStringLiteral("1000"), QString(), Dialog.AL_500, false,
       QStringLiteral("500")},
      {"Shift at the clamp stays at the clamp", QStringLiteral("999999999"), QString(), Dialog.AL_5000, true,
       QStringLiteral("999,999,999")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Dialog.SpinEditVal->SetValue(0);
    Type(c.Start);
    Type(c.Keys);
    FShift = c.Shift;
    if (c.Quick) c.Quick->trigger();
    FShift = false;
    EXPECT_EQ(Text(), c.Expected);
    EXPECT_EQ(Dialog.SpinEditVal->Editor()->cursorPosition(), c.Expected.size());
    EXPECT_FALSE(Dialog.SpinEditVal->Editor()->hasSelectedText());
  }
}

TEST_F(DepositDialog, APasteTakesDigitsAndTheShownSeparatorAndRefusesAnythingElseWithAHint) {
  const struct {
    QString Clipboard;
    QString Expected;  // the field afterwards
    bool Refused;
  } cases[] = {
      {QStringLiteral("500"), QStringLiteral("500"), false},
      {QStringLiteral("1,000"), QStringLiteral("1,000"), false},
      {QStringLiteral("123456789"), QStringLiteral("123,456,789"), false},
      {QStringLiteral("12.5"), QStringLiteral("0"), true},
      {QStringLiteral("1,000.50"), QStringLiteral("0"), true},
      {QStringLiteral("1 000"), QStringLiteral("0"), true},  // not the separator the field shows
      {QStringLiteral("12345678901"), QStringLiteral("0"), true},
      {QStringLiteral("-5"), QStringLiteral("0"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Clipboard.toStdString());
    TfrmCashierDeposit dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QGuiApplication::clipboard()->setText(c.Clipboard);
    dialog.SpinEditVal->selectAll();
    QTest::keySequence(dialog.SpinEditVal, QKeySequence::Paste);
    EXPECT_EQ(dialog.SpinEditVal->Editor()->text(), c.Expected);
    EXPECT_EQ(dialog.SpinEditVal->PasteHint().isEmpty(), !c.Refused) << dialog.SpinEditVal->PasteHint().toStdString();
  }
  // Where digit groups are shown with a no-break space, a plain space passes as well.
  FormatSettings().ThousandSeparator = QChar(0x00A0);
  {
    TfrmCashierDeposit dialog;
    dialog.show();
    QGuiApplication::clipboard()->setText(QStringLiteral("1 000"));
    dialog.SpinEditVal->Editor()->selectAll();
    dialog.SpinEditVal->Editor()->paste();
    EXPECT_EQ(dialog.SpinEditVal->Value(), 1000);
    EXPECT_TRUE(dialog.SpinEditVal->PasteHint().isEmpty());
  }
  FormatSettings().ThousandSeparator = QLatin1Char(',');
  // The editor's own paste (its context menu's entry) is held to the same rule.
  TfrmCashierDeposit dialog;
  dialog.show();
  QGuiApplication::clipboard()->setText(QStringLiteral("7.25"));
  dialog.SpinEditVal->Editor()->selectAll();
  dialog.SpinEditVal->Editor()->paste();
  EXPECT_EQ(dialog.SpinEditVal->Editor()->text(), QStringLiteral("0"));
  EXPECT_TRUE(dialog.SpinEditVal->PasteHint().contains(QStringLiteral("Only digits")));
}

TEST_F(DepositDialog, UpAndDownButtonsStepByOneWithinTheRange) {
  Dialog.SpinEditVal->stepBy(1);
  EXPECT_EQ(Text(), QStringLiteral("1"));
  Dialog.SpinEditVal->stepBy(-5);
  EXPECT_EQ(Text(), QStringLiteral("0"));
}

TEST_F(DepositDialog, EnterTakesTheAmountAndEscapeGivesZero) {
  Type(QStringLiteral("2500"));
  QTest::keyClick(Dialog.SpinEditVal->Editor(), Qt::Key_Return);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Dialog.Deposit, 2500);

  Dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
  Type(QStringLiteral("300"));
  QTest::keyClick(Dialog.SpinEditVal->Editor(), Qt::Key_Escape);
  EXPECT_EQ(Dialog.result(), QDialog::Rejected);
  EXPECT_EQ(Dialog.Deposit, 0);
}

TEST_F(DepositDialog, OkWithAnEmptyFieldGivesZero) {
  Dialog.SpinEditVal->Editor()->clear();
  Dialog.AL_OK->trigger();
  EXPECT_EQ(Dialog.Deposit, 0);
}

TEST_F(DepositDialog, ClosingTheFrameCountsAsCancel) {
  Type(QStringLiteral("700"));
  Dialog.close();
  EXPECT_EQ(Dialog.result(), QDialog::Rejected);
  EXPECT_EQ(Dialog.Deposit, 0);
}

TEST(WithdrawDialog, EnterConfirmsAndEscapeCancels) {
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
