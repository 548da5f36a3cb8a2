/*
 * Exercises the Shifts tab with its command exec replaced by a recorder: each request is kept,
 * cmdGetShifts is answered with the fixture's Answer, and any other command gets empty bytes. Get
 * Info needs a shop. It sends a TGetGameSessions record with the token and shop, then fills the
 * shifts model and ShiftsData. Focusing a row then fills the notes box, the transactions model and
 * its footer sums. Close Shift runs TfrmCloseShift through a replaceable dialog runner and sends a
 * TShiftClose only when a shop is set and the dialog is accepted.
 */
#include <gtest/gtest.h>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include "Commands.h"
#include "MainTab.h"
#include "NumberFormat.h"
#include "PeriodTabTestSupport.h"
#include "Platform.h"
#include "Serializer.h"
#include "ShiftsModel.h"
#include "ShiftsTab.h"
#include "ShiftsTransactions.h"
#include "frmCloseShift.h"

namespace {

// Every transaction gets the same time; the player's name goes in String2.
TTransaction Transaction(const std::string& aPlayer, double aDeposit, double aWithdraw) {
  TTransaction transaction;
  transaction.Time = 45000.25;
  transaction.String2 = aPlayer;
  transaction.Deposit = aDeposit;
  transaction.Withdraw = aWithdraw;
  return transaction;
}

// Start and end are one day apart; TotalAmount is fixed and not derived from the transactions.
TAdminShopsShift Shift(int32_t aID, const std::string& aNotes, std::vector<TTransaction> aTransactions) {
  TAdminShopsShift shift;
  shift.ShiftID = aID;
  shift.StartTime = 45000;
  shift.EndtimeTime = 45001;
  shift.TotalAmount = 150.5;
  shift.Notes = aNotes;
  shift.Transactions = std::move(aTransactions);
  return shift;
}

class Shifts : public ::testing::Test {
 protected:
  Shifts() {
    // A space as the thousands separator gives footer texts such as '1 000'; Guard, the first
    // member, saved the previous values before this body runs and restores them after Tab is
    // destroyed.
    FormatSettings().DecimalSeparator = QLatin1Char('.');
    FormatSettings().ThousandSeparator = QLatin1Char(' ');
    Tab.SetContext(nullptr, "token-1");
    // Answer is serialized when the command runs, so a test may change it between loads.
    Tab.SetCommandExec([this](int32_t aCmd, const TBytes& aData) -> TBytes {
      Requests.push_back({aCmd, aData});
      if (aCmd == cmdGetShifts) return TSerializer::ToBytes(Answer);
      return TBytes();
    });
    // Shift 7 has notes and two movements; shift 8 has neither.
    Answer.Items = {Shift(7, "quiet evening", {Transaction("player1", 1000, 0), Transaction("player2", 0, 2500.75)}),
                    Shift(8, "", {})};
  }

