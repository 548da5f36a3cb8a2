#pragma once
#include <QString>

// The launcher's (/usr/bin/shop-console) window for what it has to say when it was started
// without a terminal, e.g. from the desktop menu, where its standard error goes nowhere:
//   shop-console --launcher-message TEXT [--offer-settings]
// shows TEXT; with --offer-settings it also offers to choose the installation's settings
// file, whose path it then prints on standard output.
// Returns the exit code: 0 when a file was chosen, 1 otherwise.
int ShowLauncherMessage(const QString& aText, bool aOfferSettings);
