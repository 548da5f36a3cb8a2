/*
 * Draws a style-native push button labelled "Download" in each cell of its column and turns a
 * left-button release inside the cell into a row callback. Paint and editorEvent share the cell
 * rectangle: the button is drawn inset by a couple of pixels, but clicks are tested against the
 * whole cell. No button state is kept, so the button is always drawn raised, never pressed.
 */
#include "DownloadButtonDelegate.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {
QString Caption() { return QCoreApplication::translate("TDownloadButtonDelegate", "Download"); }

QStyleOptionButton ButtonOption(const QStyleOptionViewItem& aOption) {
  QStyleOptionButton button;
  button.rect = aOption.rect.adjusted(2, 1, -2, -1);
  button.text = Caption();
  button.state = QStyle::State_Enabled | QStyle::State_Raised;
  button.palette = aOption.palette;
  button.fontMetrics = aOption.fontMetrics;
  return button;
}
}  // namespace

void TDownloadButtonDelegate::paint(QPainter* aPainter, const QStyleOptionViewItem& aOption, const QModelIndex&) const {
  const QWidget* widget = aOption.widget;
  // Uses the application style when the option names no widget.
  QStyle* style = widget ? widget->style() : QApplication::style();
  const QStyleOptionButton button = ButtonOption(aOption);
  style->drawControl(QStyle::CE_PushButton, &button, aPainter, widget);
}

QSize TDownloadButtonDelegate::sizeHint(const QStyleOptionViewItem& aOption, const QModelIndex&) const {
  // Caption width plus 24 px and text height plus 8 px leave room for the button frame; a 52 px
  // caption at a 16 px line height gives 76 x 24.
  return QSize(aOption.fontMetrics.horizontalAdvance(Caption()) + 24, aOption.fontMetrics.height() + 8);
}

bool TDownloadButtonDelegate::editorEvent(QEvent* aEvent, QAbstractItemModel*, const QStyleOptionViewItem& aOption,
                                          const QModelIndex& aIndex) {
  // Only a left release inside the cell counts; returning false leaves every other event to the
  // view.
  if (aEvent->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(aEvent);
  if (mouse->button() != Qt::LeftButton || !aOption.rect.contains(mouse->position().toPoint())) return false;
  if (OnButtonClick) OnButtonClick(aIndex.row());
  return true;
}
