#pragma once
#include <QCoreApplication>
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <string>

#include "Platform.h"

class TncClientSource;

// What a console window asks of the authorization window that opened it.
class IAuthorizeHost {
 public:
  virtual ~IAuthorizeHost() = default;
  // Sends cmdLogout with the token and ignores every error, a missing line included.
  virtual void Deauthorize(const std::string& fConnection) = 0;
  // Shows the authorization window again; with aSelectFirstLogin the first login entry is selected.
  virtual void ShowAgain(bool aSelectFirstLogin) = 0;
  // Closes the authorization window, which ends the program.
  virtual void CloseAuthorization() = 0;
};

// The cashier and the manager console: created by the authorization window for each sign-in,
// given the link (which attaches the console's three link handlers; nullptr detaches them and
// keeps the stored reference) and the session token.
class TConsoleWindow : public QMainWindow {
 public:
  explicit TConsoleWindow(IAuthorizeHost* aAuthorize, QWidget* aParent = nullptr)
      : QMainWindow(aParent), FAuthorize(aAuthorize) {}
  virtual void SetncClient(TncClientSource* aClient) = 0;
  virtual void SetSecurityToken(const std::string& sSecurityToken) = 0;

 protected:
  // Runs the link's hand-overs still queued for the UI thread, the line's reads among them; a ping
  // timer calls it first so that data already waiting counts as received.
  static void RunQueuedHandOvers() { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); }

  // What the user reads when the server refused to take the session back after a reconnect.
  static QString SessionEndedText() { return QStringLiteral("Your session has ended. Please sign in again."); }
  // The server refused the session after a reconnect (expired, removed): once control is back in
  // the event loop (not inside the link's handler), says so and runs aClose, which closes the
  // console and brings the sign-in window back. Only the first refusal counts.
  void EndRefusedSession(std::function<void()> aClose) {
    if (FSessionEnding) return;
    FSessionEnding = true;
    QTimer::singleShot(0, this, [this, aClose = std::move(aClose)] {
      RunGuarded([&] {
        MessageBox(SessionEndedText(), QStringLiteral("Attention"), miWarning, mbOK, this);
        aClose();
      });
    });
  }
  bool SessionEnding() const { return FSessionEnding; }

  IAuthorizeHost* FAuthorize;

 private:
  bool FSessionEnding = false;
};

// Makes the console for a login: aManager true for the manager console, false for the cashier's.
using TConsoleFactory = std::function<TConsoleWindow*(bool aManager, IAuthorizeHost* aAuthorize, QWidget* aParent)>;
