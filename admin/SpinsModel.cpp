/*
 * Adds the visual roles to TSpinRowsModel: each call maps the row's style to a background, a font
 * and a text colour. Every other role goes to the base data.
 */
#include "SpinsModel.h"

#include <QApplication>
#include <QPalette>

namespace {
// Called twice in the constructor and kept, so data returns stored fonts instead of building one
// per cell.
QFont StyleFont(bool aItalic) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(13);
  font.setItalic(aItalic);
  return font;
}
}  // namespace

QColor SpinRowBackground(TSpinRowStyle aStyle) {
  switch (aStyle) {
    case srWinRow:
      return QColor(0xAF, 0xF7, 0x7F);
    case srDouble:
      return QColor(0xFF, 0xD5, 0x8C);
    case srFreeSpin:
      return QColor(0xFF, 0x99, 0x49);
    case srFreeSpinTotalWin:
      return QColor(0xFF, 0x99, 0x49);
    case srBonusWin:
      return QColor(0x67, 0xC8, 0xE0);
    case srNormal:
      break;
  }
  // An invalid QColor marks the normal style; data turns it into an empty QVariant, so the view's
  // own background applies.
  return QColor();
}

bool SpinRowItalic(TSpinRowStyle aStyle) { return aStyle == srFreeSpinTotalWin; }

TSpinsModel::TSpinsModel(QObject* aParent)
    : TSpinRowsModel(aParent), FStyleFont(StyleFont(false)), FStyleItalicFont(StyleFont(true)) {}

QVariant TSpinsModel::data(const QModelIndex& aIndex, int aRole) const {
  if (!aIndex.isValid() || aIndex.row() >= rowCount()) return QVariant();
  const int row = aIndex.row();
  switch (aRole) {
    case Qt::BackgroundRole: {
      const QColor color = SpinRowBackground(RowStyle(row));
      if (color.isValid()) return color;
      return QVariant();
    }
    case Qt::FontRole: {
      const TSpinRowStyle style = RowStyle(row);
      if (style != srNormal) return SpinRowItalic(style) ? FStyleItalicFont : FStyleFont;
      return QVariant();
    }
    case Qt::ForegroundRole:
      // Styled rows draw in the application palette's window text colour; normal rows keep the
      // view's default.
      if (RowStyle(row) != srNormal) return QApplication::palette().color(QPalette::WindowText);
      return QVariant();
    default:
      return TSpinRowsModel::data(aIndex, aRole);
  }
}
