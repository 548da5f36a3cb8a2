// Read-only reports, shaped as the consoles read them.
#include <functional>
#include <map>

#include "server/store/HistoryQueries.h"
#include "server/store/Money.h"
#include "server/store/ServerStore.h"
#include "server/store/ServerStoreRows.h"
#include "server/store/SqlDatabase.h"

namespace {
// The subtree of manager ?1 (itself included), as a common table expression.
#define SUBTREE_CTE                                                                   \
  "WITH RECURSIVE sub(id) AS (SELECT id FROM managers WHERE id = ?1 AND deleted = 0 " \
  "UNION ALL SELECT m.id FROM managers m JOIN sub ON m.owner_id = sub.id WHERE m.deleted = 0) "

// The column order is fixed because ReadPlayer reads columns 0 to 22 by index. The session join
// takes the current session when session_id is above 0, otherwise the last one. The game join is
// skipped for an empty game session id, and the account join matches kind 0 with the player's id.
#define PLAYER_COLUMNS                                                                                    \
  "SELECT p.id, p.shop_id, p.session_id, p.last_session_id, p.game_session_id, s.name, p.name, p.money, " \
  "ps.start_time, ps.end_time, ps.initial_balance, ps.final_balance, ps.won, ps.lost, ps.deposits, "      \
  "ps.withdraws, g.game_name, g.start_time, g.update_time, g.won, g.lost, g.spins, a.id "                 \
  "FROM players p JOIN shops s ON s.id = p.shop_id "                                                      \
  "LEFT JOIN player_sessions ps ON ps.id = CASE WHEN p.session_id > 0 THEN p.session_id "                 \
  "ELSE p.last_session_id END "                                                                           \
  "LEFT JOIN game_sessions g ON p.game_session_id <> '' AND g.id = p.game_session_id "                    \
  "LEFT JOIN accounts a ON a.kind = 0 AND a.ref_id = p.id "

// Column 5 is the shop name, and column 6, the player name, goes into AccountLogin. Enabled is
// always true.
TAdminPlayersInfo ReadPlayer(TSqlStatement& st) {
  TAdminPlayersInfo r;
  r.PlayerID = st.Int(0);
  r.ShopID = st.Int(1);
  r.PlayerSessionID = st.Int(2);
  r.LastPlayerSessionID = st.Int(3);
  r.GameSessionID = st.Text(4);
  r.Enabled = true;
  r.ShopName = st.Text(5);
  r.AccountLogin = st.Text(6);
  r.PlayerMoney = WireFromCents(st.Cents(7));
  r.StartTime = st.Double(8);
  r.EndTime = st.Double(9);
  r.InitialBalance = WireFromCents(st.Cents(10));
  r.FinalBalance = WireFromCents(st.Cents(11));
  r.Won = WireFromCents(st.Cents(12));
  r.Lost = WireFromCents(st.Cents(13));
  r.Deposits = WireFromCents(st.Cents(14));
  r.Withdraws = WireFromCents(st.Cents(15));
  // Game columns are read only when the player has a game session id; otherwise those fields keep
  // their defaults.
  if (!r.GameSessionID.empty()) {
    r.GameName = st.Text(16);
    r.GameStartTime = st.Double(17);
    r.GameUpdateTime = st.Double(18);
    r.GameWon = WireFromCents(st.Cents(19));
    r.GameLost = WireFromCents(st.Cents(20));
    r.GameSpins = st.Int(21);
  }
  r.AccountID = st.Int(22);
  return r;
}

struct TShopRow {
  std::int32_t ID = 0, Owner = 0, Package = 0, RTPLevel = 0;
  std::string Name;
  bool Unlimited = false, Enabled = true;
  TCents Credit, In, Out;
  // An unlimited shop reports its in / out total instead of its credit. Example: with In 500 and
  // Out 200, an unlimited shop reports 300, while a limited one reports Credit whatever In and Out
  // are.
  TCents Reported() const { return Unlimited ? In - Out : Credit; }
};

// Ends in a space so a WHERE clause can be appended directly. ReadShop reads these columns by
// position.
const char* cShopColumns =
    "SELECT id, owner_id, name, package_id, rtp_level_id, unlimited, enabled, credit, balance_in, balance_out "
    "FROM shops ";

TShopRow ReadShop(TSqlStatement& st) {
  TShopRow s;
  s.ID = st.Int(0);
  s.Owner = st.Int(1);
  s.Name = st.Text(2);
  s.Package = st.Int(3);
  s.RTPLevel = st.Int(4);
  s.Unlimited = st.Int(5) != 0;
  s.Enabled = st.Int(6) != 0;
  s.Credit = st.Cents(7);
  s.In = st.Cents(8);
  s.Out = st.Cents(9);
  return s;
}

}  // namespace

