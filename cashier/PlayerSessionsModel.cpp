#include "PlayerSessionsModel.h"

#include "BalanceLabel.h"
#include "Records.h"

TPlayerSessionsModel::TPlayerSessionsModel(TPlayerCards& aCards, QObject* aParent)
    : QAbstractListModel(aParent), FCards(aCards) {}

int TPlayerSessionsModel::rowCount(const QModelIndex& aParent) const { return aParent.isValid() ? 0 : FCards.Count(); }

QVariant TPlayerSessionsModel::data(const QModelIndex& aIndex, int aRole) const {
  if (!aIndex.isValid() || aIndex.row() >= FCards.Count()) return {};
  const TPlayerCard& card = FCards.At(aIndex.row());
  if (aRole == Qt::DisplayRole || aRole == Qt::AccessibleTextRole)
    return QStringLiteral("%1, %2, %3, %4")
        .arg(QString::fromStdString(card.Player), QString::fromStdString(card.Shop), QString::fromStdString(card.Game),
             CardNumberText(card.Balance));
  return {};
}

void TPlayerSessionsModel::Load(const std::vector<TAdminPlayersInfo>& aItems) {
  beginResetModel();
  try {
    FCards.AppendOnline(aItems);
  } catch (...) {
    endResetModel();
    throw;
  }
  endResetModel();
}

void TPlayerSessionsModel::Clear() {
  beginResetModel();
  FCards.Clear();
  endResetModel();
}

TCardChange TPlayerSessionsModel::PushPlayerInfo(const TAdminPlayersInfo& aInfo) {
  const TCardChange change = FCards.PlanPlayerInfo(aInfo);
  switch (change.Kind) {
    case TCardChange::ckAdd:
      beginInsertRows(QModelIndex(), change.Index, change.Index);
      FCards.Apply(change, aInfo);
      endInsertRows();
      break;
    case TCardChange::ckRemove:
      beginRemoveRows(QModelIndex(), change.Index, change.Index);
      FCards.Apply(change, aInfo);
      endRemoveRows();
      break;
    case TCardChange::ckRefill:
      FCards.Apply(change, aInfo);
      emit dataChanged(index(change.Index), index(change.Index));
      break;
    case TCardChange::ckNone:
      break;
  }
  return change;
}

int TPlayerSessionsModel::PushPlayerBalance(std::int32_t aPlayerID, double aBalance) {
  const int row = FCards.SetBalance(aPlayerID, aBalance);
  if (row >= 0) emit dataChanged(index(row), index(row));
  return row;
}
