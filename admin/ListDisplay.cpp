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
  // A calendar drops down for the date; the time is typed.
  edit->setCalendarPopup(true);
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

// Shares the viewport's width among the interactive columns of a view. Until the user drags a
// column's edge the columns fill the width (after a resize, or when a column is hidden or shown);
// once the user has sized them they keep their proportions and scale with the width.
class TColumnsFitter : public QObject {
 public:
  explicit TColumnsFitter(QTableView* aView)
      : QObject(aView),
        FView(aView),
        FViewport(aView->viewport()),
        FHeaderViewport(aView->horizontalHeader()->viewport()) {
    QHeaderView* header = aView->horizontalHeader();
    FViewport->installEventFilter(this);
    FHeaderViewport->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this] {
      if (FFitting) return;
      if (FDragging) {
        FUserSized = true;
      } else if (!FFitQueued) {
        // A column hidden or shown: the others fill its place once the header has done so. Resizing
        // sections inside the header's own signal of a hide or show leaves the hidden column's old
        // width in the header's positions: the last columns then lie beyond the visible width with
        // no scroll bar to reach them (their right-aligned numbers never show).
        FFitQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
              FFitQueued = false;
              Fit(true);
            },
            Qt::QueuedConnection);
      }
    });
  }

  // Compares the watched object with the widgets kept at the start and asks the view nothing:
  // while the view is destroyed its children still send events here, and it is no view any more.
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    if (aWatched == FViewport) {
      if (aEvent->type() == QEvent::Resize) Fit(false);
    } else if (aWatched == FHeaderViewport) {
      if (aEvent->type() == QEvent::MouseButtonPress)
        FDragging = true;
      else if (aEvent->type() == QEvent::MouseButtonRelease)
        FDragging = false;
    }
    return false;
  }

 private:
  void Fit(bool aColumnsChanged) {
    QHeaderView* header = FView->horizontalHeader();
    std::vector<int> columns;
    int available = FView->viewport()->width();
    int current = 0;
    for (int column = 0; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      if (header->sectionResizeMode(column) != QHeaderView::Interactive) {
        available -= header->sectionSize(column);
        continue;
      }
      columns.push_back(column);
      current += header->sectionSize(column);
    }
    if (columns.empty() || available <= 0 || current <= 0) return;
    if (available == FLastAvailable && !aColumnsChanged) return;
    if (FUserSized && aColumnsChanged) return;
    const bool first = FLastAvailable == 0;
    // Filling: the columns share the width as they share it now (evenly the first time). Sized by
    // the user: they scale with the width.
    const double scale = FUserSized ? double(available) / FLastAvailable : double(available) / current;
    FLastAvailable = available;
    FFitting = true;
    int used = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
      int size = first ? available / int(columns.size()) : int(header->sectionSize(columns[i]) * scale + 0.5);
      if (i + 1 == columns.size() && !FUserSized) size = available - used;  // what rounding left
      size = std::max(size, header->minimumSectionSize());
      header->resizeSection(columns[i], size);
      used += size;
    }
    FFitting = false;
  }

  QTableView* FView;
  QObject* FViewport;
  QObject* FHeaderViewport;
  int FLastAvailable = 0;
  bool FFitting = false;
  bool FDragging = false;   // a mouse button is down on the header
  bool FUserSized = false;  // the user has dragged a column's edge
  bool FFitQueued = false;  // a fit after a hidden or shown column is on its way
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
