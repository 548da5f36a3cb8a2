#pragma once
#include <cstdint>
#include <string>

#include "Bytes.h"
#include "ObjectType.h"
#include "SessionRecords.h"

// Requests: each starts with the session token as a nested TConnectionSecurity.

struct TTransactionData {
  std::int32_t ID = 0;         // the player
  double Amount = 0;           // -1 for a withdrawal
  std::int32_t Iteration = 0;  // the player's GameSpins with a withdrawal, 0 with a deposit
};

struct TApplyTransactionData {
  TConnectionSecurity csConnection;
  TTransactionData tdTransaction;
};

// Also the request of cmdGetShifts.
struct TGetGameSessions {
  TConnectionSecurity fConnection;
  std::int32_t ShopID = 0;
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
};

struct TGetGameSpins {
  TConnectionSecurity fConnection;
  std::string GameSessionID;
};

struct TSettingsFile {
  TConnectionSecurity fConnection;
  std::int32_t ID = 0;
  TObjectType ObjectType = otPlayer;
};

struct TUpdateManager {
  TConnectionSecurity fConnection;
  std::int32_t ManagerID = 0;  // -1 creates
  std::int32_t ManagerOwnerID = 0;
  std::string ManagerName;
  std::string ManagerPassword;
};

struct TUpdateShop {
  TConnectionSecurity fConnection;
  std::int32_t ShopID = 0;  // -1 creates
  std::int32_t ManagerOwnerID = 0;
  std::string ShopName;
  std::string ShopPassword;
  std::int32_t PackageID = 0;
  std::int32_t RTPLevelID = 0;
  bool Unlimit = false;
};

struct TUpdatePlayer {
  TConnectionSecurity fConnection;
  std::int32_t PlayerID = 0;  // -1 creates
  std::int32_t ShopID = 0;
  std::string PlayerName;
};

struct TDeleteManager {
  TConnectionSecurity fConnection;
  std::int32_t ManagerID = 0;
};

struct TDeleteShop {
  TConnectionSecurity fConnection;
  std::int32_t ShopID = 0;
};

struct TDeletePlayer {
  TConnectionSecurity fConnection;
  std::int32_t PlayerID = 0;
};

// Block false asks to block the cashier's shop, true to unblock it.
struct TBlockShop {
  TConnectionSecurity fConnection;
  bool Block = false;
};

struct TCurShiftReq {
  TConnectionSecurity fConnection;
  std::int32_t ShopID = 0;
};

struct TShiftClose {
  TConnectionSecurity fConnection;
  std::int32_t ShopID = 0;
  std::string Notes;
};
