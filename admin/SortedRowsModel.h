#pragma once
#include <QAbstractTableModel>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <vector>

// Base of the read-only lists of the manager console that a column header sorts: rows keep the
// answer's order until sorted, and a sort only permutes row positions (the data stay put, so a
// list of 100 000 rows sorts without copying records). A sort stays in force when the list is
// filled again, as the header's indicator still shows it. The columns are the captions' columns.
class TSortedRowsModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& aParent = QModelIndex()) const override {
    return aParent.isValid() ? 0 : static_cast<int>(FOrder.size());
  }
  int columnCount(const QModelIndex& aParent = QModelIndex()) const override {
    return aParent.isValid() ? 0 : static_cast<int>(FCaptions.size());
  }
  // The column captions.
  QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole = Qt::DisplayRole) const override;

 protected:
  // aCaptions: one per column, in column order.
  TSortedRowsModel(const QStringList& aCaptions, QObject* aParent)
      : QAbstractTableModel(aParent), FCaptions(aCaptions) {}

  // Position in the filled data of the row shown at aRow.
  size_t SourceRow(int aRow) const { return FOrder[static_cast<size_t>(aRow)]; }
  // The order of aCount freshly filled rows: the answer's order, sorted by the sort in force;
  // call inside a model reset.
  void ResetOrder(size_t aCount);
  // Stable sort by aLess over data positions (empty aLess: the answer's order); keeps persistent
  // indexes (the focused row) on their records. aLess stays in force for later fills, so it must
  // compare whatever data positions are filled at the time.
  void ApplySort(const std::function<bool(size_t, size_t)>& aLess, Qt::SortOrder aOrder);

 private:
  void SortRows();

  QStringList FCaptions;
  std::vector<size_t> FOrder;
  std::function<bool(size_t, size_t)> FSortLess;
  Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};
