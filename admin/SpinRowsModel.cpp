/*
 * Supplies the spin list's cells from a vector of TGameSpinData. Fill replaces the records and
 * builds the free-spin total texts in advance. data serves display text, raw export values and
 * alignment, and sort hands TSortedRowsModel a time comparison. Every row lookup goes through
 * SourceRow, so the view's row is mapped to its record before FSpins or FWonTexts is read.
 */
#include "SpinRowsModel.h"

#include <QCoreApplication>

#include "ListExport.h"
#include "MainTab.h"
#include "NumberFormat.h"

namespace {
// Values of the spin's ActionType field that choose a row style or a special Won cell.
constexpr int32_t atSpin = 0;
constexpr int32_t atDouble = 1;
constexpr int32_t atFreeSpin = 2;
constexpr int32_t atFreeSpinTotalWin = 3;
constexpr int32_t atBonusWin = 4;
}  // namespace

// For example, type 0 with Won 0 stays srNormal and with Won 1.5 becomes srWinRow; a type matching
// no constant, such as 7, stays srNormal.
TSpinRowStyle SpinRowStyle(int32_t aActionType, double aWon) {
  TSpinRowStyle style = srNormal;
  if (aActionType == atSpin && aWon > 0) style = srWinRow;
  if (aActionType == atDouble) style = srDouble;
  if (aActionType == atFreeSpin) style = srFreeSpin;
  if (aActionType == atFreeSpinTotalWin) style = srFreeSpinTotalWin;
  if (aActionType == atBonusWin) style = srBonusWin;
  return style;
}

QString FreeSpinTotalText(double aFeatureWon) {
  // A fixed two-decimal figure, never C's six decimals.
  return QCoreApplication::translate("Texts", "Total: ") + FloatToStrF(aFeatureWon, ffFixed, 18, 2);
}

// Captions in TColumn order.
TSpinRowsModel::TSpinRowsModel(QObject* aParent)
    : TSortedRowsModel({QT_TRANSLATE_NOOP("Columns", "ID"), QT_TRANSLATE_NOOP("Columns", "Date & Time"),
                        QT_TRANSLATE_NOOP("Columns", "Type"), QT_TRANSLATE_NOOP("Columns", "Bet"),
                        QT_TRANSLATE_NOOP("Columns", "Lost"), QT_TRANSLATE_NOOP("Columns", "Won"),
                        QT_TRANSLATE_NOOP("Columns", "Balance"), QT_TRANSLATE_NOOP("Columns", "Description")},
                       aParent) {}

void TSpinRowsModel::Fill(std::vector<TGameSpinData> aSpins) {
  beginResetModel();
  FSpins = std::move(aSpins);
  // FWonTexts runs parallel to FSpins by data position; a default QString is null, which WonValue
  // and data read as no text.
  FWonTexts.assign(FSpins.size(), QString());
  for (size_t i = 0; i < FSpins.size(); ++i)
    if (FSpins[i].ActionType == atFreeSpinTotalWin) FWonTexts[i] = FreeSpinTotalText(FSpins[i].FeatureWon);
  // ResetOrder sits inside the reset, so the view sees the new row count and the new order
  // together.
  ResetOrder(FSpins.size());
  endResetModel();
}

void TSpinRowsModel::Clear() { Fill({}); }

TSpinRowStyle TSpinRowsModel::RowStyle(int aRow) const {
  const TGameSpinData& spin = Spin(aRow);
  return SpinRowStyle(spin.ActionType, spin.Won);
}

// Returns the text made at fill time if there is one, else the Won number itself, unformatted.
QVariant TSpinRowsModel::WonValue(int aRow) const {
  const QString& text = FWonTexts[SourceRow(aRow)];
  if (!text.isNull()) return text;
  return Spin(aRow).Won;
}

QVariant TSpinRowsModel::data(const QModelIndex& aIndex, int aRole) const {
  // Invalid indexes and rows past the end give an empty QVariant; a column outside TColumn falls
  // through the switches to the empty return.
  if (!aIndex.isValid() || aIndex.row() >= rowCount()) return QVariant();
  const int row = aIndex.row();
  if (aRole == Qt::DisplayRole) {
    const TGameSpinData& spin = Spin(row);
    switch (aIndex.column()) {
      case colID:
        return QString::number(spin.ID);
      case colTime:
        return FormatDateTimeLabel(spin.Time);
      case colType:
        return QString::number(spin.ActionType);
      case colBet:
        return FloatToStr(spin.Bet);
      case colLost:
        return FloatToStr(spin.Lost);
      case colWon: {
        const QString& text = FWonTexts[SourceRow(row)];
        return text.isNull() ? FloatToStr(spin.Won) : text;
      }
      case colBalance:
        return FloatToStr(spin.Balance);
      case colDescription:
        return QString::fromStdString(spin.BetText);
    }
  } else if (aRole == ExportRole) {
    const TGameSpinData& spin = Spin(row);
    switch (aIndex.column()) {
      case colID:
        return spin.ID;
      case colTime:
        return ExportDateTime(spin.Time);
      case colType:
        return spin.ActionType;
      case colBet:
        return spin.Bet;
      case colLost:
        return spin.Lost;
      case colWon:
        // A free-spin total's figure is its FeatureWon, which the list shows as "Total: ...".
        return spin.ActionType == atFreeSpinTotalWin ? spin.FeatureWon : spin.Won;
      case colBalance:
        return spin.Balance;
      case colDescription:
        return QString::fromStdString(spin.BetText);
    }
  } else if (aRole == Qt::TextAlignmentRole && aIndex.column() >= colBet && aIndex.column() <= colBalance) {
    return int(Qt::AlignRight | Qt::AlignVCenter);
  }
  return QVariant();
}

void TSpinRowsModel::sort(int aColumn, Qt::SortOrder aOrder) {
  // A negative column passes IsSortable and leaves less empty, so ApplySort restores the answer's
  // order; any column other than the time returns with the order untouched.
  if (!IsSortable(aColumn)) return;
  std::function<bool(size_t, size_t)> less;
  if (aColumn == colTime) less = [this](size_t a, size_t b) { return FSpins[a].Time < FSpins[b].Time; };
  ApplySort(less, aOrder);
}
