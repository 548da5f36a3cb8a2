#include "ListDisplay.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPalette>
#include <QStyle>
#include <QTableView>
#include <QToolTip>
#include <algorithm>
#include <vector>

#include "NumberFormat.h"

QDateTimeEdit* NewPeriodEdit(QWidget* aParent) {
  auto* edit = new QDateTimeEdit(aParent);
  edit->setCalendarPopup(false);
  edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
  return edit;
}

void SetTodayPeriod(QDateTimeEdit* aFrom, QDateTimeEdit* aTo) {
  const TDateTime today = Date();
  aFrom->setDateTime(DateTimeToQDateTime(today));
  aTo->setDateTime(DateTimeToQDateTime(today).addMSecs(24 * 3600 * 1000 - 1));
}

TDateTime PeriodValue(const QDateTimeEdit* aEdit) { return QDateTimeToDateTime(aEdit->dateTime()); }

void SetUpListView(QTableView* aView, QAbstractItemModel* aModel) {
  aView->setModel(aModel);
  aView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  aView->setSelectionBehavior(QAbstractItemView::SelectRows);
  aView->setSelectionMode(QAbstractItemView::SingleSelection);
  aView->verticalHeader()->setVisible(false);
  // Fixed row heights: a list of 100 000 rows must not be measured row by row.
  aView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  aView->verticalHeader()->setDefaultSectionSize(aView->fontMetrics().height() + 6);
  aView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  aView->setWordWrap(false);
  FitColumnsToWidth(aView);
  ShowCutTextInToolTip(aView);
}

namespace {

// Shares the viewport's width among the interactive columns of a view and scales them with it.
class TColumnsFitter : public QObject {
 public:
  explicit TColumnsFitter(QTableView* aView) : QObject(aView), FView(aView) {
    aView->viewport()->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* aEvent) override {
    if (aEvent->type() == QEvent::Resize) Fit();
    return false;
  }

 private:
  void Fit() {
    QHeaderView* header = FView->horizontalHeader();
    const int width = FView->viewport()->width();
    if (width <= 0 || width == FLastWidth) return;
    std::vector<int> columns;
    int fixed = 0;
    int current = 0;
    for (int column = 0; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      if (header->sectionResizeMode(column) != QHeaderView::Interactive) {
        fixed += header->sectionSize(column);
        continue;
      }
      columns.push_back(column);
      current += header->sectionSize(column);
    }
    const int available = width - fixed;
    if (columns.empty() || available <= 0) return;
    // The first time the columns share the width evenly; afterwards they keep their proportions.
    const bool first = FLastWidth == 0;
    const double scale = first || current <= 0 ? 0 : double(width) / FLastWidth;
    FLastWidth = width;
    int used = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
      int size =
          first || current <= 0 ? available / int(columns.size()) : int(header->sectionSize(columns[i]) * scale + 0.5);
      // The last one takes what rounding left, so filled columns stay filled.
      if (i + 1 == columns.size() && (first || current == FFittedTotal)) size = available - used;
      size = std::max(size, header->minimumSectionSize());
      header->resizeSection(columns[i], size);
      used += size;
    }
    FFittedTotal = used;
  }

  QTableView* FView;
  int FLastWidth = 0;
  int FFittedTotal = -1;  // the columns' total after the last fit (filled as long as unchanged)
};

class TCutTextToolTip : public QObject {
 public:
  explicit TCutTextToolTip(QTableView* aView) : QObject(aView), FView(aView) {
    aView->viewport()->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* aEvent) override {
    if (aEvent->type() != QEvent::ToolTip) return false;
    auto* help = static_cast<QHelpEvent*>(aEvent);
    const QModelIndex index = FView->indexAt(help->pos());
    const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
    if (text.isEmpty() || index.data(Qt::ToolTipRole).isValid()) return false;
    const QRect cell = FView->visualRect(index);
    QFont font = FView->font();
    if (const QVariant itemFont = index.data(Qt::FontRole); itemFont.isValid()) font = itemFont.value<QFont>();
    // The item's text margins on both sides.
    const int margins = 2 * (FView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, FView) + 1);
    if (QFontMetrics(font).horizontalAdvance(text) + margins > cell.width())
      QToolTip::showText(help->globalPos(), text, FView->viewport(), cell);
    else
      QToolTip::hideText();
    return true;
  }

 private:
  QTableView* FView;
};

}  // namespace

void FitColumnsToWidth(QTableView* aView) {
  QHeaderView* header = aView->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  new TColumnsFitter(aView);
}

void ShowCutTextInToolTip(QTableView* aView) { new TCutTextToolTip(aView); }

void KeepSelectionMarkedWithoutFocus(QTableView* aView) {
  QPalette palette = aView->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  aView->setPalette(palette);
}

void FitDateTimeColumn(QTableView* aView, int aColumn) {
  QHeaderView* header = aView->horizontalHeader();
  header->setSectionResizeMode(aColumn, QHeaderView::Fixed);
  header->resizeSection(aColumn, aView->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 24);
}
