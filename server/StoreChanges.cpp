/*
 * Turns a committed store change into the one-line notice instances exchange, and reads such a
 * line back. Both directions use one table of kind words, so a kind is spelled the same when
 * written and when read. ChangeNotice always writes four space-separated fields, while
 * ParseChangeNotice also accepts three and then leaves the time unset.
 */
#include "StoreChanges.h"

#include <charconv>
#include <chrono>

namespace {
struct TKindName {
  TChangeKind Kind;
  std::string_view Name;
};
// A kind missing from this table would be written as an empty word, and ParseChangeNotice would
// then reject that notice.
constexpr TKindName cKindNames[] = {{TChangeKind::Tree, "tree"},
                                    {TChangeKind::PlayerName, "player-name"},
                                    {TChangeKind::Shop, "shop"},
                                    {TChangeKind::Player, "player"}};
}  // namespace

std::string ChangeNotice(const std::string& aInstance, const TStoreChange& aChange, std::int64_t aSentMs) {
  std::string_view kind;
  for (const auto& k : cKindNames)
    if (k.Kind == aChange.Kind) kind = k.Name;
  return aInstance + " " + std::string(kind) + " " + std::to_string(aChange.ID) + " " + std::to_string(aSentMs);
}

std::int64_t ChangeNoticeNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<TPublishedChange> ParseChangeNotice(std::string_view aNotice) {
  if (aNotice.size() > cMaxChangeNotice) return std::nullopt;
  const auto first = aNotice.find(' ');
  const auto second = first == std::string_view::npos ? first : aNotice.find(' ', first + 1);
  // A leading space (empty instance) is rejected, as is text with fewer than two spaces: "hall-1
  // shop" has no id field.
  if (first == 0 || second == std::string_view::npos) return std::nullopt;
  TPublishedChange out;
  out.Instance = std::string(aNotice.substr(0, first));
  const std::string_view kind = aNotice.substr(first + 1, second - first - 1);
  const auto third = aNotice.find(' ', second + 1);
  // Without a third space the id runs to the end, so "hall-1:17233 shop 12" gives id "12" and no
  // time.
  const std::string_view id = aNotice.substr(second + 1, third == std::string_view::npos ? third : third - second - 1);
  bool known = false;
  for (const auto& k : cKindNames)
    if (k.Name == kind) {
      out.Change.Kind = k.Kind;
      known = true;
    }
  if (!known || id.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), out.Change.ID);
  // from_chars must use up the whole field: "12x" stops early and is rejected, and so is a value
  // beyond int32 or a negative id.
  if (error != std::errc() || end != id.data() + id.size() || out.Change.ID < 0) return std::nullopt;
  if (third != std::string_view::npos) {
    const std::string_view sent = aNotice.substr(third + 1);
    std::int64_t ms = 0;
    const auto [sentEnd, sentError] = std::from_chars(sent.data(), sent.data() + sent.size(), ms);
    // A trailing space leaves an empty time field, which is rejected rather than read as no time.
    if (sent.empty() || sentError != std::errc() || sentEnd != sent.data() + sent.size() || ms < 0) return std::nullopt;
    out.SentMs = ms;
  }
  return out;
}
