/*
 * A small window per account type stands in for the real consoles. It keeps the client link and
 * security token the authorization window hands it. On close it gives the token back through
 * Deauthorize, then reopens the login window for the manager or ends authorization for the
 * cashier.
 */
#include "StandInConsoles.h"

#include <QCloseEvent>
#include <QLabel>

#include "ncSources.h"

TfrmStandInConsole::TfrmStandInConsole(bool aManager, IAuthorizeHost* aAuthorize, QWidget* aParent)
    : TConsoleWindow(aAuthorize, aParent), FManager(aManager) {
  setWindowTitle(aManager ? QStringLiteral("Manager console") : QStringLiteral("Cashier console"));
  auto* label = new QLabel(aManager ? QStringLiteral("Signed in to the manager console.")
                                    : QStringLiteral("Signed in to the cashier console."),
                           this);
  label->setAlignment(Qt::AlignCenter);
  setCentralWidget(label);
  resize(420, 160);
}

TfrmStandInConsole::~TfrmStandInConsole() {
  // A window still attached clears the handlers it set on the link.
  if (FAttached) SetncClient(nullptr);
}

void TfrmStandInConsole::SetncClient(TncClientSource* aClient) {
  if (aClient) {
    FncClient = aClient;
    // Pushed commands need no answer here.
    FncClient->OnHandleCommand = [](void*, TncSourceLine*, int32_t, const TBytes&, bool, const std::string&,
                                    const std::string&) { return TBytes(); };
    FAttached = true;
  } else if (FncClient && FAttached) {
    // Detaching clears the handlers only when this window attached the link; a null argument while
    // detached does nothing.
    FncClient->OnHandleCommand = nullptr;
    FncClient->OnDisconnected = nullptr;
    FncClient->OnReconnected = nullptr;
    FAttached = false;
  }
}

void TfrmStandInConsole::SetSecurityToken(const std::string& sSecurityToken) { FSecurityToken = sSecurityToken; }

void TfrmStandInConsole::closeEvent(QCloseEvent* aEvent) {
  aEvent->accept();
  if (FAttached) SetncClient(nullptr);
  // The token is moved out before Deauthorize, so SecurityToken() reads empty once the window has
  // closed.
  const std::string token = std::move(FSecurityToken);
  FSecurityToken.clear();
  FAuthorize->Deauthorize(token);
  // The manager console hands back to the login window; closing the cashier's ends the program.
  if (FManager)
    FAuthorize->ShowAgain(false);
  else
    FAuthorize->CloseAuthorization();
}

TConsoleWindow* CreateStandInConsole(bool aManager, IAuthorizeHost* aAuthorize, QWidget* aParent) {
  return new TfrmStandInConsole(aManager, aAuthorize, aParent);
}
