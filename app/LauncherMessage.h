#pragma once
#include <QString>

// The launcher's (/usr/bin/shop-console) window for what it has to say when it was started
// without a terminal, e.g. from the desktop menu, where its standard error goes nowhere:
//   shop-console --launcher-message TEXT [--offer-settings]
// shows TEXT; with --offer-settings it also offers to choose the installation's settings
// file, whose path the program then prints on standard output (exit code 0; 1 when none).
// Returns the settings file chosen; empty when none was (or none was offered).
QString ShowLauncherMessage(const QString& aText, bool aOfferSettings);
