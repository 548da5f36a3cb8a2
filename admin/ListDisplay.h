#pragma once
#include "Bytes.h"

class QAbstractItemModel;
class QDateTimeEdit;
class QTableView;
class QWidget;

// How the manager console's read-only lists and period fields are set up. (Value texts:
// FormatDateTimeLabel, FormatAmountLabel and FormatTransactionAmount of MainTab.h.)

// A "From:"/"To:" field: date and time, with a calendar pop-up for the date.
QDateTimeEdit* NewPeriodEdit(QWidget* aParent);
// "From:" today 00:00:00, "To:" the end of today, 23:59:59.999.
void SetTodayPeriod(QDateTimeEdit* aFrom, QDateTimeEdit* aTo);
TDateTime PeriodValue(const QDateTimeEdit* aEdit);

// A read-only list: whole rows selected one at a time, no row numbers, columns fill the width
// (FitColumnsToWidth), a cut text shown whole in a tooltip (ShowCutTextInToolTip).
void SetUpListView(QTableView* aView, QAbstractItemModel* aModel);
// The columns share the width at first and follow it when the list is resized, keeping their
// proportions; the user can still widen or narrow any column (a scroll bar appears when they no
// longer fit). Columns of a fixed or content-sized width are left alone.
void FitColumnsToWidth(QTableView* aView);
// Hovering a cell whose text does not fit shows the whole text in a tooltip.
void ShowCutTextInToolTip(QTableView* aView);
// A date-time column as wide as "dd.mm.yyyy hh:nn:ss" needs (measured once, not row by row);
// the other columns share the rest of the width.
void FitDateTimeColumn(QTableView* aView, int aColumn);
// The focused row stays marked while the list has no keyboard focus.
void KeepSelectionMarkedWithoutFocus(QTableView* aView);
