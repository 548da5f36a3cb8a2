#pragma once
#include <cstdint>

// Kind of account or object; travels as its 32-bit ordinal.
enum TObjectType : std::int32_t {
  otPlayer = 0,
  otCashier = 1,
  otManager = 2,
  otShop = 3,
  otPlayerSession = 4,
  otShopPlayers = 5,
};
