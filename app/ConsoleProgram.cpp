#include "ConsoleProgram.h"

#include <QCoreApplication>

#include <QApplication>
#include <memory>

#include "AppUtils.h"
#include "Platform.h"
#include "SingleInstance.h"
#include "frmAuthorize.h"

int RunConsoleProgram(const TConsoleFactory& aConsoleFactory) {
  // Windows come and go (the login window hides while a console runs): the program ends only
  // where the authorization window says so.
  QApplication::setQuitOnLastWindowClosed(false);
  TSingleInstanceGuard guard;
  if (!DebuggerAttached() && !guard.Acquire()) {
    MessageBox(QCoreApplication::translate("TConsoleProgram", "App is already running!"),
               QCoreApplication::translate("TConsoleProgram", "Attention!"), miWarning);
    return 0;
  }
  auto frmAuthorize = std::make_unique<TfrmAuthorize>(aConsoleFactory);
  if (frmAuthorize->Terminated()) return 0;  // ended during creation, before the event loop
  const int code = QApplication::exec();
  frmAuthorize.reset();
  return code;  // the guard is released last
}
