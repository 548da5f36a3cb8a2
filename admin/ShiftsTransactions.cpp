/*
 * Builds the transaction list widget: a table over TTransactionsModel with a footer strip beneath
 * it that paints the model's per-column sums aligned to the header sections. The footer repaints
 * on header resizes and geometry changes, on horizontal scrolling, and on model resets, data
 * changes and row inserts or removals, and it asks FooterText for every column at each paint. The
 * in/out column is drawn by a delegate that paints only the background or the selection.
 */
#include "ShiftsTransactions.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "ListDisplay.h"
#include "MainTab.h"

namespace {

// Fills the cell's rectangle with its background and draws nothing else.
class TEmptyCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // initStyleOption pulls the item's background brush into the option. A selected cell takes the
  // highlight of the active or inactive palette group; no text, icon or focus frame is drawn.
  void paint(QPainter* aPainter, const QStyleOptionViewItem& aOption, const QModelIndex& aIndex) const override {
    QStyleOptionViewItem option = aOption;
    initStyleOption(&option, aIndex);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    if (selected)
      aPainter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    else if (option.backgroundBrush.style() != Qt::NoBrush)
      aPainter->fillRect(option.rect, option.backgroundBrush);
  }
};

// Paints each column's footer text right under its header section, following resizes and scrolling.
class TTransactionsFooter : public QWidget {
 public:
  TTransactionsFooter(QTableView* aView, TTransactionsModel* aModel, QWidget* aParent)
      : QWidget(aParent), FView(aView), FModel(aModel) {
    // One text line plus 8 px of padding.
    setFixedHeight(fontMetrics().height() + 8);
    QHeaderView* header = aView->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, [this] { update(); });
    connect(header, &QHeaderView::geometriesChanged, this, [this] { update(); });
    connect(aView->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    connect(aModel, &QAbstractItemModel::modelReset, this, [this] { update(); });
    connect(aModel, &QAbstractItemModel::dataChanged, this, [this] { update(); });
    connect(aModel, &QAbstractItemModel::rowsInserted, this, [this] { update(); });
    connect(aModel, &QAbstractItemModel::rowsRemoved, this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    QHeaderView* header = FView->horizontalHeader();
    // sectionViewportPosition is relative to the table's viewport, which sits to the right of the
    // vertical header and frame. Example: viewport at global x 150 and footer at 100 give an
    // offset of 50, and a section scrolled to viewport position -30 is drawn from x 20.
    const int offset = FView->viewport()->mapToGlobal(QPoint(0, 0)).x() - mapToGlobal(QPoint(0, 0)).x();
    for (int column = 0; column < FModel->columnCount(); ++column) {
      // The sums are formatted now, with the separators in force at this paint.
      const QString text = FModel->FooterText(column);
      // Hidden columns and columns without a sum leave their footer area blank.
      if (text.isEmpty() || header->isSectionHidden(column)) continue;
      const QRect cell(offset + header->sectionViewportPosition(column), 0, header->sectionSize(column), height());
      // Right-aligned like the amounts above, inset 2 px on the left and 4 px on the right.
      painter.drawText(cell.adjusted(2, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, text);
    }
  }

 private:
  QTableView* FView;
  TTransactionsModel* FModel;
};

}  // namespace

TTransactionsList::TTransactionsList(TTransactionsModel* aModel, QWidget* aParent) : QWidget(aParent), FModel(aModel) {
  FView = new QTableView(this);
  SetUpListView(FView, FModel);
  FitDateTimeColumn(FView, TTransactionsModel::colTime);
  // The delegate is parented to the view and deleted with it.
  FView->setItemDelegateForColumn(TTransactionsModel::colInOut, new TEmptyCellDelegate(FView));
  FFooter = new TTransactionsFooter(FView, FModel, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The table takes all spare height; the footer keeps its fixed height directly below it, with no
  // spacing.
  layout->addWidget(FView, 1);
  layout->addWidget(FFooter);
}
