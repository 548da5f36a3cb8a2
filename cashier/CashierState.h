#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "base/ConsoleSession.h"
#include "cashier/PayoutWatch.h"
#include "cashier/PlayerCards.h"
#include "cashier/ServerWatch.h"
#include "wire/Bytes.h"

struct TAdminShopsInfo;
struct TBlockShop;
struct TApplyTransactionData;
struct TConnectionSecurity;
class TncClientSource;

// The cashier console without its widgets: the cards, the shop's block and balance state, the
// connection state, the requests the console sends and the pushes it is sent, and the rules that
// the window's actions, timers and link events apply. The window maps its actions to these calls
// and the state (and the hooks below) to its controls.
class TCashierState {
 public:
  // How the shop balance label reads.
  enum TBalanceKind { bkEmpty, bkNoLimit, bkBalance };

  // The signed-in session: the token every request carries, the ping and the restore. Its client
  // is the link every request of the state goes through.
  TConsoleSession Session;
  // The cards; a view model watches them as their observer.
  TPlayerCards Cards;
  // Whether the server answers while the line is up.
  TServerWatch Server;
  // The amount of the payout in progress, as the pushes show it.
  TPayoutWatch Payout;

  bool Online = true;          // the line is up: "OnLine" green (or "Not answering!"), else "Not connected!" red
  bool ResumeEnabled = true;   // "Unblock"
  bool AbortEnabled = true;    // "Block"
  bool DepositEnabled = true;  // the "Deposit" item of the cards' menu, one flag for all
  bool Blocked = false;        // the shop is blocked: no deposits, payouts still possible
  TBalanceKind BalanceKind = bkEmpty;
  double ShopBalance = 0;

  std::uint32_t FLastEscPress = 0;

  // Hooks to the window, run on the thread that handles the link's events: a pushed shop changed
  // the block state (and with it the buttons), or the shop balance.
  std::function<void()> OnShopStateChanged;
  std::function<void()> OnShopBalanceChanged;

  // Requests, the token first.
  TConnectionSecurity Connection() const;
  // aBlockAction true for "Block": the flag on the wire is inverted (false blocks the shop).
  TBlockShop BlockShopRequest(bool aBlockAction) const;
  TApplyTransactionData DepositRequest(std::int32_t aPlayerID, double aAmount) const;
  // The spin count comes from the player's card when it is still there (a push may have moved or
  // removed it while the dialog was open), otherwise the one captured when the flow began.
  TApplyTransactionData WithdrawRequest(std::int32_t aPlayerID, std::int32_t aCapturedSpin) const;

  // Loads the shop's players (cmdGetPlayersInfo) onto the cards; false when the load failed.
  bool LoadPlayers();
  // Sends the block or unblock (cmdBlockShop) and, once it has gone through, switches the buttons.
  // A failure raises the link's or the server's error and changes nothing.
  void BlockShop(bool aBlockAction);

  // How a deposit or payout ended.
  enum TMoneyFailure {
    mfNone,          // answered: Response holds the server's iResponse
    mfNotConnected,  // the line was known to be down: nothing went out
    mfNotSent,       // the send failed: the server got nothing it could book
    mfLost,          // sent, and the line went before the answer: the money may or may not have moved
    mfUnconfirmed,   // sent, and no answer within the wait: the money may or may not have moved
    mfRefused        // the server answered with its error (Error): nothing was booked
  };
  struct TMoneyOutcome {
    TMoneyFailure Failure = mfNone;
    std::string Error;  // the server's error text for mfRefused
    int Response = -1;  // the answer's iResponse, -1 for none
  };
  // What the window does around a money request that goes out.
  struct TMoneyWait {
    std::uint32_t MaxWaitMs = 0;  // the answer is given up this long after the send (0: the link's time-out)
    // Right before the send, once the line is known to be up (the window locks its view), and
    // right after the wait ended however it ended (it unlocks).
    std::function<void()> OnSending;
    std::function<void()> OnEnded;
    // While waiting: the server's answering state (Server.NotAnswering) changed.
    std::function<void()> OnAnsweringChanged;
  };
  // A deposit of aAmount to aPlayerID (cmdDeposit).
  TMoneyOutcome Deposit(std::int32_t aPlayerID, double aAmount, const TMoneyWait& aWait);
  // A payout of what aPlayerID holds (cmdWithdraw); aCapturedSpin as for WithdrawRequest. Payout
  // watches the pushes from the send on; after an answer other than 0 it has given up.
  TMoneyOutcome Withdraw(std::int32_t aPlayerID, std::int32_t aCapturedSpin, const TMoneyWait& aWait);

  // The once-a-second look at the server at aNow: sends the probe after a silence (not waited
  // for) and watches for its answer. True when Server.NotAnswering changed.
  bool CheckServer(std::uint32_t aNow);

  // The handle-command dispatcher of the link: applies a pushed player, player balance, shop or
  // shop balance, and always answers empty. Undecodable pushes and unknown commands go to the
  // debug output.
  TBytes HandleCommand(std::int32_t aCmd, const TBytes& aData);

  // After the block or unblock request has gone through.
  void ShopBlocked(bool aBlocked);
  void PushShopInfo(const TAdminShopsInfo& aInfo);
  void PushShopBalance(double aBalance);

  void Disconnected();
  void Reconnected();

  // One idle moment of the application with the Escape key's state, and whether a press of it
  // arrived since the previous idle moment (a quick tap can come and go between two idle moments).
  // A press counts once however many idle moments it spans. Answers true when this press came
  // less than 500 ms after the previous one: the shop is to be blocked and the window closed.
  bool EscapeIdle(bool aEscapeDown, std::uint32_t aNow, bool aPressedSinceIdle = false);

 private:
  // The link the requests go through; raises an error when there is none.
  TncClientSource* Client() const;
  TMoneyOutcome SendMoney(std::int32_t aCmd, const TBytes& aRequest, const char* aButtonName, const TMoneyWait& aWait,
                          const std::function<void()>& aBeforeSend = {});
  void HandlePlayerInfo(const TBytes& aData);
  void HandlePlayerBalance(const TBytes& aData);
  void HandleShopInfo(const TBytes& aData);
  void HandleShopBalance(const TBytes& aData);

  bool FEscapeWasDown = false;
};
