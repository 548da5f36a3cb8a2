/*
 * Covers the spins list and the Games history tab. SpinRowStyle picks a row style from a spin's
 * action type and win, SpinRowBackground and SpinRowItalic turn the style into a look, and
 * TSpinsModel applies that look to every cell of the row, formats the Won column and sorts only by
 * time. The GamesHistory fixture puts a scripted exec behind the tab: it records each request,
 * notes whether the list being loaded showed its locked view during the wait, answers sessions and
 * spins, and can make the spins request throw. Loading sessions needs a shop; focusing a session
 * loads its spins, which also switches the process-wide decimal separator to a comma.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QDateTimeEdit>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPalette>
#include <QTableView>

#include "Commands.h"
#include "Exception.h"
#include "GameSessionsModel.h"
#include "GamesHistoryTab.h"
#include "NumberFormat.h"
#include "PeriodTabTestSupport.h"
#include "Platform.h"
#include "Serializer.h"
#include "SpinsModel.h"

namespace {

// Bet and Lost are both 1.5 and the balance 100.25 in every spin, so only the type, the wins and
// the time vary.
TGameSpinData Spin(int32_t aID, int32_t aActionType, double aWon, double aFeatureWon = 0, TDateTime aTime = 45000) {
  TGameSpinData spin;
  spin.ID = aID;
  spin.Time = aTime;
  spin.ActionType = aActionType;
  spin.Bet = 1.5;
  spin.Lost = 1.5;
  spin.Won = aWon;
  spin.FeatureWon = aFeatureWon;
  spin.Balance = 100.25;
  spin.BetText = "lines 20";
  return spin;
}

// Action 0 is a win row only for a win above zero; types 1 to 4 have their own style whatever the
// win, so a double with a win of 50 stays a double; any other type is normal.
TEST(SpinRowStyles, FollowTheSpinKindWithTheLaterRuleWinning) {
  const struct {
    int32_t ActionType;
    double Won;
    TSpinRowStyle Style;
    const char* Background;
    bool Italic;
  } cases[] = {
      {0, 0, srNormal, "", false},
      {0, -2, srNormal, "", false},
      {0, 0.01, srWinRow, "#aff77f", false},
      {1, 0, srDouble, "#ffd58c", false},
      {1, 50, srDouble, "#ffd58c", false},
      {2, 3, srFreeSpin, "#ff9949", false},
      {3, 0, srFreeSpinTotalWin, "#ff9949", true},
      {4, 0, srBonusWin, "#67c8e0", false},
      {5, 9, srNormal, "", false},
      {-1, 9, srNormal, "", false},
  };
  for (const auto& c : cases) {
    const TSpinRowStyle style = SpinRowStyle(c.ActionType, c.Won);
    EXPECT_EQ(style, c.Style) << c.ActionType << " / " << c.Won;
    // A style with no background gives an invalid colour, compared here as an empty string.
    EXPECT_EQ(SpinRowBackground(style).isValid() ? SpinRowBackground(style).name() : QString(), c.Background);
    EXPECT_EQ(SpinRowItalic(style), c.Italic);
  }
}

TEST(SpinsModel, GivesEveryCellOfAStyledRowItsLookAndLeavesPlainRowsAlone) {
  TSpinsModel model;
  // A plain spin, a winning spin, and a free-spin total with a feature win of 12.5.
  model.Fill({Spin(1, 0, 0), Spin(2, 0, 5), Spin(3, 3, 0, 12.5)});
  const QModelIndex plain = model.index(0, TSpinsModel::colBet);
  // Plain rows return no background or font, leaving the view's defaults.
  EXPECT_FALSE(model.data(plain, Qt::BackgroundRole).isValid());
  EXPECT_FALSE(model.data(plain, Qt::FontRole).isValid());
  for (int column = 0; column < model.columnCount(); ++column) {
    // Styled rows carry their look in every column, not only in the win column.
    EXPECT_EQ(model.data(model.index(1, column), Qt::BackgroundRole).value<QColor>(), QColor(0xAF, 0xF7, 0x7F));
    const QFont total = model.data(model.index(2, column), Qt::FontRole).value<QFont>();
    EXPECT_TRUE(total.italic());
    EXPECT_EQ(total.family(), "Tahoma");
    EXPECT_EQ(total.pixelSize(), 13);
    EXPECT_EQ(model.data(model.index(2, column), Qt::ForegroundRole).value<QColor>(),
              QApplication::palette().color(QPalette::WindowText));
  }
  EXPECT_FALSE(model.data(model.index(1, 0), Qt::FontRole).value<QFont>().italic());
}

TEST(SpinsModel, ShowsAFreeSpinTotalAsTextWithTwoDecimalsAndOtherWinsAsNumbers) {
  TSeparatorGuard guard;
  FormatSettings().DecimalSeparator = QLatin1Char(',');
  TSpinsModel model;
  model.Fill({Spin(1, 0, 2.5), Spin(2, 1, 4), Spin(3, 2, 0.75), Spin(4, 3, 99, 12.5), Spin(5, 3, 0, 1234.567),
              Spin(6, 4, 8.25), Spin(7, 3, 0, 0)});
  // Totals (type 3) show FeatureWon, not Won, as 'Total: ' with two decimals and no grouping, so
  // 1234.567 becomes 1234,57 and a zero feature win 0,00; the other rows show Won with the comma.
  const char* expected[] = {"2,5", "4", "0,75", "Total: 12,50", "Total: 1234,57", "8,25", "Total: 0,00"};
  for (int row = 0; row < model.rowCount(); ++row)
    EXPECT_EQ(model.data(model.index(row, TSpinsModel::colWon)).toString(), expected[row]) << row;
  // The total is stored as text, the other wins as numbers.
  EXPECT_EQ(model.WonValue(3).typeId(), QMetaType::QString);
  EXPECT_EQ(model.WonValue(0).toDouble(), 2.5);

  // The total text is fixed at fill time; numbers follow the separator in force when painted.
  FormatSettings().DecimalSeparator = QLatin1Char('.');
  EXPECT_EQ(model.data(model.index(0, TSpinsModel::colWon)).toString(), "2.5");
  EXPECT_EQ(model.data(model.index(3, TSpinsModel::colWon)).toString(), "Total: 12,50");
}

TEST(SpinsModel, SortsOnlyByDateAndTime) {
  TSpinsModel model;
  model.Fill({Spin(1, 0, 9, 0, 45002), Spin(2, 0, 1, 0, 45000), Spin(3, 0, 5, 0, 45001)});
  // Sorting by Won is ignored: spin 1 stays first.
  model.sort(TSpinsModel::colWon, Qt::AscendingOrder);
  EXPECT_EQ(model.Spin(0).ID, 1);
  // By time ascending the order is 2, 3, 1 (days 45000, 45001, 45002).
  model.sort(TSpinsModel::colTime, Qt::AscendingOrder);
  EXPECT_EQ(model.Spin(0).ID, 2);
  EXPECT_EQ(model.Spin(2).ID, 1);
  model.sort(TSpinsModel::colTime, Qt::DescendingOrder);
  EXPECT_EQ(model.Spin(0).ID, 1);
  // Column -1 goes back to the order of the fill, 1, 2, 3, after the descending sort had it as 1,
  // 3, 2.
  model.sort(-1, Qt::AscendingOrder);
  EXPECT_EQ(model.Spin(0).ID, 1);
  EXPECT_EQ(model.Spin(1).ID, 2);
}

TEST(SpinsModel, KeepsTheHeadersSortForTheNextSessionsSpins) {
  TSpinsModel model;
  model.Fill({Spin(1, 0, 9, 0, 45002), Spin(2, 0, 1, 0, 45000)});
  model.sort(TSpinsModel::colTime, Qt::DescendingOrder);
  // The new spins arrive already in the descending time order set before: 8 (45300), 9 (45200), 7
  // (45100).
  model.Fill({Spin(7, 0, 0, 0, 45100), Spin(8, 0, 0, 0, 45300), Spin(9, 0, 0, 0, 45200)});
  EXPECT_EQ(model.Spin(0).ID, 8);
  EXPECT_EQ(model.Spin(1).ID, 9);
  EXPECT_EQ(model.Spin(2).ID, 7);
}

// The games history tab with a scripted server behind its requests.
class GamesHistory : public ::testing::Test {
 protected:
  // The exec serializes Sessions and Spins when it is called, so a test can change them before
  // loading.
  GamesHistory() {
    Tab.SetContext(nullptr, "token-1");
    Tab.SetCommandExec([this](int32_t aCmd, const TBytes& aData) -> TBytes {
      Requests.push_back({aCmd, aData});
      // The list being loaded shows its locked picture while the request waits.
      QTableView* loading = aCmd == cmdGetGameSessions ? Tab.cxGameSessions : Tab.cxGameSpins;
      // A child widget named LockedView on the list marks the locked picture; its presence is
      // recorded once per request.
      LockedWhileWaiting.push_back(loading->findChild<QWidget*>("LockedView") != nullptr);
      if (aCmd == cmdGetGameSessions) return TSerializer::ToBytes(Sessions);
      if (aCmd == cmdGetGameSpins) {
        // The throw goes through the tab as a failed request's exception would.
        if (FailSpins) throw Exception("Command Execution Timeout");
        return TSerializer::ToBytes(Spins);
      }
      ADD_FAILURE() << "unexpected command " << aCmd;
      return TBytes();
    });
    // Two sessions with the same player, game and times: gs-1 online with 3 spins, gs-2 closed
    // with 12.
    TGameSessionInfoData online;
    online.ID = "gs-1";
    online.PlayerName = "player1";
    online.GameName = "Book";
    online.StartTime = 45000.5;
    online.EndTime = 45000.75;
    online.Spins = 3;
    online.Online = true;
    TGameSessionInfoData closed = online;
    closed.ID = "gs-2";
    closed.Online = false;
    closed.Spins = 12;
    Sessions.Items = {online, closed};
    // A plain spin and a free-spin total of 7.5.
    Spins.Items = {Spin(1, 0, 0), Spin(2, 3, 0, 7.5)};
  }

  void FocusSessionRow(int aRow) {
    // Making a row current is what sends the spins request for that session.
    Tab.cxGameSessions->selectionModel()->setCurrentIndex(
        Tab.GameSessions()->index(aRow, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  TGamesHistoryTab Tab;
  std::vector<TSentRequest> Requests;
  TGameSessionInfosData Sessions;
  TGameSpinsData Spins;
  bool FailSpins = false;
  std::vector<bool> LockedWhileWaiting;
  TMessageBoxRecorder Boxes;
  // Restores the separator that loading spins switches to a comma.
  TSeparatorGuard Guard;
};

TEST_F(GamesHistory, GetInfoWithoutAShopWarnsAndSendsNothing) {
  // -1 means no shop.
  Tab.SetShopID(-1);
  Tab.AL_GameSessions->trigger();
  EXPECT_TRUE(Requests.empty());
  ExpectChooseShopWarning(Boxes);
}

TEST_F(GamesHistory, GetInfoAsksForTheShopsPeriodAndListsTheSessionsInAnswerOrder) {
  Tab.SetShopID(30);
  // Taken before the call, so the request is compared with the same day.
  const TDateTime today = Date();
  Tab.AL_GameSessionsExecute();

  ASSERT_EQ(Requests.size(), 1u);
  EXPECT_EQ(Requests[0].Cmd, cmdGetGameSessions);
  const auto request = TSerializer::FromBytes<TGetGameSessions>(Requests[0].Data);
  EXPECT_EQ(request.fConnection.sSecurityToken, "token-1");
  EXPECT_EQ(request.ShopID, 30);
  EXPECT_DOUBLE_EQ(request.StartTime, today);
  EXPECT_NEAR(request.EndTime, today + (86400.0 - 0.001) / 86400.0, 1e-9);  // 23:59:59.999

  TGameSessionsModel* model = Tab.GameSessions();
  ASSERT_EQ(model->rowCount(), 2);
  // Rows keep the order of the answer.
  EXPECT_EQ(model->SessionID(0), "gs-1");
  // An online session shows a fixed online text in place of its end time.
  EXPECT_EQ(model->data(model->index(0, TGameSessionsModel::colEndDate)).toString(), "Онлайн");
  EXPECT_EQ(model->data(model->index(1, TGameSessionsModel::colEndDate)).toString(), "15.03.2023 18:00:00");
  EXPECT_EQ(model->data(model->index(1, TGameSessionsModel::colSpinsCount)).toString(), "12");
  EXPECT_EQ(model->headerData(TGameSessionsModel::colStartDate, Qt::Horizontal).toString(), "Session start date");
  EXPECT_TRUE(Tab.cxGameSessions->isColumnHidden(TGameSessionsModel::colID));
  EXPECT_EQ(Tab.GameSpins()->rowCount(), 0);  // spins come when a row gets the focus
}

TEST_F(GamesHistory, FocusingASessionLoadsItsSpinsAndSwitchesToACommaSeparator) {
  // Set to '.' first so the switch to ',' can be seen.
  FormatSettings().DecimalSeparator = QLatin1Char('.');
  Tab.SetShopID(30);
  Tab.AL_GameSessionsExecute();
  FocusSessionRow(1);

  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_EQ(Requests[1].Cmd, cmdGetGameSpins);
  const auto request = TSerializer::FromBytes<TGetGameSpins>(Requests[1].Data);
  // Row 1 is the closed session gs-2.
  EXPECT_EQ(request.GameSessionID, "gs-2");
  EXPECT_EQ(request.fConnection.sSecurityToken, "token-1");
  ASSERT_EQ(Tab.GameSpins()->rowCount(), 2);
  // Loading spins leaves the comma as the process's decimal separator; the guard puts the old one
  // back after the test.
  EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char(','));
  EXPECT_EQ(Tab.GameSpins()->data(Tab.GameSpins()->index(1, TSpinsModel::colWon)).toString(), "Total: 7,50");
  // Every later number of the process uses the comma.
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  // Both requests, sessions and then spins, were sent while their list showed the locked view, and
  // the view is removed afterwards.
  EXPECT_EQ(LockedWhileWaiting, (std::vector<bool>{true, true}));
  EXPECT_EQ(Tab.cxGameSpins->findChild<QWidget*>("LockedView"), nullptr);
  EXPECT_EQ(Tab.GameSpins()->data(Tab.GameSpins()->index(0, TSpinsModel::colBalance)).toString(), "100,25");
}

TEST_F(GamesHistory, AFailedSpinRequestLeavesTheSpinListEmptyAndTheSeparatorAsItWas) {
  FormatSettings().DecimalSeparator = QLatin1Char('.');
  Tab.SetShopID(30);
  Tab.AL_GameSessionsExecute();
  FocusSessionRow(0);
  ASSERT_EQ(Tab.GameSpins()->rowCount(), 2);

  // Focusing row 0 switched the separator to ','; it is reset so the failing load can be seen
  // leaving it alone.
  FormatSettings().DecimalSeparator = QLatin1Char('.');
  FailSpins = true;
  FocusSessionRow(1);  // the error goes to the application's error box
  // The previous session's spins are not kept after the failure.
  EXPECT_EQ(Tab.GameSpins()->rowCount(), 0);
  EXPECT_EQ(FormatSettings().DecimalSeparator, QLatin1Char('.'));
  ASSERT_GE(Boxes.Count(), 1u);
  EXPECT_EQ(Boxes.Last().Kind, bkApplicationError);
  // No locked view is left behind after the throw.
  EXPECT_TRUE(Tab.cxGameSpins->findChildren<QWidget*>("LockedView").isEmpty());
}

TEST_F(GamesHistory, AnEmptyPeriodOrClearGivesEmptyLists) {
  Tab.SetShopID(30);
  Tab.AL_GameSessionsExecute();
  FocusSessionRow(0);
  // Clear empties both lists without a request.
  Tab.Clear();
  EXPECT_EQ(Tab.GameSessions()->rowCount(), 0);
  EXPECT_EQ(Tab.GameSpins()->rowCount(), 0);

  Sessions.Items.clear();
  Tab.AL_GameSessionsExecute();
  EXPECT_EQ(Tab.GameSessions()->rowCount(), 0);
  EXPECT_EQ(Tab.GameSpins()->rowCount(), 0);
  // An empty answer sends no spins request: the last request is still the sessions one.
  EXPECT_EQ(Requests.back().Cmd, cmdGetGameSessions);
}

TEST_F(GamesHistory, SortingTheSessionsKeepsTheFocusedSessionsSpins) {
  Tab.SetShopID(30);
  Tab.AL_GameSessionsExecute();
  FocusSessionRow(0);
  const size_t sent = Requests.size();
  // Descending by spin count puts gs-2 (12) above gs-1 (3); the current row moves with gs-1, so no
  // spins are reloaded.
  Tab.cxGameSessions->sortByColumn(TGameSessionsModel::colSpinsCount, Qt::DescendingOrder);
  EXPECT_EQ(Tab.GameSessions()->SessionID(0), "gs-2");
  EXPECT_EQ(Tab.GameSessions()->SessionID(Tab.cxGameSessions->currentIndex().row()), "gs-1");
  EXPECT_EQ(Requests.size(), sent);  // the focused record did not change
}

TEST_F(GamesHistory, ANewLoadIsListedInTheOrderTheHeaderShows) {
  Tab.SetShopID(30);
  Tab.AL_GameSessionsExecute();
  Tab.cxGameSessions->sortByColumn(TGameSessionsModel::colSpinsCount, Qt::DescendingOrder);
  // The reload is shown in the header's descending spin order, not in the order of the answer.
  Tab.AL_GameSessionsExecute();
  EXPECT_EQ(Tab.GameSessions()->SessionID(0), "gs-2");
  EXPECT_EQ(Tab.GameSessions()->SessionID(1), "gs-1");
}

TEST_F(GamesHistory, EndDateSortsByTimeWithSessionsStillOnlineLast) {
  // "02.01.2024" comes before "15.03.2023" as text, after it in time.
  TGameSessionInfoData later = Sessions.Items[1];
  later.ID = "2024";
  later.EndTime = 45293.5;
  TGameSessionInfoData earlier = later;
  earlier.ID = "2023";
  earlier.EndTime = 45000.5;
  // The answer lists the online gs-1, then the session that ended later, then the one that ended
  // earlier.
  Sessions.Items = {Sessions.Items[0], later, earlier};  // gs-1 is online
  Tab.SetShopID(30);
  Tab.AL_GameSessionsExecute();
  for (const auto& [order, expected] : std::vector<std::pair<Qt::SortOrder, std::vector<std::string>>>{
           {Qt::AscendingOrder, {"2023", "2024", "gs-1"}}, {Qt::DescendingOrder, {"gs-1", "2024", "2023"}}}) {
    // Ascending gives earlier, later, then the online session; descending is the exact reverse.
    Tab.cxGameSessions->sortByColumn(TGameSessionsModel::colEndDate, order);
    std::vector<std::string> ids;
    for (int row = 0; row < Tab.GameSessions()->rowCount(); ++row)
      ids.push_back(Tab.GameSessions()->SessionID(row).toStdString());
    EXPECT_EQ(ids, expected) << order;
  }
}

}  // namespace
