#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"

// Players' game sessions and the spins of one session.

struct TGameSessionInfoData {
  std::string ID;
  std::string PlayerName;
  std::string GameName;
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  std::int32_t Spins = 0;
  bool Online = false;
};

struct TGameSessionInfosData {
  std::vector<TGameSessionInfoData> Items;
};

struct TGameSpinData {
  std::int32_t ID = 0;
  TDateTime Time = 0;
  std::int32_t ActionType = 0;  // 0 spin, 1 double, 2 free spin, 3 free-spin total, 4 bonus win
  double Balance = 0;
  double Bet = 0;
  double Lost = 0;
  double Won = 0;
  double FeatureWon = 0;
  std::string BetText;
};

struct TGameSpinsData {
  std::vector<TGameSpinData> Items;
};
