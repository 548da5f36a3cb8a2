#include <QApplication>

#include "ConsoleProgram.h"
#include "Platform.h"

#include "frmAdministrator.h"
#include "frmCashier.h"

namespace {

TConsoleWindow* CreateConsole(bool aManager, IAuthorizeHost* aAuthorize, QWidget* aParent) {
  if (aManager) return new TfrmAdministrator(aAuthorize, aParent);
  return new TfrmCashier(aAuthorize, aParent);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  int code = 0;
  RunGuarded([&] { code = RunConsoleProgram(&CreateConsole); });
  return code;
}
