/*
 * Gives the cashier windows a shared look: a Tahoma face by pixel size, named actions attached to
 * a widget, and fixed-size dialogs.
 */
#include "cashier/FormSetup.h"

#include <QAction>
#include <QDialog>

QFont TahomaFont(int aPixelSize) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(aPixelSize);
  return font;
}

QAction* AddNamedAction(QWidget* aOwner, const QString& aName, const QString& aCaption) {
  // Parented to aOwner, which deletes the action with itself.
  QAction* action = new QAction(aCaption, aOwner);
  action->setObjectName(aName);
  aOwner->addAction(action);
  return action;
}

void SetUpFixedDialog(QDialog* aDialog, const QString& aName, const QString& aTitle, int aFontPixels, int aWidth,
                      int aHeight) {
  aDialog->setObjectName(aName);
  aDialog->setWindowTitle(aTitle);
  // Title bar and close button only, with no minimize or maximize buttons; setFixedSize below
  // keeps the size.
  aDialog->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
  aDialog->setFont(TahomaFont(aFontPixels));
  aDialog->setFixedSize(aWidth, aHeight);
}
