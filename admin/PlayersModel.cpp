/*
 * Holds the players list as one slot per row, each keeping its raw player record and the format
 * settings in force when it was filled. The shown texts are built lazily by Texts() on first read
 * and cached in the row. SetRowCount sizes the rows in one reset, FillPlayerRow writes them, and
 * data() sends display, edit and user roles to Value() and ExportRole to ExportValue().
 * ExportValue applies the same session and game tests as PlayerRowTexts but returns raw numbers
 * and empty strings. While IsHidden() is true the views see no rows and no data.
 */
#include "PlayersModel.h"

#include <QCoreApplication>

#include "ListExport.h"

namespace {
// Placeholder for a cell the player has no value for; ExportValue uses an empty string in the same
// cases.
const QString cNone = QStringLiteral("-");
// Date and time to the second, in the format settings in force at the call.
QString DateTimeText(TDateTime aValue) { return FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), aValue); }
// In TColumn order, so a column value indexes its caption. QT_TRANSLATE_NOOP only marks the texts
// for extraction; headerData translates them in the same "Columns" context.
const char* const cCaptions[] = {QT_TRANSLATE_NOOP("Columns", "Name"),     QT_TRANSLATE_NOOP("Columns", "Balance"),
                                 QT_TRANSLATE_NOOP("Columns", "Game"),     QT_TRANSLATE_NOOP("Columns", "StartTime"),
                                 QT_TRANSLATE_NOOP("Columns", "EndTime"),  QT_TRANSLATE_NOOP("Columns", "Deposit"),
                                 QT_TRANSLATE_NOOP("Columns", "Withdraw"), QT_TRANSLATE_NOOP("Columns", "Spin"),
                                 QT_TRANSLATE_NOOP("Columns", "ID")};
// Must equal the number of cCaptions entries and TColumn values, because headerData indexes
// cCaptions by any section below it.
constexpr int cColumnCount = 9;
}  // namespace

// A player has a session when either the current or the last session ID is positive; otherwise
// start, end, deposit and withdraw all show cNone. For example, PlayerSessionID 0 and
// LastPlayerSessionID 12 give real start and end times, while PlayerSessionID 7 also gives the
// online text as the end time.
TPlayerRowTexts PlayerRowTexts(const TAdminPlayersInfo& aPlayer) {
  TPlayerRowTexts row;
  row.Name = QString::fromStdString(aPlayer.AccountLogin);
  row.Balance = FloatToStr(aPlayer.PlayerMoney);
  if (aPlayer.LastPlayerSessionID > 0 || aPlayer.PlayerSessionID > 0) {
    row.StartTime = DateTimeText(aPlayer.StartTime);
    row.EndTime = DateTimeText(aPlayer.EndTime);
    row.Deposit = FloatToStr(aPlayer.Deposits);
    row.Withdraw = FloatToStr(aPlayer.Withdraws);
  } else {
    row.StartTime = row.EndTime = row.Deposit = row.Withdraw = cNone;
  }
  // Must follow the session branch so that it overrides the end time written there.
  if (aPlayer.PlayerSessionID > 0) row.EndTime = QCoreApplication::translate("Texts", "Онлайн");
  // The game columns depend only on GameSessionID, independently of the session test above.
  if (aPlayer.GameSessionID.empty()) {
    row.Game = row.Spin = cNone;
  } else {
    row.Game = QString::fromStdString(aPlayer.GameName);
    row.Spin = QString::number(aPlayer.GameSpins);
  }
  return row;
}

TPlayersModel::TPlayersModel(QObject* aParent) : TBulkUpdateModel(aParent) {}

TPlayersModel::~TPlayersModel() = default;

// Negative counts become 0. An unchanged count returns without a reset, so filled rows survive.
// Otherwise the resize runs inside ResetRows: growing adds unfilled rows and keeps the existing
// ones, and shrinking drops the rows at the end.
void TPlayersModel::SetRowCount(int aCount) {
  aCount = std::max(aCount, 0);
  if (aCount == RowCount()) return;
  ResetRows([&] { FRows.resize(size_t(aCount)); });
}

// Indexes outside the rows are ignored. The current format settings are captured with the player,
// and any cached texts are dropped so the next read rebuilds them. During an update no per-row
// dataChanged is emitted.
void TPlayersModel::FillPlayerRow(int aRow, const TAdminPlayersInfo& aPlayer) {
  if (aRow < 0 || aRow >= RowCount()) return;
  TRow& row = FRows[size_t(aRow)];
  row.Player = aPlayer;
  row.Filled = true;
  row.Format = FormatSettings();
  row.Texts.reset();
  if (!IsUpdating()) emit dataChanged(index(aRow, 0), index(aRow, cColumnCount - 1));
}

// Unfilled rows also give -1, like indexes outside the rows.
int32_t TPlayersModel::PlayerID(int aRow) const {
  if (aRow < 0 || aRow >= RowCount() || !FRows[size_t(aRow)].Filled) return -1;
  return FRows[size_t(aRow)].Player.PlayerID;
}

