#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a committed change touched, as far as the consoles' pushes care: the facts
// one server instance tells the others on a shared store, so that each pushes the
// change to its own consoles.
enum class TChangeKind : std::uint8_t {
  Tree,        // managers or shops added, moved or gone; ID: the manager changed, 0 when none is left to name
  PlayerName,  // a player renamed (its transactions show the new name)
  Shop,        // a shop's state, balance or current shift
  Player,      // a player's balance or state
};

struct TStoreChange {
  TChangeKind Kind = TChangeKind::Shop;
  std::int32_t ID = 0;
  // Kinds in the order they are applied: the tree before what hangs from it.
  friend bool operator<(const TStoreChange& a, const TStoreChange& b) {
    return a.Kind != b.Kind ? a.Kind < b.Kind : a.ID < b.ID;
  }
  friend bool operator==(const TStoreChange& a, const TStoreChange& b) { return a.Kind == b.Kind && a.ID == b.ID; }
};

// A change as another instance published it.
struct TPublishedChange {
  std::string Instance;  // who made it
  TStoreChange Change;
  // When it told it (milliseconds since the Unix epoch on its clock), in the
  // transaction that made the change, just before the commit; none from servers
  // that did not say.
  std::optional<std::int64_t> SentMs;
};

// The channel instances publish on, and the longest notice any of them sends.
constexpr const char* cChangeChannel = "shop_server_changes";
constexpr std::size_t cMaxChangeNotice = 128;

// The notice's text: "<instance> <kind> <id> <sent ms>", e.g. "hall-1:17233 shop 12 1765660000123".
std::string ChangeNotice(const std::string& aInstance, const TStoreChange& aChange, std::int64_t aSentMs);
// The time a notice carries: milliseconds since the epoch, now.
std::int64_t ChangeNoticeNowMs();
// The notice read back; none when it is not one (a wrong shape, kind or number, or too long).
// The time is optional: "<instance> <kind> <id>" is read as well.
std::optional<TPublishedChange> ParseChangeNotice(std::string_view aNotice);
