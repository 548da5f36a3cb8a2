#pragma once
#include <QColor>
#include <QFont>

#include "SpinRowsModel.h"

// Background of a spin row style (invalid for srNormal) and whether its font is italic.
QColor SpinRowBackground(TSpinRowStyle aStyle);
bool SpinRowItalic(TSpinRowStyle aStyle);

// The spin list as the games history shows it: the rows of TSpinRowsModel with the look of their
// styles (background, Tahoma 13 pixels, italic for a free-spin total, the window's text colour).
class TSpinsModel : public TSpinRowsModel {
 public:
  explicit TSpinsModel(QObject* aParent = nullptr);

  QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;

 private:
  QFont FStyleFont;        // the styled rows: Tahoma, 13 pixels
  QFont FStyleItalicFont;  // the free-spin total row
};
