/*
 * A Qt list model that shows each card of a TPlayerCards as one row, and it owns none of the
 * cards. Load, Clear and the two push methods pass straight to the cards. As the cards' observer,
 * the model turns each change into Qt's notifications. Every begin call made in CardsChanging is
 * matched by its end in CardsChanged, so the model relies on those two calls coming in that order
 * around each change.
 */
#include "cashier/PlayerSessionsModel.h"

#include "cashier/BalanceLabel.h"
#include "wire/Records.h"

TPlayerSessionsModel::TPlayerSessionsModel(TPlayerCards& aCards, QObject* aParent)
    : QAbstractListModel(aParent), FCards(aCards) {
  // The destructor clears this registration so the cards never call back into a destroyed model.
  FCards.SetObserver(this);
}

TPlayerSessionsModel::~TPlayerSessionsModel() { FCards.SetObserver(nullptr); }

// A valid parent means a request for child rows, and this list has none: it is flat.
int TPlayerSessionsModel::rowCount(const QModelIndex& aParent) const { return aParent.isValid() ? 0 : FCards.Count(); }

QVariant TPlayerSessionsModel::data(const QModelIndex& aIndex, int aRole) const {
  // The bounds check also catches an index that was made before the cards shrank.
  if (!aIndex.isValid() || aIndex.row() >= FCards.Count()) return {};
  const TPlayerCard& card = FCards.At(aIndex.row());
  // The accessible text is the same joined line, so a screen reader reads all four values of the
  // card.
  if (aRole == Qt::DisplayRole || aRole == Qt::AccessibleTextRole)
    return QStringLiteral("%1, %2, %3, %4")
        .arg(QString::fromStdString(card.Player), QString::fromStdString(card.Shop), QString::fromStdString(card.Game),
             CardNumberText(card.Balance));
  return {};
}

void TPlayerSessionsModel::Load(const std::vector<TAdminPlayersInfo>& aItems) { FCards.AppendOnline(aItems); }

void TPlayerSessionsModel::Clear() { FCards.Clear(); }

TCardChange TPlayerSessionsModel::PushPlayerInfo(const TAdminPlayersInfo& aInfo) { return FCards.Push(aInfo); }

int TPlayerSessionsModel::PushPlayerBalance(std::int32_t aPlayerID, double aBalance) {
  return FCards.SetBalance(aPlayerID, aBalance);
}

// A refill keeps the row count the same, so it needs no begin call. Its repaint is handled in
// CardsChanged.
void TPlayerSessionsModel::CardsChanging(const TCardChange& aChange) {
  switch (aChange.Kind) {
    case TCardChange::ckReset:
      beginResetModel();
      break;
    case TCardChange::ckAdd:
      beginInsertRows(QModelIndex(), aChange.Index, aChange.Index);
      break;
    case TCardChange::ckRemove:
      beginRemoveRows(QModelIndex(), aChange.Index, aChange.Index);
      break;
    case TCardChange::ckRefill:
    case TCardChange::ckNone:
      break;
  }
}

void TPlayerSessionsModel::CardsChanged(const TCardChange& aChange) {
  switch (aChange.Kind) {
    case TCardChange::ckReset:
      endResetModel();
      break;
    case TCardChange::ckAdd:
      endInsertRows();
      break;
    case TCardChange::ckRemove:
      endRemoveRows();
      break;
    case TCardChange::ckRefill:
      // Only the one refilled row is reported, so the view repaints just that card.
      emit dataChanged(index(aChange.Index), index(aChange.Index));
      break;
    case TCardChange::ckNone:
      break;
  }
}
