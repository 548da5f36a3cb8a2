/*
 * Carries out the cashier state's requests and its handling of the link's pushes. Requests carry
 * the session's connection token and go through Client(), which throws when there is no link.
 * Money requests go through SendMoney, which sorts each ending into a TMoneyFailure and runs the
 * window's OnEnded hook on every path after OnSending. Pushes reach HandleCommand, which routes
 * each one to a handler that decodes it, updates the cards, the payout watch or the shop fields,
 * and then calls the window hooks. Disconnected and Reconnected reset the server watch around line
 * drops.
 */
#include "cashier/CashierState.h"

#include <exception>
#include <optional>

#include "link/DebugOutput.h"
#include "link/Tick.h"
#include "link/ncSources.h"
#include "wire/Commands.h"
#include "wire/Exception.h"
#include "wire/Records.h"
#include "wire/Serializer.h"

TConnectionSecurity TCashierState::Connection() const { return Session.Connection(); }

TBlockShop TCashierState::BlockShopRequest(bool aBlockAction) const {
  TBlockShop result;
  result.fConnection = Connection();
  result.Block = !aBlockAction;
  return result;
}

TApplyTransactionData TCashierState::DepositRequest(std::int32_t aPlayerID, double aAmount) const {
  TApplyTransactionData result;
  result.csConnection = Connection();
  result.tdTransaction.ID = aPlayerID;
  result.tdTransaction.Amount = aAmount;
  // A deposit carries Iteration 0; only a withdrawal sends a spin count.
  result.tdTransaction.Iteration = 0;
  return result;
}

TApplyTransactionData TCashierState::WithdrawRequest(std::int32_t aPlayerID, std::int32_t aCapturedSpin) const {
  TApplyTransactionData result;
  result.csConnection = Connection();
  result.tdTransaction.ID = aPlayerID;
  result.tdTransaction.Amount = -1;  // a withdrawal names no sum: the player's credits go out
  const int index = Cards.IndexOf(aPlayerID);
  result.tdTransaction.Iteration = index >= 0 ? Cards.At(index).Spin : aCapturedSpin;
  return result;
}

TncClientSource* TCashierState::Client() const {
  TncClientSource* client = Session.Client();
  if (!client) throw Exception("The console has no command link");
  return client;
}

