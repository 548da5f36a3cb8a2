#pragma once
// The audit journal: who did what with money, accounts, shops and sessions, from
// which address and when. A change and its journal line are written in one
// transaction; the store refuses to update or delete a line.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SqlDatabase.h"

// One line of the journal.
struct TJournalEntry {
  std::int64_t ID = 0;
  std::int64_t TimeMs = 0;  // UTC, milliseconds since 1970-01-01
  std::string Actor;        // the login that acted (for a refused sign-in: as sent, escaped and cut)
  std::int32_t ActorAccountID = 0;
  std::string Peer;    // the line it came from; empty for the server's own work
  std::string Action;  // see the cjr… names below
  std::int32_t ShopID = 0;
  std::string Account;  // the account acted on: a player, cashier, manager or shop login
  std::optional<TCents> Amount;
  std::optional<TCents> Before;  // the account's money before and after a movement
  std::optional<TCents> After;
  std::int64_t TransactionID = 0;  // the booked transaction of a money line
  std::int64_t Count = 1;          // attempts a refused line stands for
  std::string Detail;
};

// The actions a line records.
inline constexpr const char* cjrDeposit = "deposit";
inline constexpr const char* cjrWithdraw = "withdraw";
inline constexpr const char* cjrBlock = "block";
inline constexpr const char* cjrUnblock = "unblock";
inline constexpr const char* cjrAccountAdd = "account add";
inline constexpr const char* cjrAccountEdit = "account edit";
inline constexpr const char* cjrAccountDelete = "account delete";
inline constexpr const char* cjrShiftClose = "shift close";
inline constexpr const char* cjrSignIn = "sign-in";
inline constexpr const char* cjrSignOut = "sign-out";
inline constexpr const char* cjrRefused = "refused";

// Who is acting: set by the request handlers for the length of one request.
struct TJournalActor {
  std::string Login;
  std::int32_t AccountID = 0;
  std::string Peer;
};

// What `shop-server journal` selects; every part is optional.
struct TJournalFilter {
  std::optional<std::int64_t> SinceMs;
  std::optional<std::int32_t> ShopID;
  std::optional<std::string> Account;  // lines by or about this login
};

class TAuditJournal {
 public:
  using TClock = std::chrono::steady_clock;
  // Refused attempts of one login and address make at most one line per window.
  static constexpr auto cRefusalWindow = std::chrono::seconds(60);
  // Logins and addresses tracked at once; attempts beyond share one overflow line.
  static constexpr std::size_t cMaxRefusalKeys = 4096;
  static constexpr std::size_t cMaxLoginText = 64;

  explicit TAuditJournal(TSqlDatabase& aDb);

  // The table and the triggers that keep it append-only (a store migration step).
  static const char* SchemaSql();
  // The same for a PostgreSQL store.
  static const char* PostgresSchemaSql();

  // Under the store's mutex: the request being handled.
  void SetActor(TJournalActor aActor) { FActor = std::move(aActor); }
  const TJournalActor& Actor() const { return FActor; }

  // Appends aEntry; with aFromActor an empty Actor and Peer are taken from the current
  // actor. A zero time is now. Part of the caller's transaction when one is open.
  // Returns the line's ID.
  std::int64_t Append(TJournalEntry aEntry, bool aFromActor = true);
  // aEntry as Append writes it: actor, peer and time filled in the same way. For a line
  // the store writes by other means (a movement booked by one statement).
  TJournalEntry Stamped(TJournalEntry aEntry, bool aFromActor = true) const;

  // A refused attempt by aLogin (as sent) from aPeer. The first of a window is written at
  // once; the ones after it are counted and written as one line when the window ends
  // (by a later attempt or by FlushRefusals), so a key writes at most one line a window.
  void Refused(const std::string& aLogin, const std::string& aPeer, const std::string& aWhat, TClock::time_point aNow);
  // Writes the counts of windows that ended by aNow (every window with aAll).
  void FlushRefusals(TClock::time_point aNow, bool aAll = false);

  // The journal of a store in order, as filtered, one line at a time.
  static void Read(TSqlDatabase& aDb, const TJournalFilter& aFilter,
                   const std::function<void(const TJournalEntry&)>& aVisit);
  static std::vector<TJournalEntry> Read(TSqlDatabase& aDb, const TJournalFilter& aFilter);

  // The wall clock the lines are stamped with (tests set their own).
  void SetWallClock(std::function<std::int64_t()> aNowMs) { FWallClock = std::move(aNowMs); }
  static std::int64_t NowMs();

 private:
  struct TRefusals {
    TClock::time_point WindowEnd;
    std::int64_t Held = 0;  // attempts counted since the last line
    std::string LastWhat;
    std::string Login, Peer;
  };
  void WriteRefused(const TRefusals& aState, std::int64_t aCount, const std::string& aWhat);

  TSqlDatabase& FDb;
  TJournalActor FActor;
  std::function<std::int64_t()> FWallClock;
  std::map<std::pair<std::string, std::string>, TRefusals> FRefusals;
  TClock::time_point FNextWindowEnd = TClock::time_point::max();
};

// The address of a peer text "ADDRESS:PORT #LINE" (the whole text when it has no port).
std::string PeerAddress(const std::string& aPeer);