TAdminPlayersInfo TServerStore::PlayerInfo(std::int32_t aPlayerID) {
  // There is no deleted filter, so a soft-deleted player can still be read by id.
  TSqlStatement st(*FDb, PLAYER_COLUMNS "WHERE p.id = ?1");
  st.BindAll(aPlayerID);
  if (!st.Step()) throw ERefused("Unknown player " + std::to_string(aPlayerID));
  return ReadPlayer(st);
}

TAdminPlayersInfos TServerStore::PlayersOfShop(std::int32_t aShopID) {
  TAdminPlayersInfos out;
  TSqlStatement st(*FDb, PLAYER_COLUMNS "WHERE p.deleted = 0 AND p.shop_id = ?1 ORDER BY p.id");
  st.BindAll(aShopID);
  while (st.Step()) out.Items.push_back(ReadPlayer(st));
  return out;
}

TAdminPlayersInfos TServerStore::PlayersOfSubtree(std::int32_t aManagerID) {
  TAdminPlayersInfos out;
  // Returns the live players of every live shop owned by a manager in the subtree, grouped by
  // shop.
  TSqlStatement st(*FDb, SUBTREE_CTE PLAYER_COLUMNS
                   "WHERE p.deleted = 0 AND s.deleted = 0 AND s.owner_id IN (SELECT id FROM sub) "
                   "ORDER BY p.shop_id, p.id");
  st.BindAll(aManagerID);
  while (st.Step()) out.Items.push_back(ReadPlayer(st));
  return out;
}

TAdminShopsInfo TServerStore::ShopInfo(std::int32_t aShopID) {
  TSqlStatement st(*FDb, (std::string(cShopColumns) + "WHERE id = ?1").c_str());
  st.BindAll(aShopID);
  if (!st.Step()) throw ERefused("Unknown shop " + std::to_string(aShopID));
  TShopRow s = ReadShop(st);
  TAdminShopsInfo r;
  r.ShopID = s.ID;
  r.Name = s.Name;
  // Balance follows Reported, so it is the credit for a limited shop. BalanceIn and BalanceOut are
  // always the raw totals.
  r.Balance = WireFromCents(s.Reported());
  r.BalanceIn = WireFromCents(s.In);
  r.BalanceOut = WireFromCents(s.Out);
  r.Enabled = s.Enabled;
  r.Unlimit = s.Unlimited;
  r.CurrentShift = CurrentShift(aShopID);
  return r;
}

double TServerStore::ShopCashierBalance(std::int32_t aShopID) {
  TSqlStatement st(*FDb, "SELECT unlimited, credit FROM shops WHERE id = ?1");
  st.BindAll(aShopID);
  // Returns 0 for an unknown shop, -1 for an unlimited one, and otherwise the credit.
  if (!st.Step()) return 0;
  return st.Int(0) != 0 ? -1.0 : WireFromCents(st.Cents(1));
}

TAdminManagersInfo TServerStore::ManagerInfo(std::int32_t aManagerID) {
  TAdminManagersInfo r;
  r.ManagerID = aManagerID;
  {
    // The name lookup ignores the deleted flag. For a deleted manager the subtree query finds no
    // root, so Balance and ShopsCount come out 0.
    TSqlStatement st(*FDb, "SELECT name FROM managers WHERE id = ?1");
    st.BindAll(aManagerID);
    if (!st.Step()) throw ERefused("Unknown manager " + std::to_string(aManagerID));
    r.Name = st.Text(0);
  }
  r.Balance = WireFromCents(ManagerBalance(aManagerID, &r.ShopsCount));
  r.Enabled = true;
  r.Unlimit = false;
  return r;
}

