/*
 * Lists and ends the sessions kept in a store's sessions table, for the operator's command line.
 * ListSessions joins each session to its account and writes one tab-separated row per session,
 * turning kinds and stored day counts into text through the helpers above it. EndAccountSessions
 * counts an account's held and restorable sessions, deletes them and journals the deletion inside
 * one transaction that commits only at the end. A session counts as held while its connection_id
 * is nonzero and as restorable when it is zero.
 */
#include "SessionsReport.h"

#include <ctime>

#include "AuditJournal.h"
#include "Exception.h"
#include "SqlDatabase.h"

namespace {
// Maps the stored account kind to its name; the -1 that ListSessions puts in for a session whose
// account row is gone, and any other unknown value, print as "?".
const char* KindName(std::int64_t aKind) {
  switch (aKind) {
    case 0:
      return "player";
    case 1:
      return "cashier";
    case 2:
      return "manager";
    case 3:
      return "shop";
    default:
      return "?";
  }
}

// A store time (days since 30 December 1899, local time) as YYYY-MM-DD HH:MM:SS.
std::string TimeText(double aDays) {
  // 25569 is 1 January 1970 on this day scale, so the difference times 86400 gives Unix seconds,
  // and the added 0.5 rounds to the nearest second: 25569.5 days gives 43200 seconds, printed as
  // 1970-01-01 12:00:00.
  const auto seconds = static_cast<std::time_t>((aDays - 25569.0) * 86400.0 + 0.5);
  std::tm tm{};
  gmtime_r(&seconds, &tm);  // the digits as stored: the time is local already
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Whether the store's sessions say where their lines come from (a store no server of this
// version has opened yet does not).
bool SessionsHavePeers(TSqlDatabase& aDb) {
  TSqlStatement st(aDb, aDb.IsPostgres()
                            ? "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = current_schema() "
                              "AND table_name = 'sessions' AND column_name = 'peer'"
                            : "SELECT COUNT(*) FROM pragma_table_info('sessions') WHERE name = 'peer'");
  // A count of zero means the sessions table has no peer column.
  return st.Step() && st.Int64(0) > 0;
}
}  // namespace

std::size_t ListSessions(TSqlDatabase& aDb, std::ostream& aOut) {
  if (!aDb.HasTable("sessions")) throw Exception("The store " + aDb.Name() + " has no sessions: serve it first");
  // Without a peer column an empty literal takes its place, so column 6 always exists and prints
  // as "-". Sorting on connection_id = 0 puts held sessions (false) before restorable ones, then
  // orders by login and creation time.
  TSqlStatement st(aDb, std::string("SELECT COALESCE(a.login, '(account gone)'), COALESCE(a.kind, -1), "
                                    "s.connection_id, s.instance, s.created, s.last_used, ") +
                            (SessionsHavePeers(aDb) ? "s.peer" : "''") +
                            " FROM sessions s LEFT JOIN accounts a ON a.id = s.account_id "
                            "ORDER BY s.connection_id = 0, a.login, s.created");
  aOut << "account\tkind\tstate\tinstance\tline\tfrom\tsince\tlast seen\n";
  std::size_t count = 0;
  while (st.Step()) {
    ++count;
    const std::string login = st.Text(0);
    const bool held = st.Int64(2) != 0;
    const std::string peer = st.Text(6);
    aOut << login << '\t' << KindName(st.Int64(1)) << '\t' << (held ? "signed in" : "restorable") << '\t'
         << (held ? st.Text(3) : std::string("-")) << '\t' << (held ? "#" + std::to_string(st.Int64(2)) : "-") << '\t'
         << (peer.empty() ? std::string("-") : peer) << '\t' << TimeText(st.Double(4)) << '\t' << TimeText(st.Double(5))
         << '\n';
  }
  return count;
}

TEndedSessions EndAccountSessions(TSqlDatabase& aDb, const std::string& aLogin) {
  TSqlTransaction tr(aDb);
  TSqlStatement account(aDb, "SELECT id FROM accounts WHERE login = ?1");
  account.BindAll(aLogin);
  if (!account.Step()) throw Exception("No account \"" + aLogin + "\" in the store " + aDb.Name());
  const std::int64_t id = account.Int64(0);
  TEndedSessions ended;
  {
    TSqlStatement counts(aDb,
                         "SELECT COALESCE(SUM(CASE WHEN connection_id <> 0 THEN 1 ELSE 0 END), 0), "
                         "COALESCE(SUM(CASE WHEN connection_id = 0 THEN 1 ELSE 0 END), 0) FROM sessions "
                         "WHERE account_id = ?1");
    counts.BindAll(id);
    // The aggregate gives one row even with no sessions, and COALESCE turns the empty sums into 0,
    // so an account without sessions reports 0 held and 0 restorable.
    counts.Step();
    ended.Held = counts.Int64(0);
    ended.Restorable = counts.Int64(1);
  }
  // Counted first, since after this delete nothing of them is left to count for the journal and
  // the caller.
  aDb.Exec("DELETE FROM sessions WHERE account_id = ?1", id);
  if (aDb.HasTable("journal")) {
    // In the same transaction: the journal says who ended them, as a sign-out.
    TAuditJournal journal(aDb);
    TJournalEntry e;
    e.Actor = "shop-server sessions --end";
    e.Action = cjrSignOut;
    e.Account = aLogin;
    e.Detail = "sessions ended by the operator: " + std::to_string(ended.Held) + " signed in, " +
               std::to_string(ended.Restorable) + " restorable";
    journal.Append(std::move(e), false);
  }
  tr.Commit();
  return ended;
}
