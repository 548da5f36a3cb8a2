#pragma once
#include <QFont>
#include <QString>

class QAction;
class QDialog;
class QWidget;

// Tahoma at a pixel size: the face of every cashier window.
QFont TahomaFont(int aPixelSize);
// A named action of aOwner (its shortcuts work wherever aOwner has the focus).
QAction* AddNamedAction(QWidget* aOwner, const QString& aName, const QString& aCaption);
// A fixed-size dialog with a title and a close button only.
void SetUpFixedDialog(QDialog* aDialog, const QString& aName, const QString& aTitle, int aFontPixels, int aWidth,
                      int aHeight);
