/*
 * Holds each shop's state as pushes carry it, read from the store and reused across pushes.
 * Refresh rereads the shop row and its current shift. When the shift is unchanged it reads only
 * transactions with an id above LastID. It adds the in/out move to cached manager balances, or
 * drops those managers to be read again when the shop is new or the store is shared. Transaction
 * rows are copied only when a manager push first needs them, then encoded incrementally into
 * shared pieces. Every encoded image is reset on refresh and rebuilt lazily.
 */
#include "server/push/ShopStateCache.h"

#include "server/store/Money.h"
#include "server/store/ServerStore.h"
#include "server/store/SqlDatabase.h"
#include "wire/Serializer.h"

namespace {
template <class T>
std::shared_ptr<const TBytes> Encoded(const T& aRecord) {
  return std::make_shared<const TBytes>(TSerializer::ToBytes(aRecord));
}

// Encoded transactions are kept in pieces of about this size: a snapshot copies at most one.
constexpr std::size_t cRowPieceBytes = 64 * 1024;

// Writes the count as a native int32, the same layout Patch rewrites in ManagerShopPush.
void AppendCount(TBytes& aOut, std::size_t aCount) {
  const auto v = static_cast<std::int32_t>(aCount);
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  aOut.insert(aOut.end(), p, p + sizeof v);
}
}  // namespace

TShopStateCache::TShopStateCache(TServerStore& aStore) : FStore(aStore) {}

// An absent or not-yet-known entry is refreshed first; the result is null when the shop is missing
// or deleted.
TShopStateCache::TShop* TShopStateCache::Find(std::int32_t aShopID) {
  auto it = FShops.find(aShopID);
  if (it == FShops.end() || !it->second.Known) {
    if (!Refresh(aShopID)) return nullptr;
    it = FShops.find(aShopID);
  }
  return &it->second;
}

bool TShopStateCache::Refresh(std::int32_t aShopID) {
  TSqlStatement row(FStore.Db(),
                    "SELECT name, unlimited, enabled, credit, balance_in, balance_out FROM shops "
                    "WHERE id = ?1 AND deleted = 0");
  row.BindAll(aShopID);
  if (!row.Step()) {
    // Erasing the entry ensures no stale Known flag or encoded image outlives the shop.
    FShops.erase(aShopID);
    return false;
  }
  TShop& s = FShops[aShopID];
  const bool wasKnown = s.Known;
  // before is used only when the shop was already known.
  const TCents before = s.In - s.Out;
  s.Unlimited = row.Int(1) != 0;
  s.Credit = row.Cents(3);
  s.In = row.Cents(4);
  s.Out = row.Cents(5);
  TAdminShopsInfo& i = s.Info;
  i.ShopID = aShopID;
  i.Name = row.Text(0);
  i.Unlimit = s.Unlimited;
  i.Enabled = row.Int(2) != 0;
  i.BalanceIn = WireFromCents(s.In);
  i.BalanceOut = WireFromCents(s.Out);
  // The cashier copy's Balance is in minus out for an unlimited shop and the credit for a limited
  // one; ManagerShopPush replaces it with in minus out.
  i.Balance = WireFromCents(s.Unlimited ? s.In - s.Out : s.Credit);

  TSqlStatement shift(FStore.Db(),
                      "SELECT id, start_time, end_time, notes FROM shifts WHERE shop_id = ?1 AND current = 1");
  shift.BindAll(aShopID);
  // With no current shift, totals, rows and encodings are all cleared.
  if (!shift.Step()) {
    i.CurrentShift = TAdminShopsShift();
    s.LastID = 0;
    s.Total = s.Cash = TCents{};
    s.Transactions.clear();
    ForgetEncodedRows(s);
  } else if (!wasKnown || shift.Int(0) != i.CurrentShift.ShiftID) {
    i.CurrentShift = TAdminShopsShift();
    i.CurrentShift.ShiftID = shift.Int(0);
    i.CurrentShift.Current = true;
    i.CurrentShift.StartTime = shift.Double(1);
    i.CurrentShift.EndtimeTime = shift.Double(2);
    i.CurrentShift.Notes = shift.Text(3);
    LoadShift(s, i.CurrentShift.ShiftID);
  } else {
    // On the same shift only new rows are read; they are kept as rows only if the full list was
    // already copied, otherwise only the totals advance.
    ReadNewTransactions(s, s.HasTransactions);
  }
  i.CurrentShift.TotalAmount = WireFromCents(s.Total);
  i.CurrentShift.CashAmount = WireFromCents(s.Cash);
  s.Known = true;
  // Every image is dropped after a refresh and rebuilt on its next request.
  s.CashierInfoBytes.reset();
  s.ManagerInfoBytes.reset();
  s.BalanceBytes.reset();
  // Example: in 100.00 and out 40.00 before, in 150.00 and out 40.00 now, gives a move of 50.00
  // that ShopTotalMoved adds to each cached manager in the chain.
  const TCents moved = s.In - s.Out - before;
  if (!wasKnown || (moved != TCents{} && FStore.Shared())) {
    // The managers above were read without this shop in memory: read them again.
    // On a shared store too: a manager read since this shop's last look may
    // already hold what another instance moved, which a delta would add twice.
    for (auto m : Chain(aShopID)) FManagers.erase(m);
  } else if (moved != TCents{}) {
    ShopTotalMoved(s, moved);
  }
  return true;
}

