/*
 * A QListView that shows the session model as a wrapping grid of painted cards, with one Deposit
 * button per card. TPlayerCardDelegate paints each card from the model's card data. It uses the
 * view's CardRect and ButtonRect geometry, so drawing and hit-testing share one layout. Mouse
 * presses on a button are taken by the view and become DepositButtonClicked only when the release
 * lands on the same button. Enter, the menu key and typed text act on the single selected card.
 * When the model is empty, a placeholder text is painted instead of the cards.
 */
#include "cashier/PlayerSessionsView.h"

#include <QCoreApplication>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>

#include "cashier/BalanceLabel.h"
#include "cashier/PlayerSessionsModel.h"
#include "link/Tick.h"

namespace {
// Only marked for extraction here; the captions are translated at paint time with the same
// context.
const char* const RowCaptions[] = {
    QT_TRANSLATE_NOOP("TPlayerSessionsView", "Player"), QT_TRANSLATE_NOOP("TPlayerSessionsView", "Shop"),
    QT_TRANSLATE_NOOP("TPlayerSessionsView", "Game"), QT_TRANSLATE_NOOP("TPlayerSessionsView", "Balance")};
// The number of caption and value rows, and so the size of the values array in paint.
constexpr int TextRows = 4;
constexpr int Padding = 6;
// The left share of each text row that holds the bold caption; the value gets the rest.
constexpr int CaptionWidth = 80;
const QColor BorderColor(170, 170, 170);
}  // namespace

// LeftToRight flow with wrapping and Adjust lays the cards out in rows that rewrap whenever the
// width changes.
TPlayerSessionsView::TPlayerSessionsView(QWidget* aParent) : QListView(aParent) {
  setObjectName(QStringLiteral("cxPlayerSessions"));
  setViewMode(QListView::ListMode);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // A dark handle on a light groove: with the style's own pale handle the long darker groove read as
  // the handle, so the bar seemed to stand at the bottom while the view showed its first cards.
  verticalScrollBar()->setStyleSheet(QStringLiteral(
      "QScrollBar:vertical { background: #ececec; width: 16px; margin: 0; }"
      "QScrollBar::handle:vertical { background: #7a7a7a; min-height: 30px; margin: 2px; border-radius: 4px; }"
      "QScrollBar::handle:vertical:hover { background: #5a5a5a; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
  // The cards wrap to the width: there is nothing to scroll sideways.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The delegate is parented to the view and reads its geometry and state through it.
  setItemDelegate(new TPlayerCardDelegate(this));
  // Sets the grid once here; a font change recomputes it, because the row height follows the font.
  UpdateGrid();
}

// The typed pointer lets the delegate and the search read cards directly.
void TPlayerSessionsView::SetCardsModel(TPlayerSessionsModel* aModel) {
  FModel = aModel;
  setModel(aModel);
}

// Dropping the pressed row means a press made under the old state fires no click on release.
void TPlayerSessionsView::SetDepositEnabled(bool aEnabled) {
  if (FDepositEnabled == aEnabled) return;
  FDepositEnabled = aEnabled;
  FPressedRow = -1;
  viewport()->update();
}

QList<int> TPlayerSessionsView::SelectedRows() const {
  QList<int> rows;
  if (!selectionModel()) return rows;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.append(index.row());
  return rows;
}

// Example: a font 16 pixels high gives rows of 22.
int TPlayerSessionsView::RowHeight() const { return fontMetrics().height() + 6; }

QRect TPlayerSessionsView::CardRect(const QRect& aCell) const {
  // With rows of 22: 12 padding, plus 88 for the four text rows, plus 22 and 8 for the button
  // band, gives a card 130 high.
  const int height = Padding * 2 + RowHeight() * TextRows + RowHeight() + 8;
  return QRect(aCell.left() + CardGap, aCell.top() + CardGap, CardWidth, height);
}

QRect TPlayerSessionsView::ButtonRect(const QRect& aCell) const {
  const QRect card = CardRect(aCell);
  // The button starts 2 pixels below the text rows. With rows of 22 that is 96 below the card top,
  // and it is 26 high, so it ends inside the 130-pixel card.
  const int top = card.top() + Padding + RowHeight() * TextRows + 2;
  return QRect(card.left() + Padding, top, ButtonWidth, RowHeight() + 4);
}

void TPlayerSessionsView::UpdateGrid() {
  // Only the size matters here. The gap is added once, so 340 by 130 becomes a cell of 347 by 137.
  const QRect card = CardRect(QRect());
  setGridSize(QSize(CardWidth + CardGap, card.height() + CardGap));
}

void TPlayerSessionsView::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::FontChange) UpdateGrid();
  QListView::changeEvent(aEvent);
}