TCents TServerStore::ManagerBalance(std::int32_t aManagerID, std::int32_t* aShopsCount) {
  // A manager's balance: the in / out total of every shop below it.
  TSqlStatement st(*FDb, SUBTREE_CTE
                   "SELECT COALESCE(SUM(balance_in - balance_out), 0), COUNT(*) FROM shops "
                   "WHERE deleted = 0 AND owner_id IN (SELECT id FROM sub)");
  st.BindAll(aManagerID);
  // The aggregate always yields one row. COALESCE turns an empty subtree into 0, and COUNT gives
  // the number of shops.
  st.Step();
  if (aShopsCount) *aShopsCount = st.Int(1);
  return st.Cents(0);
}

TAdminManagerTree TServerStore::ManagerTree(std::int32_t aManagerID) {
  struct TMgr {
    std::int32_t Owner = 0;
    std::string Name;
    std::vector<std::int32_t> Children;
    std::vector<TShopRow> Shops;
    TCents Balance;
  };
  // All live managers are loaded at once, keyed by id, so they iterate in ascending id order.
  std::map<std::int32_t, TMgr> mgrs;
  {
    TSqlStatement st(*FDb, "SELECT id, owner_id, name FROM managers WHERE deleted = 0 ORDER BY id");
    while (st.Step()) {
      auto& m = mgrs[st.Int(0)];
      m.Owner = st.Int(1);
      m.Name = st.Text(2);
    }
  }
  // A child is linked only when its owner is loaded and is not the manager itself, so a self-owned
  // manager does not become its own child.
  for (auto& [id, m] : mgrs)
    if (mgrs.count(m.Owner) && m.Owner != id) mgrs[m.Owner].Children.push_back(id);
  {
    TSqlStatement st(*FDb, (std::string(cShopColumns) + "WHERE deleted = 0 ORDER BY id").c_str());
    while (st.Step()) {
      TShopRow s = ReadShop(st);
      auto it = mgrs.find(s.Owner);
      // Shops whose owner is not a live manager are left out of the tree.
      if (it != mgrs.end()) it->second.Shops.push_back(s);
    }
  }
  TAdminManagerTree out;
  // An unknown or deleted root yields an empty tree.
  if (!mgrs.count(aManagerID)) return out;
  // Balances bottom-up over the subtree.
  std::function<TCents(std::int32_t, int)> balance = [&](std::int32_t id, int depth) -> TCents {
    auto& m = mgrs[id];
    TCents b;
    for (auto& s : m.Shops) b += s.In - s.Out;
    // Recursion stops at depth 1000, so managers deeper than that add nothing. Example: A owns a
    // shop with In 100 and Out 40, and its child B owns a shop with In 50 and Out 0. B gets 50,
    // and A gets 60 + 50 = 110.
    if (depth < 1000)
      for (auto c : m.Children) b += balance(c, depth + 1);
    m.Balance = b;
    return b;
  };
  balance(aManagerID, 0);
  // Depth first, parents before children: every manager's rows follow a row of
  // its owner and stay together, which is the order the console builds from.
  std::function<void(std::int32_t, int)> walk = [&](std::int32_t id, int depth) {
    const auto& m = mgrs[id];
    TAdminManagerTreeInfo base;
    base.OwnerID = m.Owner;
    auto ow = mgrs.find(m.Owner);
    // The root row gets no owner name or balance. Its owner lies outside the subtree, whose
    // balance was never computed.
    if (ow != mgrs.end() && id != aManagerID) {
      base.OwnerName = ow->second.Name;
      base.OwnerBalance = WireFromCents(ow->second.Balance);
    }
    base.ManagerID = id;
    base.ManagerName = m.Name;
    base.ManagerBalance = WireFromCents(m.Balance);
    base.ManagerOwner = m.Owner;
    // A manager without shops still gets one row holding only the manager fields. Otherwise each
    // shop gets its own row that repeats them.
    if (m.Shops.empty()) {
      out.Items.push_back(base);
    } else {
      for (const auto& s : m.Shops) {
        TAdminManagerTreeInfo row = base;
        row.ShopID = s.ID;
        row.ShopName = s.Name;
        row.ShopOwner = s.Owner;
        row.ShopBalance = WireFromCents(s.In - s.Out);  // the manager's view: the in / out total
        row.ShopBalanceIn = WireFromCents(s.In);
        row.ShopBalanceOut = WireFromCents(s.Out);
        row.ShopPackage = s.Package;
        row.ShopRTPLevel = s.RTPLevel;
        row.ShopEnabled = s.Enabled;
        row.ShopUnlimit = s.Unlimited;
        out.Items.push_back(row);
      }
    }
    // Children come in ascending id order because they were appended while iterating the map.
    if (depth < 1000)
      for (auto c : m.Children) walk(c, depth + 1);
  };
  walk(aManagerID, 0);
  return out;
}

