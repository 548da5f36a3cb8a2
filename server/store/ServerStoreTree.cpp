// Where an object sits in the tree of managers and shops.
#include <algorithm>

#include "server/store/ServerStore.h"
#include "server/store/ServerStoreRows.h"
#include "server/store/SqlDatabase.h"

// A manager counts as present only while its row exists with deleted = 0, so a deleted manager
// ends any chain walked through ManagerChain.
bool TServerStore::ManagerExists(std::int32_t aManagerID) {
  return HasRow(*FDb, "SELECT 1 FROM managers WHERE id = ?1 AND deleted = 0", aManagerID);
}

std::int32_t TServerStore::ManagerOwner(std::int32_t aManagerID) {
  return IntOrZero(*FDb, "SELECT owner_id FROM managers WHERE id = ?1 AND deleted = 0", aManagerID);
}

// Walks upward from aManagerID through owner_id, the manager itself first. It stops at an owner of
// 0 or less, which is also what IntOrZero gives for a missing or deleted row, at a manager that no
// longer exists, or after 1000 entries. Example: 9 owned by 5, owned by 1, owned by 0 gives {9, 5,
// 1}.
std::vector<std::int32_t> TServerStore::ManagerChain(std::int32_t aManagerID) {
  std::vector<std::int32_t> out;
  std::int32_t m = aManagerID;
  // The depth bound guards against a cycle in a damaged store.
  while (m > 0 && out.size() < 1000 && ManagerExists(m)) {
    out.push_back(m);
    m = ManagerOwner(m);
  }
  return out;
}

// True when aRoot is aManagerID itself or any owner above it; a missing manager has an empty chain
// and gives false.
bool TServerStore::ManagerInSubtree(std::int32_t aRoot, std::int32_t aManagerID) {
  auto chain = ManagerChain(aManagerID);
  return std::find(chain.begin(), chain.end(), aRoot) != chain.end();
}

std::int32_t TServerStore::ShopOwner(std::int32_t aShopID) {
  return IntOrZero(*FDb, "SELECT owner_id FROM shops WHERE id = ?1 AND deleted = 0", aShopID);
}

std::int32_t TServerStore::PlayerShop(std::int32_t aPlayerID) {
  return IntOrZero(*FDb, "SELECT shop_id FROM players WHERE id = ?1 AND deleted = 0", aPlayerID);
}

std::int32_t TServerStore::CashierShop(std::int32_t aCashierID) {
  return IntOrZero(*FDb, "SELECT shop_id FROM cashiers WHERE id = ?1 AND deleted = 0", aCashierID);
}

// Unlike ShopOwner, these two read the row without the deleted filter; a missing shop reads as 0,
// so false.
bool TServerStore::ShopUnlimited(std::int32_t aShopID) {
  return IntOrZero(*FDb, "SELECT unlimited FROM shops WHERE id = ?1", aShopID) != 0;
}

bool TServerStore::ShopEnabled(std::int32_t aShopID) {
  return IntOrZero(*FDb, "SELECT enabled FROM shops WHERE id = ?1", aShopID) != 0;
}