bool TCashierState::LoadPlayers() {
  try {
    // A failed request or decoding, including Client() having no link, ends as false, and the
    // cards stay as they were, since the answer is decoded before anything is appended.
    const TBytes answer = Client()->ExecCommand(cmdGetPlayersInfo, TSerializer::ToBytes(Connection()));
    Cards.AppendOnline(TSerializer::FromBytes<TAdminPlayersInfos>(answer).Items);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TCashierState::BlockShop(bool aBlockAction) {
  // ShopBlocked runs only after ExecCommand returned; an exception skips it.
  Client()->ExecCommand(cmdBlockShop, TSerializer::ToBytes(BlockShopRequest(aBlockAction)));
  ShopBlocked(aBlockAction);
}

TCashierState::TMoneyOutcome TCashierState::Deposit(std::int32_t aPlayerID, double aAmount, const TMoneyWait& aWait) {
  // The button name only labels the debug output.
  return SendMoney(cmdDeposit, TSerializer::ToBytes(DepositRequest(aPlayerID, aAmount)), "btnDeposit", aWait);
}

TCashierState::TMoneyOutcome TCashierState::Withdraw(std::int32_t aPlayerID, std::int32_t aCapturedSpin,
                                                     const TMoneyWait& aWait) {
  const TMoneyOutcome outcome = SendMoney(cmdWithdraw, TSerializer::ToBytes(WithdrawRequest(aPlayerID, aCapturedSpin)),
                                          "btnWithdraw", aWait, [&] {
                                            const int index = Cards.IndexOf(aPlayerID);
                                            Payout.Begin(aPlayerID, index >= 0 ? &Cards.At(index) : nullptr);
                                          });
  // Only a response of 0 counts as booked. Every failure leaves Response at -1, so the watch gives
  // up and no push is awaited.
  if (outcome.Response == 0)
    Payout.Answered();
  else
    Payout.GiveUp();
  return outcome;
}

TCashierState::TMoneyOutcome TCashierState::SendMoney(std::int32_t aCmd, const TBytes& aRequest,
                                                      const char* aButtonName, const TMoneyWait& aWait,
                                                      const std::function<void()>& aBeforeSend) {
  TMoneyOutcome outcome;
  // Client() throws before any hook has run, so neither OnSending nor OnEnded is called when there
  // is no link.
  TncClientSource* client = Client();
  // A line known to be down: nothing goes out (a fresh connection would carry no session).
  if (!Online || !client->Line()->GetActive()) {
    DebugOutput(std::string(aButtonName) + " Error: not connected, nothing sent");
    outcome.Failure = mfNotConnected;
    return outcome;
  }
  TncExecWatch watch;
  watch.MaxWaitMs = aWait.MaxWaitMs;
  // Server reports whether the answering state flipped during the wait, and the window is told
  // only then.
  watch.OnWaiting = [this, &aWait](std::uint32_t aWaitedMs) {
    if (Server.RequestWaiting(aWaitedMs) && aWait.OnAnsweringChanged) aWait.OnAnsweringChanged();
  };
  if (aWait.OnSending) aWait.OnSending();
  try {
    // Inside the outer try, so if Begin throws, the window is still unlocked before the error
    // propagates.
    if (aBeforeSend) aBeforeSend();
    bool answered = false;
    try {
      const TBytes answer = client->ExecCommandWatched(aCmd, aRequest, watch);
      // Set once the bytes came back, so an answer that fails to decode takes the mfUnconfirmed
      // branch below: the money may have moved.
      answered = true;
      outcome.Response = TSerializer::FromBytes<TBaseResponse>(answer).iResponse;
    } catch (const std::exception& e) {
      DebugOutput(std::string(aButtonName) + " Error: " + e.what());
      if (!watch.Sent)
        outcome.Failure = mfNotSent;
      else if (answered || TConsoleSession::LinkGaveUp(e))
        // Sent, and no answer that says what happened: the money may or may not have moved.
        outcome.Failure = dynamic_cast<const EAbort*>(&e) ? mfLost : mfUnconfirmed;
      else {
        outcome.Failure = mfRefused;  // the server answered with its error: nothing was booked
        outcome.Error = e.what();
        // The server's error reply counts as an answer for the server watch below.
        answered = true;
      }
    }
    // Told, after each ending handled above, whether any reply arrived.
    Server.RequestEnded(answered, GetTickCount());
  } catch (...) {
    // The window is unlocked before an unexpected error leaves this method.
    if (aWait.OnEnded) aWait.OnEnded();
    throw;
  }
  if (aWait.OnEnded) aWait.OnEnded();
  return outcome;
}

bool TCashierState::CheckServer(std::uint32_t aNow) {
  TncClientSource* client = Session.Client();
  // Offline, signed out or without a link, there is no probe and no change to report.
  if (!client || !Online || !Session.SignedIn()) return false;
  TncSourceLine* line = client->Line();
  if (!line->GetActive()) return false;
  // The last frame from the server (the line's own receive time also moves when it sends).
  const std::optional<std::uint32_t> frameAge = client->Health().Read(aNow).FrameAgeMs;
  // With a frame age, the last frame's time is aNow minus that age: aNow 50000 and an age of 1200
  // give 48800. Without one, the line's own receive time is used.
  const std::uint32_t lastFrame = frameAge ? aNow - *frameAge : line->LastReceived();
  if (Server.ProbeDue(aNow, lastFrame)) {
    // A ping is never answered: the probe is a request the server always answers, not waited for here.
    try {
      client->ExecCommand(cmdGetUpdateFiles, TSerializer::ToBytes(TConnectionSecurity{}), true, true);
      // Recorded only when the send did not throw.
      Server.ProbeSent(aNow);
    } catch (const std::exception& e) {
      DebugOutput(std::string("Server probe Error: ") + e.what());
    }
  }
  return Server.Check(aNow, lastFrame);
}

TBytes TCashierState::HandleCommand(std::int32_t aCmd, const TBytes& aData) {
  try {
    switch (aCmd) {
      case cmdPushPlayerInfo:
        HandlePlayerInfo(aData);
        break;
      case cmdPushPlayerBalance:
        HandlePlayerBalance(aData);
        break;
      case cmdPushShopInfo:
        HandleShopInfo(aData);
        break;
      case cmdPushShopBalance:
        HandleShopBalance(aData);
        break;
      default:
        // Thrown only to reach the logging below; the link still gets an empty answer.
        throw Exception("Unknown command " + std::to_string(aCmd));
    }
  } catch (const std::exception& e) {
    DebugOutput(std::string("HandleCommand FAILED: ") + e.what());
  } catch (...) {
    DebugOutput("HandleCommand FAILED: unknown error");
  }
  return {};
}

void TCashierState::HandlePlayerInfo(const TBytes& aData) {
  try {
    TAdminPlayersInfo info;
    info.PlayerID = -1;  // still -1 after decoding: the push carried no player
    TSerializer::FromBytes(aData, info);
    if (info.PlayerID == -1) return;
    // Cards first, then the payout watch, which compares this push with the card captured at
    // Begin.
    Cards.Push(info);
    Payout.Pushed(info);
  } catch (const std::exception& e) {
    DebugOutput(std::string("PushPlayerInfo Handle error: ") + e.what());
  }
}

void TCashierState::HandlePlayerBalance(const TBytes& aData) {
  try {
    TBalanceInfo info;
    // The same -1 marker as for a pushed player: a balance that decodes to no player is dropped.
    info.ID = -1;
    TSerializer::FromBytes(aData, info);
    if (info.ID == -1) return;
    // A balance for a player without a card changes nothing.
    Cards.SetBalance(info.ID, info.Balance);
  } catch (const std::exception& e) {
    DebugOutput(std::string("PushPlayerBalance Handle error: ") + e.what());
  }
}

void TCashierState::HandleShopInfo(const TBytes& aData) {
  try {
    PushShopInfo(TSerializer::FromBytes<TAdminShopsInfo>(aData));
    // Both hooks run, because a shop push can change the block state and the balance label at
    // once.
    if (OnShopStateChanged) OnShopStateChanged();
    if (OnShopBalanceChanged) OnShopBalanceChanged();
  } catch (const std::exception& e) {
    DebugOutput(std::string("PushShopInfoHandler error: ") + e.what());
  }
}

void TCashierState::HandleShopBalance(const TBytes& aData) {
  try {
    PushShopBalance(TSerializer::FromBytes<TBalanceInfo>(aData).Balance);
    if (OnShopBalanceChanged) OnShopBalanceChanged();
  } catch (const std::exception& e) {
    DebugOutput(std::string("PushShopInfoHandler error: ") + e.what());
  }
}

void TCashierState::ShopBlocked(bool aBlocked) {
  // Unblock is offered only while the shop is blocked; Block and Deposit are offered only while it
  // is not.
  ResumeEnabled = aBlocked;
  AbortEnabled = !aBlocked;
  DepositEnabled = !aBlocked;
  Blocked = aBlocked;
}

void TCashierState::PushShopInfo(const TAdminShopsInfo& aInfo) {
  // Enabled false means the shop is blocked.
  ShopBlocked(!aInfo.Enabled);
  if (aInfo.Unlimit) {
    // ShopBalance keeps its last value, which the label does not show for bkNoLimit.
    BalanceKind = bkNoLimit;
  } else {
    BalanceKind = bkBalance;
    ShopBalance = aInfo.Balance;
  }
}

void TCashierState::PushShopBalance(double aBalance) {
  // Any negative pushed balance switches the label to No Limit, e.g. a push of -1.
  if (aBalance < 0) {
    BalanceKind = bkNoLimit;
  } else {
    BalanceKind = bkBalance;
    ShopBalance = aBalance;
  }
}

void TCashierState::Disconnected() {
  // The cards' observer is told of the reset, and the balance label stays blank until a shop push
  // sets its kind again.
  Cards.Clear();
  Online = false;
  Server.Reset();
  BalanceKind = bkEmpty;
}

void TCashierState::Reconnected() {
  Online = true;
  Server.Reset();
}

bool TCashierState::EscapeIdle(bool aEscapeDown, std::uint32_t aNow, bool aPressedSinceIdle) {
  // aPressedSinceIdle catches a tap that came and went between two idle calls. Otherwise only a
  // down edge (up before, down now) is a new press, so a held key counts once.
  const bool newPress = aPressedSinceIdle || (aEscapeDown && !FEscapeWasDown);
  FEscapeWasDown = aEscapeDown;
  if (!newPress) return false;
  // A press 500 ms or more after the stored one is stored and answers false. Presses at 1000 and
  // 1300 give true on the second; presses at 1000 and 1600 give false, and 1600 is stored.
  if (TickDiff(aNow, FLastEscPress) >= 500) {
    FLastEscPress = aNow;
    return false;
  }
  return true;
}
