#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/push/ManagerShopPush.h"
#include "server/store/SqlDatabase.h"
#include "wire/Bytes.h"
#include "wire/Records.h"

class TServerStore;

// What the pushes of a shop carry, kept in memory beside the store and brought up
// to date after each change by reading only what changed: the shop's row, the
// current shift's row and the transactions booked since the last look. A money
// movement therefore costs the same whatever the shift's length; only the first
// look at a shop (and, once a manager watches it, the first copy of its shift's
// transactions) reads the shift. The store stays the one truth: nothing here is
// written back, and a restart simply starts empty.
//
// Every method expects the caller to hold the store's mutex. The encoded forms are
// built once per change on first use and shared by every line they go to.
class TShopStateCache {
 public:
  explicit TShopStateCache(TServerStore& aStore);

  // Brings shop aShopID up to date with the store; false when there is no such shop.
  bool Refresh(std::int32_t aShopID);
  // The owner of aShopID and every manager above it, nearest first (after Refresh).
  const std::vector<std::int32_t>& Chain(std::int32_t aShopID);
  // The shop push as a cashier reads it: its available balance, the shift's sums without transactions.
  std::shared_ptr<const TBytes> CashierShopInfo(std::int32_t aShopID);
  // The shop push as a manager reads it: the in / out total as its balance, the whole current shift.
  std::shared_ptr<const TBytes> ManagerShopInfo(std::int32_t aShopID);
  // The same push as a snapshot to finish without the store's mutex (false: no such shop). The
  // shift's transactions are encoded once each and kept: a snapshot encodes only the new ones.
  bool ManagerShopPush(std::int32_t aShopID, TManagerShopPush& aOut);
  // The shop's available balance for a cashier (below 0 when it has no limit).
  std::shared_ptr<const TBytes> ShopBalance(std::int32_t aShopID);
  // A manager's info (its subtree's in / out total), kept in step with refreshed shops.
  std::shared_ptr<const TBytes> ManagerInfo(std::int32_t aManagerID);

  // Managers or shops moved, appeared or went: chains and manager balances are read again.
  void TreeChanged();
  // A player's name changed: the transactions that name it show the new one.
  void PlayerRenamed(std::int32_t aPlayerID);
  // The shops held in memory.
  std::vector<std::int32_t> ShopIDs() const;
  // Shops held in memory and the transactions copied for managers (for the benchmarks).
  std::size_t ShopCount() const { return FShops.size(); }
  std::size_t TransactionCount() const;

 private:
  struct TBooked {
    std::int64_t ID = 0;
    TDateTime Time = 0;
    std::string Manager;
    std::string String1;
    std::int32_t PlayerID = 0;
    TCents Deposit;
    TCents Withdraw;
  };
  struct TShop {
    TAdminShopsInfo Info;  // the wire's copy of the amounts below; CurrentShift without transactions
    bool Known = false;
    bool Unlimited = false;
    TCents Credit, In, Out;
    std::int64_t LastID = 0;       // the newest transaction of the current shift seen
    TCents Total, Cash;            // the current shift's in - out and in
    bool HasTransactions = false;  // Transactions copied (a manager watched the shop)
    std::vector<TBooked> Transactions;
    // The encoded images of Transactions[0, EncodedRows): full pieces shared with the snapshots
    // taken, the rest still growing.
    std::size_t EncodedRows = 0;
    std::vector<std::shared_ptr<const TBytes>> RowPieces;
    TBytes OpenRows;
    bool ChainKnown = false;
    std::vector<std::int32_t> Chain;
    std::shared_ptr<const TBytes> CashierInfoBytes, ManagerInfoBytes, BalanceBytes;
  };
  struct TManager {
    TAdminManagersInfo Info;
    TCents Balance;
    std::shared_ptr<const TBytes> Bytes;
  };

  TShop* Find(std::int32_t aShopID);
  void LoadShift(TShop& aShop, std::int32_t aShiftID);
  void ReadNewTransactions(TShop& aShop, bool aKeep);
  void CopyTransactions(TShop& aShop);
  void ForgetEncodedRows(TShop& aShop);
  void EncodeNewRows(TShop& aShop);
  const std::string& PlayerName(std::int32_t aPlayerID);
  void ShopTotalMoved(TShop& aShop, TCents aDelta);

  TServerStore& FStore;
  std::unordered_map<std::int32_t, TShop> FShops;
  std::unordered_map<std::int32_t, TManager> FManagers;
  std::unordered_map<std::int32_t, std::string> FPlayerNames;
};