  void FocusShiftRow(int aRow) {
    // Making a row current is what makes the tab show that shift's notes and transactions.
    Tab.cxHistoryShifts->selectionModel()->setCurrentIndex(
        Tab.Shifts()->index(aRow, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  TSeparatorGuard Guard;
  TShiftsTab Tab;
  TAdminShopsShifts Answer;
  std::vector<TSentRequest> Requests;
  TMessageBoxRecorder Boxes;
};

TEST_F(Shifts, GetInfoWithoutAShopWarnsAndSendsNothing) {
  // No shop has been set, so the action stops at the warning.
  Tab.AL_Shifts->trigger();
  EXPECT_TRUE(Requests.empty());
  ExpectChooseShopWarning(Boxes);
}

TEST_F(Shifts, GetInfoSendsTheGameSessionRecordAndListsTheShifts) {
  Tab.SetShopID(30);
  Tab.AL_ShiftsExecute();
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Cmd, cmdGetShifts);
  const auto request = TSerializer::FromBytes<TGetGameSessions>(Requests[0].Data);
  EXPECT_EQ(request.fConnection.sSecurityToken, "token-1");
  EXPECT_EQ(request.ShopID, 30);
  // The period start defaults to today's date.
  EXPECT_DOUBLE_EQ(request.StartTime, Date());

  TShiftsModel* model = Tab.Shifts();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(Tab.ShiftsData.Items.size(), 2u);
  EXPECT_EQ(model->data(model->index(0, TShiftsModel::colStartDate)).toString(), "15.03.2023 00:00:00");
  EXPECT_EQ(model->data(model->index(0, TShiftsModel::colTransactionsCount)).toString(), "2");
  EXPECT_EQ(model->data(model->index(1, TShiftsModel::colTransactionsCount)).toString(), "0");
  // The ID and notes columns are hidden; notes appear in the notes box instead.
  EXPECT_TRUE(Tab.cxHistoryShifts->isColumnHidden(TShiftsModel::colID));
  EXPECT_TRUE(Tab.cxHistoryShifts->isColumnHidden(TShiftsModel::colNotes));
}

TEST_F(Shifts, AnOpenShiftShowsNoEndDateAndSortsAfterTheClosedOnes) {
  TAdminShopsShift open = Shift(9, "", {});
  open.Current = true;
  open.EndtimeTime = 0;
  TAdminShopsShift later = Shift(10, "", {});
  later.EndtimeTime = 45293.5;  // 02.01.2024: before 15.03.2023 as text
  Answer.Items = {open, later, Shift(7, "", {})};
  Tab.SetShopID(30);
  Tab.AL_ShiftsExecute();
  TShiftsModel* model = Tab.Shifts();
  EXPECT_EQ(model->data(model->index(0, TShiftsModel::colEndDate)).toString(), "");
  EXPECT_EQ(model->data(model->index(1, TShiftsModel::colEndDate)).toString(), "02.01.2024 12:00:00");
  // Sorting goes by end time, not by text: shift 7 ends on day 45001, shift 10 on 45293.5, and the
  // open shift, having no end, sorts last.
  Tab.cxHistoryShifts->sortByColumn(TShiftsModel::colEndDate, Qt::AscendingOrder);
  EXPECT_EQ((std::vector<int32_t>{model->ShiftID(0), model->ShiftID(1), model->ShiftID(2)}),
            (std::vector<int32_t>{7, 10, 9}));
}

TEST_F(Shifts, FocusingAShiftShowsItsNotesTransactionsAndFooterSumsWithANegativeInOut) {
  Tab.SetShopID(30);
  Tab.AL_ShiftsExecute();
  FocusShiftRow(0);

  EXPECT_EQ(Tab.mmNotes->toPlainText(), "quiet evening");
  TTransactionsModel* transactions = Tab.ShiftTransactions;
  ASSERT_EQ(transactions->rowCount(), 2);
  EXPECT_EQ(transactions->headerData(TTransactionsModel::colDeposit, Qt::Horizontal).toString(), "Deposit (IN)");
  EXPECT_EQ(transactions->headerData(TTransactionsModel::colWithdraw, Qt::Horizontal).toString(), "Withdraw (OUT)");
  EXPECT_EQ(transactions->headerData(TTransactionsModel::colInOut, Qt::Horizontal).toString(), "IN / OUT");
  // Deposits of 1000 and withdrawals of 2500.75 give an IN/OUT sum of 1000 - 2500.75 = -1500.75,
  // grouped with a space.
  EXPECT_EQ(transactions->FooterText(TTransactionsModel::colDeposit), "1 000");
  EXPECT_EQ(transactions->FooterText(TTransactionsModel::colWithdraw), "2 500.75");
  EXPECT_EQ(transactions->FooterText(TTransactionsModel::colInOut), "-1 500.75");
  // A column that is not a sum has an empty footer.
  EXPECT_EQ(transactions->FooterText(TTransactionsModel::colPlayer), "");

  // The in/out cell paints only its background, negative or not.
  QTableView* view = Tab.cxShiftTransactions->View();
  view->resize(600, 200);
  const QModelIndex inOut = transactions->index(1, TTransactionsModel::colInOut);
  // The delegate paints into a white image over a white background; any text drawn would leave
  // some pixel that is not white.
  QImage image(200, 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 40);
    option.backgroundBrush = QBrush(Qt::white);
    option.palette = view->palette();
    option.font = view->font();
    view->itemDelegateForColumn(TTransactionsModel::colInOut)->paint(&painter, option, inOut);
  }
  bool onlyWhite = true;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) onlyWhite = onlyWhite && image.pixel(x, y) == qRgb(255, 255, 255);
  EXPECT_TRUE(onlyWhite);

