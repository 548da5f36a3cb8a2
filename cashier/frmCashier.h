#pragma once
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

#include "cashier/CashierState.h"
#include "widgets/ConsoleWindow.h"
#include "wire/Bytes.h"

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class TncSourceLine;
class TLinkHealthLabel;
class TPlayerSessionsModel;
class TPlayerSessionsView;

// The cashier console: a card for every player in session at the shop, the shop's available
// balance and block state, deposits and withdrawals. Everything shown comes from the server:
// the player list is loaded when the window is shown and after each reconnection, and pushed
// commands keep the cards and the balance label in step.
class TfrmCashier : public TConsoleWindow {
  Q_OBJECT
 public:
  explicit TfrmCashier(IAuthorizeHost* aAuthorize, QWidget* aParent = nullptr);
  ~TfrmCashier() override;

  void SetncClient(TncClientSource* aClient) override;
  void SetSecurityToken(const std::string& sSecurityToken) override;

  const TCashierState& State() const { return FState; }
  // The signed-in session (OnRestoreRefused hears the server refuse a restore after a reconnect).
  TConsoleSession& Session() { return FState.Session; }
  TPlayerSessionsModel* Model() const { return FModel; }
  bool ShowAuth() const { return FShowAuth; }

  QLabel* lblMainInfo;
  TLinkHealthLabel* lblLinkHealth;
  QLabel* lblShopBalance;
  QLabel* lblBlocked;  // shown while the shop is blocked
  QPushButton* btnResume;
  QPushButton* btnAbort;
  QPushButton* btnAdmin;
  TPlayerSessionsView* cxPlayerSessions;
  QMenu* DepositPopupMenu;
  QAction* Deposit1;
  QAction* Withdraw1;
  QAction* AL_Resume;
  QAction* AL_Abort;
  QAction* AL_Admin;
  QAction* AL_Cancel;
  QTimer* TimerPing;
  QTimer* TimerServer;  // once a second: is the server still answering (CheckServer)

  // A deposit or payout waits this long for its answer, whatever else arrives meanwhile.
  static constexpr std::uint32_t cMoneyAnswerMs = 30000;

  void LoadPlayers();
  // The deposit and withdraw flows on the selected card.
  void DepositSelected();
  void WithdrawSelected();
  void PingIfIdle();
  // Sends the probe after a silence and sets the state label from what the server answered.
  void CheckServer();
  // Runs whenever the application goes idle, whichever window has the focus.
  void ApplicationEvents1Idle();

  // The three link handlers, run on the UI thread.
  TBytes ncClientHandleCommand(void* Sender, TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData,
                               bool aRequiresResult, const std::string& aSenderComponent,
                               const std::string& aReceiverComponent);
  void ncClientDisconnected(void* Sender, TncSourceLine* aLine);
  void ncClientReconnected(void* Sender, TncSourceLine* aLine);

 protected:
  void showEvent(QShowEvent* aEvent) override;
  // Notes Escape presses anywhere in the application for the idle watch.
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
  void closeEvent(QCloseEvent* aEvent) override;

 private:
  void AL_AbortExecute();
  void AL_ResumeExecute();
  void BlockShop(bool aBlockAction);
  // What a money request tells the cashier when it does not go through.
  struct TMoneyTexts {
    QString Operation;    // "the deposit of 1,500 to alice": what the boxes name
    QString RefusedText;  // the answer iResponse 2
  };
  using TMoneySend = std::function<TCashierState::TMoneyOutcome(const TCashierState::TMoneyWait& aWait)>;
  // Sends a deposit or withdrawal through the state (aSend) under the locked view, waiting
  // cMoneyAnswerMs at most, and says what is known when it does not go through: not sent, refused,
  // or unconfirmed (the line was lost or no answer came). The answer's iResponse, -1 for none.
  int SendMoneyRequest(const TMoneyTexts& aTexts, const TMoneySend& aSend);
  // After a booked payout: waits (TPayoutWatch::cPushWaitMs at most) for the push that tells the amount.
  void WaitForPayoutAmount();
  void cxPlayerSessionsBtnPropertiesButtonClick();
  void FormClose();
  void ShowConnection();
  void ShowButtons();
  void ShowBalance();

  TCashierState FState;
  TPlayerSessionsModel* FModel;
  TncClientSource* FncClient = nullptr;
  bool FShowAuth = false;
  bool FSessionEnded = false;  // closed because the server refused the session after a reconnect
  bool FClosed = false;
  bool FEscapeCloseQueued = false;
  bool FEscapePressed = false;  // an Escape press arrived since the last idle moment
  QPointer<QDialog> FOpenDialog;
};
