#include "ListDisplay.h"

#include <QDateTimeEdit>
#include <QHeaderView>
#include <QPalette>
#include <QTableView>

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
  aView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  aView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  aView->setWordWrap(false);
}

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
