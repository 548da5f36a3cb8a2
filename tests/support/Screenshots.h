#pragma once
#include <QString>

#include "Platform.h"

class QWidget;

// Pictures for the project's documents: with SHOP_SCREENSHOT_DIR set (a run under Xvfb with
// QT_QPA_PLATFORM=xcb) they are saved there as PNG files; otherwise nothing happens.
void SaveScreenshot(QWidget* aWindow, const QString& aFileName);
// A recorded message box, drawn as the desktop shows it.
void SaveBoxScreenshot(const TRecordedBox& aBox, const QString& aFileName);
