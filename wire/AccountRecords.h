/*
 * Declares the plain records for players, shops, managers, the account tree, cashiers, packages
 * and RTP levels, each field defaulting to zero, false or empty. Amounts are doubles, and the
 * TDateTime fields count days since 30 December 1899 with the time of day as the fraction. Each
 * list type holds its records in a vector. The cashier, package and RTP level lists expose only
 * that vector, while the player and tree lists add Clear and two Add overloads: one takes a whole
 * record, the other each field as its own argument.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"
#include "ShiftRecords.h"

// Players, shops, managers, the account tree, cashiers, packages and RTP levels.

struct TAdminPlayersInfo {
  // One player row: identity and shop, the session's balances and totals, then the Game* columns
  // with their own start, update, win, loss and spin figures.
  std::int32_t AccountID = 0;
  std::int32_t PlayerID = 0;
  std::int32_t ShopID = 0;
  std::int32_t PlayerSessionID = 0;
  std::int32_t LastPlayerSessionID = 0;
  std::string GameSessionID;
  bool Enabled = false;
  std::string ShopName;
  std::string AccountLogin;
  double PlayerMoney = 0;
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  double InitialBalance = 0;
  double FinalBalance = 0;
  double Won = 0;
  double Lost = 0;
  double Deposits = 0;
  double Withdraws = 0;
  std::string GameName;
  TDateTime GameStartTime = 0;
  TDateTime GameUpdateTime = 0;
  double GameWon = 0;
  double GameLost = 0;
  std::int32_t GameSpins = 0;
};

struct TAdminPlayersInfos {
  std::vector<TAdminPlayersInfo> Items;

  void Clear();
  void Add(const TAdminPlayersInfo& aItem);
  // Parameters follow the order and names of the fields, so adding a field to the record means
  // extending this overload in the same place.
  void Add(std::int32_t AccountID, std::int32_t PlayerID, std::int32_t ShopID, std::int32_t PlayerSessionID,
           std::int32_t LastPlayerSessionID, const std::string& GameSessionID, bool Enabled,
           const std::string& ShopName, const std::string& AccountLogin, double PlayerMoney, TDateTime StartTime,
           TDateTime EndTime, double InitialBalance, double FinalBalance, double Won, double Lost, double Deposits,
           double Withdraws, const std::string& GameName, TDateTime GameStartTime, TDateTime GameUpdateTime,
           double GameWon, double GameLost, std::int32_t GameSpins);
};

struct TBalanceInfo {
  // A bare id and balance pair, with nothing recording which kind of account the id belongs to.
  std::int32_t ID = 0;
  double Balance = 0;
};

struct TAdminShopsInfo {
  std::int32_t ShopID = 0;
  std::string Name;
  double Balance = 0;
  double BalanceIn = 0;
  double BalanceOut = 0;
  bool Enabled = false;
  bool Unlimit = false;
  // The shop's current shift, a record declared in ShiftRecords.h.
  TAdminShopsShift CurrentShift;
};

struct TAdminManagersInfo {
  std::int32_t ManagerID = 0;
  std::string Name;
  double Balance = 0;
  std::int32_t ShopsCount = 0;
  bool Enabled = false;
  bool Unlimit = false;
};

struct TAdminManagerTreeInfo {
  // Owner, manager, shop and player columns sit side by side in one row, each group prefixed by
  // its level.
  std::int32_t OwnerID = 0;
  std::string OwnerName;
  double OwnerBalance = 0;
  std::int32_t ManagerID = 0;
  std::string ManagerName;
  double ManagerBalance = 0;
  std::int32_t ManagerOwner = 0;
  std::int32_t ShopID = 0;  // 0 or less: the row carries no shop
  std::string ShopName;
  std::int32_t ShopOwner = 0;
  double ShopBalance = 0;
  double ShopBalanceIn = 0;
  double ShopBalanceOut = 0;
  std::int32_t ShopPackage = 0;
  std::int32_t ShopRTPLevel = 0;
  bool ShopEnabled = false;
  bool ShopUnlimit = false;
  std::int32_t PlayerID = 0;
  std::int32_t PlayerShop = 0;
  std::string PlayerName;
  double PlayerBalance = 0;
};

struct TAdminManagerTree {
  std::vector<TAdminManagerTreeInfo> Items;

  void Clear();
  void Add(const TAdminManagerTreeInfo& aItem);
  void Add(std::int32_t OwnerID, const std::string& OwnerName, double OwnerBalance, std::int32_t ManagerID,
           const std::string& ManagerName, double ManagerBalance, std::int32_t ManagerOwner, std::int32_t ShopID,
           const std::string& ShopName, std::int32_t ShopOwner, double ShopBalance, double ShopBalanceIn,
           double ShopBalanceOut, std::int32_t ShopPackage, std::int32_t ShopRTPLevel, bool ShopEnabled,
           bool ShopUnlimit, std::int32_t PlayerID, std::int32_t PlayerShop, const std::string& PlayerName,
           double PlayerBalance);
};

struct TAdminCashierInfo {
  std::int32_t ID = 0;
  std::int32_t ShopID = 0;
  std::string Name;
};

struct TAdminCashierInfos {
  std::vector<TAdminCashierInfo> Items;
};

struct TAdminPackageInfo {
  std::int32_t ID = 0;
  std::string Name;
  std::string Description;
};

struct TAdminPackageInfos {
  std::vector<TAdminPackageInfo> Items;
};

// Same shape as TAdminPackageInfo: an id, a name and a description.
struct TAdminRTPLavelInfo {
  std::int32_t ID = 0;
  std::string Name;
  std::string Description;
};

struct TAdminRTPLavelInfos {
  std::vector<TAdminRTPLavelInfo> Items;
};