void TPlayerSessionsView::paintEvent(QPaintEvent* aEvent) {
  // Without a model, or with no rows, the base painting is skipped and only the placeholder is
  // drawn.
  if (model() && model()->rowCount() > 0) {
    QListView::paintEvent(aEvent);
    return;
  }
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
  painter.drawText(viewport()->rect().adjusted(0, 20, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                   QCoreApplication::translate("TPlayerSessionsView", "<Nobody is online>"));
}

// Returns the row whose button contains the point, or -1 for a point on empty space or elsewhere
// on a card.
int TPlayerSessionsView::ButtonRowAt(const QPoint& aPos) const {
  const QModelIndex index = indexAt(aPos);
  if (!index.isValid()) return -1;
  return ButtonRect(visualRect(index)).contains(aPos) ? index.row() : -1;
}

void TPlayerSessionsView::mousePressEvent(QMouseEvent* aEvent) {
  // Only a left press on a button while deposits are enabled is taken here; anything else keeps
  // the normal selection behaviour.
  const int row = aEvent->button() == Qt::LeftButton ? ButtonRowAt(aEvent->position().toPoint()) : -1;
  if (row < 0 || !FDepositEnabled) {
    QListView::mousePressEvent(aEvent);
    return;
  }
  // The flows act on the selected card, so a click on a card's button selects that card.
  const QModelIndex index = model()->index(row, 0);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  // The delegate draws this row's button sunken until the release.
  FPressedRow = row;
  viewport()->update(visualRect(index));
  aEvent->accept();
}

void TPlayerSessionsView::mouseReleaseEvent(QMouseEvent* aEvent) {
  // No button press is pending, so the release belongs to the base class.
  if (FPressedRow < 0) {
    QListView::mouseReleaseEvent(aEvent);
    return;
  }
  const int pressed = FPressedRow;
  FPressedRow = -1;
  viewport()->update(visualRect(model()->index(pressed, 0)));
  aEvent->accept();
  // As with a push button, a release off the pressed button cancels the click.
  if (aEvent->button() == Qt::LeftButton && ButtonRowAt(aEvent->position().toPoint()) == pressed)
    emit DepositButtonClicked(pressed);
}

void TPlayerSessionsView::keyPressEvent(QKeyEvent* aEvent) {
  // The keypad flag is stripped so that the keypad's Enter counts as plain Enter.
  const Qt::KeyboardModifiers modifiers = aEvent->modifiers() & ~Qt::KeypadModifier;
  const int key = aEvent->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
    // Enter is consumed even without a single selection, so the base view never acts on it.
    if (SelectedRows().size() == 1) emit DepositKeyPressed();
    aEvent->accept();
    return;
  }
  if (key == Qt::Key_Menu || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
    RequestCardMenu();
    aEvent->accept();
    return;
  }
  QListView::keyPressEvent(aEvent);
}

void TPlayerSessionsView::contextMenuEvent(QContextMenuEvent* aEvent) {
  // The card's menu does not open on a right click, only from the keyboard.
  if (aEvent->reason() == QContextMenuEvent::Keyboard) RequestCardMenu();
  // Accepting a mouse context event as well keeps it from reaching the parent widgets.
  aEvent->accept();
}

void TPlayerSessionsView::RequestCardMenu() {
  const QList<int> rows = SelectedRows();
  // The menu needs exactly one selected card.
  if (rows.size() != 1 || !model()) return;
  const QModelIndex index = model()->index(rows.front(), 0);
  // Scrolling first keeps the button on screen, so the menu is placed just under it.
  scrollTo(index);
  emit CardMenuKeyPressed(viewport()->mapToGlobal(ButtonRect(visualRect(index)).bottomLeft()));
}