// Linear scan that returns the lowest matching row; unfilled rows are never matched.
int TPlayersModel::FindPlayerRow(int32_t aPlayerID) const {
  for (int row = 0; row < RowCount(); ++row)
    if (FRows[size_t(row)].Filled && FRows[size_t(row)].Player.PlayerID == aPlayerID) return row;
  return -1;
}

// Builds the cached texts on first use even though the method is const, which is possible because
// the cache is mutable. The global settings are copied, the row's fill-time settings are put in
// force for the formatting, and then the copy is put back. A row filled with a comma separator
// therefore keeps it after the separator changes. Returns nullptr for unfilled rows or indexes
// outside the rows. The pointer stays valid until the row is refilled or the rows are reset.
const TPlayerRowTexts* TPlayersModel::Texts(int aRow) const {
  if (aRow < 0 || aRow >= RowCount() || !FRows[size_t(aRow)].Filled) return nullptr;
  const TRow& row = FRows[size_t(aRow)];
  if (!row.Texts) {
    // Formatted with the separators of the fill, whatever is in force now.
    TFormatSettings& format = FormatSettings();
    const TFormatSettings now = format;
    format = row.Format;
    row.Texts = std::make_unique<TPlayerRowTexts>(PlayerRowTexts(row.Player));
    format = now;
  }
  return row.Texts.get();
}

QVariant TPlayersModel::Value(int aRow, int aColumn) const {
  const TPlayerRowTexts* texts = Texts(aRow);
  if (!texts) return {};
  switch (aColumn) {
    case colName:
      return texts->Name;
    case colBalance:
      return texts->Balance;
    case colGame:
      return texts->Game;
    case colStartTime:
      return texts->StartTime;
    case colEndTime:
      return texts->EndTime;
    case colDeposit:
      return texts->Deposit;
    case colWithdraw:
      return texts->Withdraw;
    case colSpin:
      return texts->Spin;
    case colID:
      // The hidden ID column gives the integer itself, not a cached text.
      return FRows[size_t(aRow)].Player.PlayerID;
    default:
      return {};
  }
}

// Reads the player record directly, bypassing the text cache, so the format settings do not affect
// it; numbers stay doubles or ints. Unfilled rows and indexes outside the rows give an empty
// string, not an invalid QVariant.
QVariant TPlayersModel::ExportValue(int aRow, int aColumn) const {
  if (aRow < 0 || aRow >= RowCount() || !FRows[size_t(aRow)].Filled) return QString();
  const TAdminPlayersInfo& p = FRows[size_t(aRow)].Player;
  const bool session = p.LastPlayerSessionID > 0 || p.PlayerSessionID > 0;
  const bool game = !p.GameSessionID.empty();
  switch (aColumn) {
    case colName:
      return QString::fromStdString(p.AccountLogin);
    case colBalance:
      return p.PlayerMoney;
    case colGame:
      return game ? QString::fromStdString(p.GameName) : QString();
    case colStartTime:
      return session ? ExportDateTime(p.StartTime) : QString();
    case colEndTime:
      // A current session wins over the session test, exactly as in PlayerRowTexts.
      if (p.PlayerSessionID > 0) return QCoreApplication::translate("Texts", "Онлайн");
      return session ? ExportDateTime(p.EndTime) : QString();
    case colDeposit:
      return session ? QVariant(p.Deposits) : QVariant(QString());
    case colWithdraw:
      return session ? QVariant(p.Withdraws) : QVariant(QString());
    case colSpin:
      return game ? QVariant(p.GameSpins) : QVariant(QString());
    case colID:
      return p.PlayerID;
    default:
      return QString();
  }
}

int TPlayersModel::rowCount(const QModelIndex& aParent) const {
  // A hidden model reports no rows to views; RowCount() still gives the real count.
  return aParent.isValid() || IsHidden() ? 0 : RowCount();
}

int TPlayersModel::columnCount(const QModelIndex& aParent) const { return aParent.isValid() ? 0 : cColumnCount; }

QVariant TPlayersModel::data(const QModelIndex& aIndex, int aRole) const {
  if (IsHidden() || !aIndex.isValid()) return {};
  // Display, edit and user roles all give the same value, including the raw ID in the hidden
  // column.
  if (aRole == Qt::DisplayRole || aRole == Qt::EditRole || aRole == Qt::UserRole)
    return Value(aIndex.row(), aIndex.column());
  if (aRole == ExportRole) return ExportValue(aIndex.row(), aIndex.column());
  return {};
}

QVariant TPlayersModel::headerData(int aSection, Qt::Orientation aOrientation, int aRole) const {
  if (aOrientation == Qt::Horizontal && aRole == Qt::DisplayRole && aSection >= 0 && aSection < cColumnCount)
    return QCoreApplication::translate("Columns", cCaptions[aSection]);
  // Vertical headers, other roles and sections outside the columns fall back to the base class.
  return QAbstractTableModel::headerData(aSection, aOrientation, aRole);
}

Qt::ItemFlags TPlayersModel::flags(const QModelIndex& aIndex) const {
  if (!aIndex.isValid()) return Qt::NoItemFlags;
  // Not editable, even though data() answers EditRole.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
