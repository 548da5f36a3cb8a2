// Clear and append for the two lists the consoles build themselves.
#include "AccountRecords.h"

// clear() keeps the vector's capacity, so refilling the list reuses the storage it already holds.
void TAdminPlayersInfos::Clear() { Items.clear(); }

// Stores a copy of aItem. Duplicates are kept, and no ID is checked.
void TAdminPlayersInfos::Add(const TAdminPlayersInfo& aItem) { Items.push_back(aItem); }

// Takes every field of TAdminPlayersInfo as its own argument, in the same order as the record's
// wire description.
void TAdminPlayersInfos::Add(std::int32_t AccountID, std::int32_t PlayerID, std::int32_t ShopID,
                             std::int32_t PlayerSessionID, std::int32_t LastPlayerSessionID,
                             const std::string& GameSessionID, bool Enabled, const std::string& ShopName,
                             const std::string& AccountLogin, double PlayerMoney, TDateTime StartTime,
                             TDateTime EndTime, double InitialBalance, double FinalBalance, double Won, double Lost,
                             double Deposits, double Withdraws, const std::string& GameName, TDateTime GameStartTime,
                             TDateTime GameUpdateTime, double GameWon, double GameLost, std::int32_t GameSpins) {
  // Aggregate initialisation fills members in declaration order. If the struct's members were
  // reordered, neighbours of the same type, such as Won and Lost, would still compile but swap
  // silently.
  Items.push_back(TAdminPlayersInfo{
      AccountID,    PlayerID,    ShopID,    PlayerSessionID, LastPlayerSessionID, GameSessionID, Enabled,  ShopName,
      AccountLogin, PlayerMoney, StartTime, EndTime,         InitialBalance,      FinalBalance,  Won,      Lost,
      Deposits,     Withdraws,   GameName,  GameStartTime,   GameUpdateTime,      GameWon,       GameLost, GameSpins});
}

// Empties the rows and keeps the capacity, like TAdminPlayersInfos::Clear.
void TAdminManagerTree::Clear() { Items.clear(); }

// Appends a copy; duplicate rows are allowed.
void TAdminManagerTree::Add(const TAdminManagerTreeInfo& aItem) { Items.push_back(aItem); }

void TAdminManagerTree::Add(std::int32_t OwnerID, const std::string& OwnerName, double OwnerBalance,
                            std::int32_t ManagerID, const std::string& ManagerName, double ManagerBalance,
                            std::int32_t ManagerOwner, std::int32_t ShopID, const std::string& ShopName,
                            std::int32_t ShopOwner, double ShopBalance, double ShopBalanceIn, double ShopBalanceOut,
                            std::int32_t ShopPackage, std::int32_t ShopRTPLevel, bool ShopEnabled, bool ShopUnlimit,
                            std::int32_t PlayerID, std::int32_t PlayerShop, const std::string& PlayerName,
                            double PlayerBalance) {
  // The brace list depends on member order, as above. The adjacent int32 IDs and the three shop
  // balances would swap silently if that order changed.
  Items.push_back(TAdminManagerTreeInfo{
      OwnerID,      OwnerName,   OwnerBalance, ManagerID,   ManagerName,   ManagerBalance, ManagerOwner,
      ShopID,       ShopName,    ShopOwner,    ShopBalance, ShopBalanceIn, ShopBalanceOut, ShopPackage,
      ShopRTPLevel, ShopEnabled, ShopUnlimit,  PlayerID,    PlayerShop,    PlayerName,     PlayerBalance});
}
