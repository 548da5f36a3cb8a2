/*
 * Holds the game-session answer as rows that pair each record with its end-date text, worked out
 * once at fill time. The sorted-rows base keeps an order from view rows to stored rows: Fill
 * rebuilds the rows and calls ResetOrder inside one model reset, data and SessionID read through
 * RowAt, and sort hands a comparator of stored indexes to ApplySort. The display role gives
 * formatted text; the export role gives raw values.
 */
#include "GameSessionsModel.h"

#include <QCoreApplication>

#include "ListExport.h"
#include "MainTab.h"

// In TColumn order.
TGameSessionsModel::TGameSessionsModel(QObject* aParent)
    : TSortedRowsModel({QT_TRANSLATE_NOOP("Columns", "ID"), QT_TRANSLATE_NOOP("Columns", "Player"),
                        QT_TRANSLATE_NOOP("Columns", "Game"), QT_TRANSLATE_NOOP("Columns", "Session start date"),
                        QT_TRANSLATE_NOOP("Columns", "Session end date"), QT_TRANSLATE_NOOP("Columns", "Spins count")},
                       aParent) {}

// The vector is taken by value so each session can be moved into its row; ResetOrder runs before
// endResetModel so views reading after the reset see an order matching the new rows.
void TGameSessionsModel::Fill(std::vector<TGameSessionInfoData> aSessions) {
  beginResetModel();
  FRows.clear();
  FRows.reserve(aSessions.size());
  for (TGameSessionInfoData& session : aSessions) {
    // The end date is a text cell: a running session says so whatever EndTime holds.
    QString endDate =
        session.Online ? QCoreApplication::translate("Texts", "Онлайн") : FormatDateTimeLabel(session.EndTime);
    FRows.push_back({std::move(session), std::move(endDate)});
  }
  ResetOrder(FRows.size());
  endResetModel();
}

void TGameSessionsModel::Clear() { Fill({}); }

QString TGameSessionsModel::SessionID(int aRow) const {
  // Out-of-range rows, including -1 for no focused row, give an empty ID.
  if (aRow < 0 || aRow >= rowCount()) return QString();
  return QString::fromStdString(RowAt(aRow).Session.ID);
}

QVariant TGameSessionsModel::data(const QModelIndex& aIndex, int aRole) const {
  if (!aIndex.isValid() || aIndex.row() >= rowCount()) return QVariant();
  const TRow& row = RowAt(aIndex.row());
  const TGameSessionInfoData& s = row.Session;
  if (aRole == Qt::DisplayRole) {
    switch (aIndex.column()) {
      case colID:
        return QString::fromStdString(s.ID);
      case colPlayer:
        return QString::fromStdString(s.PlayerName);
      case colGame:
        return QString::fromStdString(s.GameName);
      case colStartDate:
        return FormatDateTimeLabel(s.StartTime);
      case colEndDate:
        return row.EndDate;
      case colSpinsCount:
        return QString::number(s.Spins);
    }
  } else if (aRole == ExportRole) {
    switch (aIndex.column()) {
      case colID:
        return QString::fromStdString(s.ID);
      case colPlayer:
        return QString::fromStdString(s.PlayerName);
      case colGame:
        return QString::fromStdString(s.GameName);
      case colStartDate:
        return ExportDateTime(s.StartTime);
      case colEndDate:
        // An online session exports the same text it shows, since it has no end yet; an ended one
        // exports its time.
        return s.Online ? QVariant(row.EndDate) : ExportDateTime(s.EndTime);
      case colSpinsCount:
        // Spins are exported as the number itself rather than its text.
        return s.Spins;
    }
  } else if (aRole == Qt::TextAlignmentRole && aIndex.column() == colSpinsCount) {
    return int(Qt::AlignRight | Qt::AlignVCenter);
  }
  return QVariant();
}

void TGameSessionsModel::sort(int aColumn, Qt::SortOrder aOrder) {
  // less compares stored row indexes; for a column outside the switch, such as -1, it reaches
  // ApplySort empty.
  std::function<bool(size_t, size_t)> less;
  auto text = [](const std::string& s) { return QString::fromStdString(s); };
  switch (aColumn) {
    case colID:
      // IDs compare as std::string, byte by byte, so "10" sorts before "9".
      less = [this](size_t a, size_t b) { return FRows[a].Session.ID < FRows[b].Session.ID; };
      break;
    case colPlayer:
      less = [this, text](size_t a, size_t b) {
        // Names go through QString::localeAwareCompare so they order as the user's locale expects.
        return QString::localeAwareCompare(text(FRows[a].Session.PlayerName), text(FRows[b].Session.PlayerName)) < 0;
      };
      break;
    case colGame:
      less = [this, text](size_t a, size_t b) {
        return QString::localeAwareCompare(text(FRows[a].Session.GameName), text(FRows[b].Session.GameName)) < 0;
      };
      break;
    case colStartDate:
      less = [this](size_t a, size_t b) { return FRows[a].Session.StartTime < FRows[b].Session.StartTime; };
      break;
    case colEndDate:
      // By time, not by the text's digits; sessions still online have no end yet and come last.
      less = [this](size_t a, size_t b) {
        const TGameSessionInfoData& x = FRows[a].Session;
        const TGameSessionInfoData& y = FRows[b].Session;
        // With x ended and y online this returns true, and false the other way round, so ended
        // sessions come first when ascending; two online sessions compare equal.
        if (x.Online != y.Online) return y.Online;
        return !x.Online && x.EndTime < y.EndTime;
      };
      break;
    case colSpinsCount:
      less = [this](size_t a, size_t b) { return FRows[a].Session.Spins < FRows[b].Session.Spins; };
      break;
  }
  ApplySort(less, aOrder);
}
