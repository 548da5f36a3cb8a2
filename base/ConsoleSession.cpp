/*
 * Carries the session token in every command the console sends, decides when an idle line needs a
 * ping, and restores the session after a reconnect while sorting out how a restore failed.
 * Commands go through FExec when it is set, otherwise through the client link.
 */
#include "ConsoleSession.h"

#include "Commands.h"
#include "DebugOutput.h"
#include "Exception.h"
#include "Serializer.h"
#include "Tick.h"
#include "ncSources.h"

namespace {
// What the link raises when a waiting command saw no traffic for its time-out (ncSources.h).
const char* const cExecTimeoutText = "Command Execution Timeout";
}  // namespace

void TConsoleSession::SignIn(const std::string& aToken) {
  FToken = aToken;
  if (FClient) FClient->Health().SignedIn();
}

TConnectionSecurity TConsoleSession::Connection() const {
  TConnectionSecurity security;
  security.sSecurityToken = FToken;
  return security;
}

// The serialized token is the payload of every command. A set FExec wins over FClient; with
// neither, EAbort is raised, as if the line were lost.
TBytes TConsoleSession::Exec(std::int32_t aCmd, bool aRequiresResult) {
  const TBytes data = TSerializer::ToBytes(Connection());
  if (FExec) return FExec(aCmd, data, aRequiresResult);
  if (!FClient) throw EAbort();
  return FClient->ExecCommand(aCmd, data, aRequiresResult);
}

bool TConsoleSession::LinkGaveUp(const std::exception& aError) {
  // The time-out is matched by its exact what() text, so cExecTimeoutText must stay equal to the
  // text the link raises.
  return dynamic_cast<const EAbort*>(&aError) != nullptr || std::string(aError.what()) == cExecTimeoutText;
}

bool TConsoleSession::PingDue(bool aSignedIn, std::uint32_t aNow, std::uint32_t aLastReceived) {
  return aSignedIn && TickDiff(aNow, aLastReceived) > cPingIdleMs;
}

bool TConsoleSession::PingIfIdle() {
  if (!SignedIn() || !FClient) return false;
  // OnBeforePing runs before the line is read, so data it processes has already updated
  // LastReceived when the idle rule looks at it.
  if (OnBeforePing) OnBeforePing();
  TncSourceLine* line = FClient->Line();
  if (!line || !PingDue(SignedIn(), GetTickCount(), line->LastReceived())) return false;
  Exec(cmdPing, false);
  return true;
}

TConsoleSession::TRestoreOutcome TConsoleSession::RestoreSession() {
  if (!SignedIn()) return roNotSignedIn;
  try {
    Exec(cmdRestoreSession, true);
    return roRestored;
  } catch (const EAbort& e) {
    DebugOutput(std::string("RestoreSession Error: ") + e.what());
    return roLineLost;
  } catch (const std::exception& e) {
    // The line layer swallows what a reconnected handler raises: it is said here, without a box.
    DebugOutput(std::string("RestoreSession Error: ") + e.what());
    // A time-out leaves OnRestoreRefused untold, because the server never answered.
    if (std::string(e.what()) == cExecTimeoutText) return roTimedOut;
    if (OnRestoreRefused) OnRestoreRefused(e.what());
    return roRefused;
  }
}