void TShopStateCache::LoadShift(TShop& aShop, std::int32_t aShiftID) {
  // The one read of the whole shift: when the shop is first seen or its shift changed.
  TSqlStatement st(FStore.Db(),
                   "SELECT COALESCE(MAX(id), 0), COALESCE(SUM(deposit - withdraw), 0), COALESCE(SUM(deposit), 0) "
                   "FROM transactions WHERE shift_id = ?1");
  st.BindAll(aShiftID);
  // The aggregate always returns a row, and COALESCE gives zeros for an empty shift.
  st.Step();
  aShop.LastID = st.Int64(0);
  aShop.Total = st.Cents(1);
  aShop.Cash = st.Cents(2);
  aShop.Transactions.clear();
  // Rows are not copied here; CopyTransactions reads them when a manager push needs them.
  aShop.HasTransactions = false;
  ForgetEncodedRows(aShop);
}

void TShopStateCache::ReadNewTransactions(TShop& aShop, bool aKeep) {
  TSqlStatement st(FStore.Db(),
                   "SELECT id, time, manager, string1, player_id, deposit, withdraw FROM transactions "
                   "WHERE shift_id = ?1 AND id > ?2 ORDER BY id");
  // The ids come in ascending order, so LastID ends at the highest id read.
  st.BindAll(aShop.Info.CurrentShift.ShiftID, aShop.LastID);
  while (st.Step()) {
    TBooked t;
    t.ID = st.Int64(0);
    t.Deposit = st.Cents(5);
    t.Withdraw = st.Cents(6);
    aShop.LastID = t.ID;
    aShop.Total += t.Deposit - t.Withdraw;
    aShop.Cash += t.Deposit;
    if (!aKeep) continue;
    t.Time = st.Double(1);
    t.Manager = st.Text(2);
    t.String1 = st.Text(3);
    t.PlayerID = st.Int(4);
    aShop.Transactions.push_back(std::move(t));
  }
}

void TShopStateCache::CopyTransactions(TShop& aShop) {
  // Runs once per shift, until LoadShift clears HasTransactions.
  if (aShop.HasTransactions) return;
  TSqlStatement st(FStore.Db(),
                   "SELECT t.id, t.time, t.manager, t.string1, t.player_id, t.deposit, t.withdraw, p.name "
                   "FROM transactions t LEFT JOIN players p ON p.id = t.player_id "
                   "WHERE t.shift_id = ?1 AND t.id <= ?2 ORDER BY t.id");
  // Reads only up to LastID, so rows newer than the last refresh are left to ReadNewTransactions
  // and none is read twice.
  st.BindAll(aShop.Info.CurrentShift.ShiftID, aShop.LastID);
  aShop.Transactions.clear();
  ForgetEncodedRows(aShop);
  while (st.Step()) {
    TBooked t;
    t.ID = st.Int64(0);
    t.Time = st.Double(1);
    t.Manager = st.Text(2);
    t.String1 = st.Text(3);
    t.PlayerID = st.Int(4);
    t.Deposit = st.Cents(5);
    t.Withdraw = st.Cents(6);
    // Names from the join fill FPlayerNames; emplace leaves a name that is already cached
    // unchanged.
    if (!st.IsNull(7)) FPlayerNames.emplace(t.PlayerID, st.Text(7));
    aShop.Transactions.push_back(std::move(t));
  }
  aShop.HasTransactions = true;
}

