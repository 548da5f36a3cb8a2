/*
 * Keeps the table's rows as a permutation FOrder of data positions. ResetOrder sizes it for a
 * fresh fill, and ApplySort installs a comparison and a direction. SortRows rebuilds FOrder from
 * the identity each time, so the same sort is applied again to every later fill.
 */
#include "SortedRowsModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <numeric>

QVariant TSortedRowsModel::headerData(int aSection, Qt::Orientation aOrientation, int aRole) const {
  if (aOrientation != Qt::Horizontal || aRole != Qt::DisplayRole || aSection < 0 || aSection >= FCaptions.size())
    return QVariant();
  return QCoreApplication::translate("Columns", FCaptions[aSection].toUtf8().constData());
}

void TSortedRowsModel::SortRows() {
  // Starting from 0,1,2,… means an empty FSortLess leaves the answer's order, and stable_sort
  // keeps that order among equal keys.
  std::iota(FOrder.begin(), FOrder.end(), size_t{0});
  if (!FSortLess) return;
  if (FSortOrder == Qt::AscendingOrder)
    std::stable_sort(FOrder.begin(), FOrder.end(), FSortLess);
  else
    std::stable_sort(FOrder.begin(), FOrder.end(), [this](size_t a, size_t b) { return FSortLess(b, a); });
}

void TSortedRowsModel::ResetOrder(size_t aCount) {
  FOrder.resize(aCount);
  SortRows();
}

void TSortedRowsModel::ApplySort(const std::function<bool(size_t, size_t)>& aLess, Qt::SortOrder aOrder) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<size_t> sourceBefore;
  sourceBefore.reserve(static_cast<size_t>(before.size()));
  for (const QModelIndex& index : before) sourceBefore.push_back(FOrder[static_cast<size_t>(index.row())]);

  FSortLess = aLess;
  FSortOrder = aOrder;
  SortRows();

  // position inverts FOrder. FOrder 2,0,1 gives position[0]=1, so a persistent index that showed
  // record 0 moves to row 1 and keeps its column.
  std::vector<size_t> position(FOrder.size());
  for (size_t i = 0; i < FOrder.size(); ++i) position[FOrder[i]] = i;
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i)
    after.push_back(index(static_cast<int>(position[sourceBefore[static_cast<size_t>(i)]]), before[i].column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
