#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "Bytes.h"
#include "SessionRecords.h"

class TncClientSource;

// The signed-in session of a console on its command link, the same for the cashier and the
// manager console: the security token, the keep-alive ping and the restore of the session after
// the line reconnects. Needs the link only; the console calls it from its ping timer and its
// reconnected handler.
class TConsoleSession {
 public:
  // Sends one command; with aRequiresResult it waits for the answer (the link's ExecCommand).
  using TExec = std::function<TBytes(std::int32_t aCmd, const TBytes& aData, bool aRequiresResult)>;

  enum TRestoreOutcome {
    roNotSignedIn,  // no token: nothing was sent
    roRestored,     // the server took the token again
    roRefused,      // the server answered with an error: OnRestoreRefused has been told
    roLineLost,     // the line went down during the restore: the next reconnect tries again
    roTimedOut      // no answer within the command time-out: the next reconnect tries again
  };

  // Whether an error of a waiting request means the link gave up on it (the line was lost, or
  // the command time-out passed without traffic) rather than the server answering with an error:
  // the server may or may not have carried the request out.
  static bool LinkGaveUp(const std::exception& aError);

  // A ping goes out after more than this many milliseconds with nothing received from the line.
  static constexpr std::uint32_t cPingIdleMs = 60000;

  // Keeps the token; the link's reconnects count from here.
  void SignIn(const std::string& aToken);
  // Forgets the token: no more pings and no more restores.
  void SignOut() { FToken.clear(); }
  bool SignedIn() const { return !FToken.empty(); }
  const std::string& Token() const { return FToken; }
  // The token as the requests carry it.
  TConnectionSecurity Connection() const;

  // The link the ping watches and the requests go through; nullptr: none (nothing is sent).
  void SetClient(TncClientSource* aClient) { FClient = aClient; }
  TncClientSource* Client() const { return FClient; }
  // Sends through aExec instead of the link (tests script the answers there); empty: the link.
  void SetExec(TExec aExec) { FExec = std::move(aExec); }

  // The keep-alive rule: signed in, and more than cPingIdleMs since the line last received data
  // (ticks modulo 2^32).
  static bool PingDue(bool aSignedIn, std::uint32_t aNow, std::uint32_t aLastReceived);
  // Runs just before the ping rule looks at the line: the console lets the reads that the link
  // handed to its UI thread and that still wait there run first, so their data counts as received.
  std::function<void()> OnBeforePing;
  // Sends cmdPing without waiting for an answer when the rule says so for the client's line at
  // GetTickCount(). Returns whether a ping went out.
  bool PingIfIdle();

  // After the line reconnected: sends cmdRestoreSession with the token and waits for the answer.
  // Every failure writes "RestoreSession Error: " and its text to the debugger output; only an
  // error answer is a refusal. The token is kept either way: signing out is the console's call.
  TRestoreOutcome RestoreSession();
  // The server refused the restore; aReason is its error text.
  std::function<void(const std::string& aReason)> OnRestoreRefused;

 private:
  TBytes Exec(std::int32_t aCmd, bool aRequiresResult);

  std::string FToken;
  TncClientSource* FClient = nullptr;
  TExec FExec;
};