const std::string& TShopStateCache::PlayerName(std::int32_t aPlayerID) {
  auto it = FPlayerNames.find(aPlayerID);
  if (it == FPlayerNames.end()) {
    TSqlStatement st(FStore.Db(), "SELECT name FROM players WHERE id = ?1");
    st.BindAll(aPlayerID);
    // A player with no row is cached too, so it is not queried again.
    it = FPlayerNames.emplace(aPlayerID, st.Step() ? st.Text(0) : std::string()).first;
  }
  return it->second;
}

const std::vector<std::int32_t>& TShopStateCache::Chain(std::int32_t aShopID) {
  // The static empty vector gives a reference that stays valid for an unknown shop.
  static const std::vector<std::int32_t> none;
  TShop* found = Find(aShopID);
  if (!found) return none;
  TShop& s = *found;
  if (!s.ChainKnown) {
    // The owner's chain is read from the store once and kept until TreeChanged.
    s.Chain = FStore.ManagerChain(FStore.ShopOwner(aShopID));
    s.ChainKnown = true;
  }
  return s.Chain;
}

void TShopStateCache::ShopTotalMoved(TShop& aShop, TCents aDelta) {
  for (auto m : Chain(aShop.Info.ShopID)) {
    auto it = FManagers.find(m);
    // Managers that are not cached are skipped; they are read with their current balance when next
    // needed.
    if (it == FManagers.end()) continue;
    it->second.Balance += aDelta;
    it->second.Info.Balance = WireFromCents(it->second.Balance);
    it->second.Bytes.reset();
  }
}

std::shared_ptr<const TBytes> TShopStateCache::CashierShopInfo(std::int32_t aShopID) {
  TShop* s = Find(aShopID);
  if (!s) return nullptr;
  if (!s->CashierInfoBytes) s->CashierInfoBytes = Encoded(s->Info);
  return s->CashierInfoBytes;
}

void TShopStateCache::ForgetEncodedRows(TShop& aShop) {
  // Starting again from row zero re-encodes everything; pieces already handed to snapshots stay
  // alive through their shared_ptr.
  aShop.EncodedRows = 0;
  aShop.RowPieces.clear();
  aShop.OpenRows.clear();
}

void TShopStateCache::EncodeNewRows(TShop& aShop) {
  // Only rows past EncodedRows are encoded, so each row is encoded once until the encodings are
  // forgotten.
  for (; aShop.EncodedRows < aShop.Transactions.size(); ++aShop.EncodedRows) {
    const TBooked& b = aShop.Transactions[aShop.EncodedRows];
    TTransaction t;
    t.Time = b.Time;
    t.Manager = b.Manager;
    t.String1 = b.String1;
    t.String2 = PlayerName(b.PlayerID);
    t.Deposit = WireFromCents(b.Deposit);
    t.Withdraw = WireFromCents(b.Withdraw);
    // An element of the list is a nested record: its byte count, then its image.
    const TBytes row = TSerializer::ToBytes(t);
    AppendCount(aShop.OpenRows, row.size());
    aShop.OpenRows.insert(aShop.OpenRows.end(), row.begin(), row.end());
    // A full OpenRows is sealed into a shared piece. Example: with 200-byte rows plus their 4-byte
    // counts, a piece is sealed after 322 rows (65,688 bytes).
    if (aShop.OpenRows.size() >= cRowPieceBytes) {
      aShop.RowPieces.push_back(std::make_shared<const TBytes>(std::move(aShop.OpenRows)));
      // Resets the moved-from vector to a known empty state.
      aShop.OpenRows = TBytes();
    }
  }
}

