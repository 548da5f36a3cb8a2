#include <QApplication>

#include "ConsoleProgram.h"
#include "Platform.h"

#ifdef SHOP_HAVE_CASHIER
#include "frmCashier.h"
#endif
#ifdef SHOP_HAVE_ADMINISTRATOR
#include "frmAdministrator.h"
#endif
#if !defined(SHOP_HAVE_CASHIER) || !defined(SHOP_HAVE_ADMINISTRATOR)
#include "StandInConsoles.h"
#endif

namespace {

// aManager chooses the administrator window over the cashier window; a build without that window
// gets CreateStandInConsole for the same role.
TConsoleWindow* CreateConsole(bool aManager, IAuthorizeHost* aAuthorize, QWidget* aParent) {
  if (aManager) {
#ifdef SHOP_HAVE_ADMINISTRATOR
    return new TfrmAdministrator(aAuthorize, aParent);
#else
    return CreateStandInConsole(true, aAuthorize, aParent);
#endif
  }
#ifdef SHOP_HAVE_CASHIER
  return new TfrmCashier(aAuthorize, aParent);
#else
  return CreateStandInConsole(false, aAuthorize, aParent);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  int code = 0;
  RunGuarded([&] { code = RunConsoleProgram(&CreateConsole); });
  return code;
}
