#pragma once
#include <cstdint>
#include <string>

#include "Records.h"

// A deposit (positive aAmount) or withdrawal request for a player, signed with aToken.
inline TApplyTransactionData Transaction(const std::string& aToken, std::int32_t aPlayer, double aAmount,
                                         std::int32_t aIteration = 0) {
  TApplyTransactionData t;
  t.csConnection.sSecurityToken = aToken;
  t.tdTransaction.ID = aPlayer;
  t.tdTransaction.Amount = aAmount;
  t.tdTransaction.Iteration = aIteration;
  return t;
}
