/*
 * Builds the console's status bar around a bold connection label, whose text and colour SetOnline
 * switches between the two states; fields given to AddField follow it to the right. The
 * constructor ends with SetOnline(true), so a new bar shows the online state until told otherwise.
 */
#include "ConnectionStatusBar.h"

#include <QCoreApplication>

#include <QLabel>
#include <QPalette>

namespace {
const QColor clGreen(0, 128, 0);
const QColor clRed(255, 0, 0);
}  // namespace

TConnectionStatusBar::TConnectionStatusBar(QWidget* aParent) : QStatusBar(aParent) {
  setSizeGripEnabled(true);
  lblConnection = new QLabel(this);
  lblConnection->setObjectName(QStringLiteral("lblConnection"));
  QFont font = lblConnection->font();
  font.setBold(true);
  lblConnection->setFont(font);
  // Wide enough for either text, so the fields to its right do not move when it changes.
  lblConnection->setMinimumWidth(lblConnection->fontMetrics().horizontalAdvance(
                                     QCoreApplication::translate("TConnectionStatusBar", "Not connected!")) +
                                 8);
  addWidget(lblConnection);
  // Matches FOnline's initial true, so Online() and the label agree from the start.
  SetOnline(true);
}

void TConnectionStatusBar::SetOnline(bool aOnline) {
  FOnline = aOnline;
  lblConnection->setText(aOnline ? QCoreApplication::translate("TConnectionStatusBar", "OnLine")
                                 : QCoreApplication::translate("TConnectionStatusBar", "Not connected!"));
  QPalette palette = lblConnection->palette();
  // The colour goes into the label's own palette under WindowText, the role a QLabel draws its
  // text with, so the bar's other fields keep their colours.
  palette.setColor(QPalette::WindowText, aOnline ? clGreen : clRed);
  lblConnection->setPalette(palette);
}

void TConnectionStatusBar::AddField(QWidget* aField) {
  // The bar becomes the parent first, so it deletes the field along with itself.
  aField->setParent(this);
  addWidget(aField);
}