  // An empty shift empties the list and shows a zero sum.
  FocusShiftRow(1);
  EXPECT_EQ(Tab.mmNotes->toPlainText(), "");
  EXPECT_EQ(transactions->rowCount(), 0);
  EXPECT_EQ(transactions->FooterText(TTransactionsModel::colInOut), "0");
}

TEST_F(Shifts, AnotherGetInfoReplacesShiftsDataSoAFocusedRowFindsItsShift) {
  Tab.SetShopID(30);
  Tab.AL_ShiftsExecute();
  FocusShiftRow(0);
  Answer.Items = {Shift(9, "new notes", {Transaction("player3", 10, 0)})};
  // The second load clears the transactions and notes at once; they come back only when a row is
  // focused again, and then from the new shift 9.
  Tab.AL_ShiftsExecute();
  EXPECT_EQ(Tab.ShiftTransactions->rowCount(), 0);
  EXPECT_EQ(Tab.mmNotes->toPlainText(), "");
  FocusShiftRow(0);
  EXPECT_EQ(Tab.mmNotes->toPlainText(), "new notes");
  EXPECT_EQ(Tab.ShiftTransactions->rowCount(), 1);
}

TEST_F(Shifts, CloseShiftShowsTheMainTabStartTextAndSendsEmptyNotes) {
  Tab.SetShopID(30);
  QString shownStart, shownTotal, caption;
  // The runner stands in for the modal dialog, reads what it shows and accepts it.
  Tab.SetDialogRunner([&](QDialog& aDialog) {
    auto& dialog = dynamic_cast<TfrmCloseShift&>(aDialog);
    caption = dialog.windowTitle();
    shownStart = dialog.lblShiftStart->text();
    shownTotal = dialog.lblShiftTotalBalance->text();
    EXPECT_TRUE(dialog.mmNotes->toPlainText().isEmpty());
    return true;
  });
  // The start text is passed as the Main tab shows it and is displayed unchanged.
  Tab.AL_CloseShiftExecute("01.02.2024 08:00:00 as shown", 12345.6);

  EXPECT_EQ(caption, "Close shift");
  EXPECT_EQ(shownStart, "01.02.2024 08:00:00 as shown");
  // 12345.6 is shown rounded to whole credits with a space grouping.
  EXPECT_EQ(shownTotal, "12 346 credits");
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Cmd, cmdCloseShift);
  const auto request = TSerializer::FromBytes<TShiftClose>(Requests[0].Data);
  EXPECT_EQ(request.fConnection.sSecurityToken, "token-1");
  EXPECT_EQ(request.ShopID, 30);
  EXPECT_EQ(request.Notes, "");
}

TEST_F(Shifts, CloseShiftSendsTheNotesAsTypedAndNothingOnCancelOrWithoutAShop) {
  Tab.SetShopID(30);
  Tab.SetDialogRunner([](QDialog& aDialog) {
    dynamic_cast<TfrmCloseShift&>(aDialog).mmNotes->setPlainText("Cash counted\nall fine");
    return true;
  });
  Tab.AL_CloseShiftExecute("x", 0);
  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(TSerializer::FromBytes<TShiftClose>(Requests[0].Data).Notes, "Cash counted\nall fine");

  // A runner that returns false is a cancelled dialog: nothing more is sent.
  Tab.SetDialogRunner([](QDialog&) { return false; });
  Tab.AL_CloseShiftExecute("x", 0);
  EXPECT_EQ(Requests.size(), 1u);

  int shown = 0;
  // The comma operator counts the call and still returns true.
  Tab.SetDialogRunner([&shown](QDialog&) { return ++shown, true; });
  // With no shop the dialog is not even shown.
  Tab.SetShopID(-1);
  Tab.AL_CloseShiftExecute("x", 0);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(Requests.size(), 1u);
}

TEST(CloseShiftDialog, OkAlwaysAccepts) {
  TfrmCloseShift dialog;
  dialog.show();
  dialog.btnOK->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