bool TShopStateCache::ManagerShopPush(std::int32_t aShopID, TManagerShopPush& aOut) {
  TShop* s = Find(aShopID);
  if (!s) return false;
  CopyTransactions(*s);
  EncodeNewRows(*s);
  TAdminShopsInfo info = s->Info;
  // A manager's copy shows in minus out as its balance, whether or not the shop is unlimited.
  info.Balance = WireFromCents(s->In - s->Out);
  aOut.Head = TSerializer::ToBytes(info);
  // The shift is the head's last field, preceded by its 4-byte count. Example: a 300-byte head
  // with a 120-byte shift image puts the count at offset 176.
  aOut.ShiftCountAt = aOut.Head.size() - TSerializer::ToBytes(info.CurrentShift).size() - 4;
  aOut.RowCount = static_cast<std::int32_t>(s->Transactions.size());
  // Copies the list of piece pointers and the open bytes, not the pieces themselves.
  aOut.Rows = s->RowPieces;
  aOut.OpenRows = s->OpenRows;
  return true;
}

std::shared_ptr<const TBytes> TShopStateCache::ManagerShopInfo(std::int32_t aShopID) {
  TShop* s = Find(aShopID);
  if (!s) return nullptr;
  if (!s->ManagerInfoBytes) {
    TManagerShopPush push;
    // Find has just succeeded, so ManagerShopPush finds the same shop.
    ManagerShopPush(aShopID, push);
    s->ManagerInfoBytes = std::make_shared<const TBytes>(push.Build());
  }
  return s->ManagerInfoBytes;
}

std::shared_ptr<const TBytes> TShopStateCache::ShopBalance(std::int32_t aShopID) {
  TShop* s = Find(aShopID);
  if (!s) return nullptr;
  if (!s->BalanceBytes) {
    TBalanceInfo balance;
    balance.ID = aShopID;
    // An unlimited shop's balance is sent as -1.0.
    balance.Balance = s->Unlimited ? -1.0 : WireFromCents(s->Credit);
    s->BalanceBytes = Encoded(balance);
  }
  return s->BalanceBytes;
}

std::shared_ptr<const TBytes> TShopStateCache::ManagerInfo(std::int32_t aManagerID) {
  auto it = FManagers.find(aManagerID);
  // A manager is read once and then kept; ShopTotalMoved updates its Balance until TreeChanged or
  // a refresh drops it.
  if (it == FManagers.end()) {
    TManager m;
    m.Info = FStore.ManagerInfo(aManagerID);
    m.Balance = FStore.ManagerBalance(aManagerID);
    it = FManagers.emplace(aManagerID, std::move(m)).first;
  }
  if (!it->second.Bytes) it->second.Bytes = Encoded(it->second.Info);
  return it->second.Bytes;
}

void TShopStateCache::TreeChanged() {
  // Shop states stay; only the manager figures and each shop's chain are dropped.
  FManagers.clear();
  for (auto& [id, s] : FShops) {
    s.ChainKnown = false;
    s.Chain.clear();
  }
}

std::vector<std::int32_t> TShopStateCache::ShopIDs() const {
  std::vector<std::int32_t> out;
  out.reserve(FShops.size());
  for (const auto& [id, s] : FShops) out.push_back(id);
  return out;
}

void TShopStateCache::PlayerRenamed(std::int32_t aPlayerID) {
  // Nothing needs rebuilding unless the name was cached; otherwise every shop's manager image and
  // encoded rows are forgotten, since any shop's rows may name this player.
  if (FPlayerNames.erase(aPlayerID) == 0) return;
  for (auto& [id, s] : FShops) {
    s.ManagerInfoBytes.reset();
    ForgetEncodedRows(s);
  }
}

std::size_t TShopStateCache::TransactionCount() const {
  std::size_t n = 0;
  // Counts copied rows only; a shop whose rows were never copied counts zero.
  for (const auto& [id, s] : FShops) n += s.Transactions.size();
  return n;
}
