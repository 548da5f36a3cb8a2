/*
 * Test helper that builds player records in one call, with the shop always "Shop 1" and an empty
 * login replaced by a generated one.
 */
#pragma once
#include <string>

#include "Records.h"

// A player as the server sends it; online when aSession is greater than 0.
inline TAdminPlayersInfo MakePlayer(int aPlayerID, int aSession, const std::string& aLogin = "", double aMoney = 0,
                                    const std::string& aGameSession = "", const std::string& aGame = "",
                                    int aSpins = 0) {
  TAdminPlayersInfo info;
  info.PlayerID = aPlayerID;
  info.PlayerSessionID = aSession;
  // For example, MakePlayer(7, 1) gets the login "player7".
  info.AccountLogin = aLogin.empty() ? "player" + std::to_string(aPlayerID) : aLogin;
  info.ShopName = "Shop 1";
  info.PlayerMoney = aMoney;
  info.GameSessionID = aGameSession;
  info.GameName = aGame;
  info.GameSpins = aSpins;
  return info;
}
