#pragma once
#include <cstdint>
#include <optional>

#include "cashier/PlayerCards.h"

struct TAdminPlayersInfo;

// The amount a payout booked, as the server's pushes show it: the rise of the player's Withdraws
// (in the same player session) from the card as it was when the request went out to the player's
// first push after the answer, or to an earlier push that already shows a rise. Never a guess:
// without a card to start from, with another session, or before such a push the amount is unknown.
class TPayoutWatch {
 public:
  // How long the console waits after the answer for the push that tells the amount.
  static constexpr std::uint32_t cPushWaitMs = 2000;

  // The request goes out now for aPlayerID; aCard the player's card then (nullptr: none).
  void Begin(std::int32_t aPlayerID, const TPlayerCard* aCard);
  // A pushed player (any player: others are ignored).
  void Pushed(const TAdminPlayersInfo& aInfo);
  // The server answered that the payout is booked.
  void Answered();
  // Nothing more will tell the amount: no push is awaited any more.
  void GiveUp() { FDone = true; }

  // The amount is known or cannot be known any more.
  bool Settled() const { return FDone; }
  // The booked amount, when known.
  std::optional<double> Amount() const { return FAmount; }

 private:
  std::int32_t FPlayerID = -1;
  bool FKnownStart = false;
  std::int32_t FSession = 0;
  double FWithdraws = 0;
  bool FAnswered = false;
  bool FDone = true;
  std::optional<double> FAmount;
};
