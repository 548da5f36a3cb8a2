// The card view: layout of the cards, the per-card button and the model's change signals.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "CashierTestSupport.h"
#include "PlayerSessionsModel.h"
#include "PlayerSessionsView.h"

namespace {
// Returns the lowest qGray value over all pixels, or 255 for an empty image; a darker caption
// gives a smaller number.
int DarkestGray(const QImage& aImage) {
  int darkest = 255;
  for (int y = 0; y < aImage.height(); ++y)
    for (int x = 0; x < aImage.width(); ++x) darkest = std::min(darkest, qGray(aImage.pixel(x, y)));
  return darkest;
}

// Fixture that shows a 1000x600 card view, then loads four players into its model.
class CardView : public ::testing::Test {
 protected:
  void SetUp() override {
    View.SetCardsModel(&Model);
    View.resize(1000, 600);
    View.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
    Model.Load({MakePlayer(1, 1), MakePlayer(2, 1), MakePlayer(3, 1), MakePlayer(4, 1)});
    // Handles pending events so the view's item rectangles reflect the four loaded rows before the
    // tests read them.
    QApplication::processEvents();
  }
  // Cell is a row's visual rectangle; ButtonCentre is the centre of the deposit button that
  // ButtonRect places inside that cell.
  QRect Cell(int aRow) { return View.visualRect(Model.index(aRow, 0)); }
  QPoint ButtonCentre(int aRow) { return View.ButtonRect(Cell(aRow)).center(); }

  TPlayerCards Cards;
  // Cards is declared before Model, so it is already constructed when Model is built on it.
  TPlayerSessionsModel Model{Cards};
  TPlayerSessionsView View;
};
}  // namespace

TEST_F(CardView, LaysCardsOutSideBySide340WideAnd7Apart) {
  const QRect first = View.CardRect(Cell(0));
  const QRect second = View.CardRect(Cell(1));
  EXPECT_EQ(first.width(), 340);
  // QRect::right() is inclusive. For example, a card at left 0 with width 340 has right 339, and a
  // second card at left 347 gives 347 - 339 - 1 = 7.
  EXPECT_EQ(second.left() - first.right() - 1, 7);
  EXPECT_EQ(first.top(), second.top());
  // The fourth card does not fit beside three on a 1000-pixel view: it starts the next row.
  EXPECT_GT(View.CardRect(Cell(3)).top(), first.bottom());
}

TEST_F(CardView, ClickingACardsButtonSelectsThatCardAndReportsIt) {
  QSignalSpy clicked(&View, &TPlayerSessionsView::DepositButtonClicked);
  // Row 0 is selected first, so the test can show that the button click moves the selection to row
  // 2.
  View.selectionModel()->select(Model.index(0, 0), QItemSelectionModel::ClearAndSelect);
  QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, ButtonCentre(2));
  ASSERT_EQ(clicked.count(), 1);
  // The signal's first argument is the clicked row.
  EXPECT_EQ(clicked.at(0).at(0).toInt(), 2);
  EXPECT_EQ(View.SelectedRows(), QList<int>{2});

  // A click elsewhere on a card selects it without the button.
  QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, View.CardRect(Cell(1)).topLeft() + QPoint(150, 10));
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_EQ(View.SelectedRows(), QList<int>{1});
}

TEST_F(CardView, DisabledButtonsLookDisabledAndReportNothing) {
  QSignalSpy clicked(&View, &TPlayerSessionsView::DepositButtonClicked);
  // The caption of a disabled button is drawn in the lighter disabled text colour.
  const QRect caption = View.ButtonRect(Cell(1)).adjusted(8, 4, -8, -4);
  const int enabledInk = DarkestGray(View.viewport()->grab(caption).toImage());
  View.SetDepositEnabled(false);
  // The disabled caption's darkest pixel must be more than 40 gray levels lighter than the enabled
  // one's.
  EXPECT_GT(DarkestGray(View.viewport()->grab(caption).toImage()), enabledInk + 40);
  QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, ButtonCentre(1));
  EXPECT_EQ(clicked.count(), 0);
  View.SetDepositEnabled(true);
  QTest::mouseClick(View.viewport(), Qt::LeftButton, {}, ButtonCentre(1));
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(CardView, PushesAnnounceExactlyTheCardTheyTouch) {
  QSignalSpy inserted(&Model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&Model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(&Model, &QAbstractItemModel::dataChanged);
  // Player 9 is new and is inserted at row 4. The push for player 2 removes row 1. Player 3 is
  // renamed and player 4's balance changes, which gives two dataChanged signals. Player 77 has no
  // card, so its balance push emits nothing.
  Model.PushPlayerInfo(MakePlayer(9, 1));
  Model.PushPlayerInfo(MakePlayer(2, 0));
  Model.PushPlayerInfo(MakePlayer(3, 5, "new name"));
  Model.PushPlayerBalance(4, 12);
  Model.PushPlayerBalance(77, 12);
  ASSERT_EQ(inserted.count(), 1);
  // The second argument of rowsInserted and rowsRemoved is the first affected row.
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 4);
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);  // player 3, now second
  EXPECT_EQ(changed.at(1).at(0).toModelIndex().row(), 2);  // player 4
  EXPECT_EQ(Model.Card(1).Player, "new name");
}