void TPlayerSessionsView::keyboardSearch(const QString& aSearch) {
  if (!FModel || aSearch.isEmpty()) return;
  const std::uint32_t now = GetTickCount();
  // Example: "a" typed at tick 1000 and "b" at 1500 search for "ab". A "c" typed at 2600 starts
  // over with "c".
  if (FTyped.isEmpty() || TickDiff(now, FLastTyped) >= FindIntervalMs)
    FTyped = aSearch;
  else
    FTyped += aSearch;
  FLastTyped = now;
  // Scans in row order and selects the first match only.
  for (int row = 0; row < FModel->rowCount(); ++row) {
    if (!QString::fromStdString(FModel->Card(row).Player).startsWith(FTyped, Qt::CaseInsensitive)) continue;
    const QModelIndex index = FModel->index(row, 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
    return;
  }
}

TPlayerCardDelegate::TPlayerCardDelegate(TPlayerSessionsView* aView) : QStyledItemDelegate(aView), FView(aView) {}

// Each card is the size of one grid cell.
QSize TPlayerCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return FView->gridSize(); }

void TPlayerCardDelegate::paint(QPainter* aPainter, const QStyleOptionViewItem& aOption,
                                const QModelIndex& aIndex) const {
  const TPlayerSessionsModel* model = FView->CardsModel();
  // A stale index past the end paints nothing.
  if (!model || aIndex.row() >= model->rowCount()) return;
  const TPlayerCard& card = model->Card(aIndex.row());
  const QRect cardRect = FView->CardRect(aOption.rect);
  const bool selected = aOption.state & QStyle::State_Selected;

  aPainter->save();
  const QPalette& palette = aOption.palette;
  QColor fill = palette.color(QPalette::Base);
  if (selected) {
    fill = palette.color(QPalette::Highlight);
    fill.setAlpha(40);
  }
  // The opaque base goes down first, then the 40-alpha highlight tints it when the card is
  // selected.
  aPainter->fillRect(cardRect, palette.color(QPalette::Base));
  aPainter->fillRect(cardRect, fill);
  aPainter->setPen(BorderColor);
  // Shrinking by one keeps the right and bottom border lines inside the card.
  aPainter->drawRect(cardRect.adjusted(0, 0, -1, -1));

  const QString values[TextRows] = {QString::fromStdString(card.Player), QString::fromStdString(card.Shop),
                                    QString::fromStdString(card.Game), CardNumberText(card.Balance)};
  QFont captionFont = aOption.font;
  captionFont.setBold(true);
  const int rowHeight = FView->RowHeight();
  aPainter->setPen(palette.color(QPalette::Text));
  for (int i = 0; i < TextRows; ++i) {
    const QRect row(cardRect.left() + Padding, cardRect.top() + Padding + i * rowHeight, cardRect.width() - 2 * Padding,
                    rowHeight);
    aPainter->setFont(captionFont);
    // The caption rect is cut to CaptionWidth: a 328-wide row minus 248 leaves 80.
    aPainter->drawText(row.adjusted(0, 0, -(row.width() - CaptionWidth), 0), Qt::AlignLeft | Qt::AlignVCenter,
                       QCoreApplication::translate("TPlayerSessionsView", RowCaptions[i]));
    aPainter->setFont(aOption.font);
    const QRect valueRect = row.adjusted(CaptionWidth, 0, 0, 0);
    aPainter->drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter,
                       aPainter->fontMetrics().elidedText(values[i], Qt::ElideRight, valueRect.width()));
  }

  QStyleOptionButton button;
  button.rect = FView->ButtonRect(aOption.rect);
  button.text = QCoreApplication::translate("TPlayerSessionsView", "Deposit");
  button.palette = palette;
  button.fontMetrics = aOption.fontMetrics;
  button.state = QStyle::State_Raised;
  if (FView->DepositEnabled())
    button.state |= QStyle::State_Enabled;
  else
    button.palette.setCurrentColorGroup(QPalette::Disabled);  // the style draws the text in the current group
  // Shows the pressed state recorded by mousePressEvent.
  if (FView->PressedRow() == aIndex.row()) button.state |= QStyle::State_Sunken;
  aPainter->setFont(aOption.font);
  QStyle* style = FView->style();
  style->drawControl(QStyle::CE_PushButton, &button, aPainter, FView);
  // Restores the pen and font so the next card starts from the painter's old state.
  aPainter->restore();
}