namespace {
// Reads id, shop_id and name in that order, so every caller's SELECT must keep that order.
TAdminCashierInfos ReadCashiers(TSqlStatement& st) {
  TAdminCashierInfos out;
  while (st.Step()) {
    TAdminCashierInfo c;
    c.ID = st.Int(0);
    c.ShopID = st.Int(1);
    c.Name = st.Text(2);
    out.Items.push_back(c);
  }
  return out;
}
}  // namespace

TAdminCashierInfos TServerStore::CashiersOfShop(std::int32_t aShopID) {
  TSqlStatement st(*FDb, "SELECT id, shop_id, name FROM cashiers WHERE deleted = 0 AND shop_id = ?1 ORDER BY id");
  st.BindAll(aShopID);
  return ReadCashiers(st);
}

TAdminCashierInfos TServerStore::CashiersOfSubtree(std::int32_t aManagerID) {
  TSqlStatement st(
      *FDb, SUBTREE_CTE
      "SELECT c.id, c.shop_id, c.name FROM cashiers c JOIN shops s ON s.id = c.shop_id "
      "WHERE c.deleted = 0 AND s.deleted = 0 AND s.owner_id IN (SELECT id FROM sub) ORDER BY c.shop_id, c.id");
  st.BindAll(aManagerID);
  return ReadCashiers(st);
}

namespace {
// Packages and RTP levels: lists of (id, name, description).
template <class TInfos>
TInfos ReadNamedItems(TSqlDatabase& aDb, const char* aSql) {
  TInfos out;
  TSqlStatement st(aDb, aSql);
  while (st.Step()) {
    // The element type is taken from TInfos::Items, so one reader fills both packages and RTP
    // levels.
    typename decltype(out.Items)::value_type p;
    p.ID = st.Int(0);
    p.Name = st.Text(1);
    p.Description = st.Text(2);
    out.Items.push_back(p);
  }
  return out;
}
}  // namespace

TAdminPackageInfos TServerStore::Packages() {
  return ReadNamedItems<TAdminPackageInfos>(*FDb, "SELECT id, name, description FROM packages ORDER BY id");
}

TAdminRTPLavelInfos TServerStore::RTPLevels() {
  return ReadNamedItems<TAdminRTPLavelInfos>(*FDb, "SELECT id, name, description FROM rtp_levels ORDER BY id");
}

// These readers pass straight through to the history helpers and add no checks of their own.
TAdminShopsShift TServerStore::CurrentShift(std::int32_t aShopID) { return ReadCurrentShift(*FDb, aShopID); }

TAdminShopsShifts TServerStore::Shifts(std::int32_t aShopID, TDateTime aFrom, TDateTime aTo) {
  return ReadShifts(*FDb, aShopID, aFrom, aTo);
}

TGameSessionInfosData TServerStore::GameSessions(std::int32_t aShopID, TDateTime aFrom, TDateTime aTo) {
  return ReadGameSessions(*FDb, aShopID, aFrom, aTo);
}

std::int32_t TServerStore::GameSessionShop(const std::string& aGameSessionID) {
  return IntOrZero(*FDb, "SELECT shop_id FROM game_sessions WHERE id = ?1", aGameSessionID);
}

TGameSpinsData TServerStore::GameSpins(const std::string& aGameSessionID) {
  return ReadGameSpins(*FDb, aGameSessionID);
}
