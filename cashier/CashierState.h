#pragma once
#include <cstdint>
#include <string>

#include "ConsoleSession.h"
#include "PlayerCards.h"
#include "ServerWatch.h"

struct TAdminShopsInfo;
struct TBlockShop;
struct TApplyTransactionData;
struct TConnectionSecurity;

// The cashier console without its widgets: the cards, the shop's block and balance state, the
// connection state and the rules that the window's actions, timers and link events apply.
// The window maps the actions to these calls and the state to its controls.
class TCashierState {
 public:
  // How the shop balance label reads.
  enum TBalanceKind { bkEmpty, bkNoLimit, bkBalance };

  // The signed-in session: the token every request carries, the ping and the restore.
  TConsoleSession Session;
  TPlayerCards Cards;
  // Whether the server answers while the line is up.
  TServerWatch Server;

  bool Online = true;          // the line is up: "OnLine" green (or "Not answering!"), else "Not connected!" red
  bool ResumeEnabled = true;   // "Unblock"
  bool AbortEnabled = true;    // "Block"
  bool DepositEnabled = true;  // the "Deposit" item of the cards' menu, one flag for all
  bool Blocked = false;        // the shop is blocked: no deposits, payouts still possible
  TBalanceKind BalanceKind = bkEmpty;
  double ShopBalance = 0;

  std::uint32_t FLastEscPress = 0;

  // Requests, the token first.
  TConnectionSecurity Connection() const;
  // aBlockAction true for "Block": the flag on the wire is inverted (false blocks the shop).
  TBlockShop BlockShopRequest(bool aBlockAction) const;
  TApplyTransactionData DepositRequest(std::int32_t aPlayerID, double aAmount) const;
  // The spin count comes from the player's card when it is still there (a push may have moved or
  // removed it while the dialog was open), otherwise the one captured when the flow began.
  TApplyTransactionData WithdrawRequest(std::int32_t aPlayerID, std::int32_t aCapturedSpin) const;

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
  bool FEscapeWasDown = false;
};
