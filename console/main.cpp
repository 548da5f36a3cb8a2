#include <QApplication>
#include <cstdio>
#include <cstring>

#include "ConsoleLanguage.h"
#include "ConsoleProgram.h"
#include "LauncherMessage.h"
#include "Platform.h"
#include "ProgramVersion.h"

#include "frmAdministrator.h"
#include "frmCashier.h"

namespace {

TConsoleWindow* CreateConsole(bool aManager, IAuthorizeHost* aAuthorize, QWidget* aParent) {
  if (aManager) return new TfrmAdministrator(aAuthorize, aParent);
  return new TfrmCashier(aAuthorize, aParent);
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything else: no display, no single-instance guard, no settings needed.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", ProgramVersionLine("shop-console").c_str());
    return 0;
  }
  QApplication application(argc, argv);
  // The user's language (or the system's) before the first window.
  InstallStartupLanguage();
  // The launcher's message window: shown and done, the console itself does not start.
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--launcher-message") == 0) {
    const bool offer = argc == 4 && std::strcmp(argv[3], "--offer-settings") == 0;
    if (argc == 4 && !offer) return 2;
    const QString chosen = ShowLauncherMessage(QString::fromLocal8Bit(argv[2]), offer);
    if (chosen.isEmpty()) return 1;
    std::printf("%s\n", chosen.toLocal8Bit().constData());
    return 0;
  }
  int code = 0;
  RunGuarded([&] { code = RunConsoleProgram(&CreateConsole); });
  return code;
}
