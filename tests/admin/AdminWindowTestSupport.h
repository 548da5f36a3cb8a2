#pragma once
// The manager window on a scripted server, for the window tests.
#include <memory>

#include "AdminTestSupport.h"
#include "NumberFormat.h"
#include "frmAdministrator.h"

// A manager window as the window tests start it: "." and "," as the number separators, token
// "token-1", and an empty answer to cmdGetCurrentShift.
inline std::unique_ptr<TfrmAdministrator> NewScriptedWindow(IAuthorizeHost* aAuthorize, TScriptedServer& aServer) {
  FormatSettings().DecimalSeparator = QChar('.');
  FormatSettings().ThousandSeparator = QChar(',');
  auto window = std::make_unique<TfrmAdministrator>(aAuthorize);
  window->SetCommandExec(aServer.Exec());
  window->SetSecurityToken("token-1");
  aServer.AnswerEmpty(cmdGetCurrentShift);
  return window;
}
