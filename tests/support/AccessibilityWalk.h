#pragma once
#include <QStringList>

class QWidget;

// What a screen reader would meet unnamed under aRoot (aRoot and every widget below it, shown or
// not): each control the keyboard reaches, each list, tab widget and tab, and each dialog, as
// the accessibility layer (QAccessible) names and describes it. A control needs a name; a list,
// a tab widget and a dialog also a description. One line per fault: "QTableView cxPlayers: no
// name". Parts that their control speaks for (the text field of a spin box or a combo box, a
// list's viewport) are not controls of their own.
QStringList UnnamedControls(QWidget* aRoot);
