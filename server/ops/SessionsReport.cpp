#include "server/ops/SessionsReport.h"

#include <ctime>
#include <map>

#include "server/store/AuditJournal.h"
#include "server/store/SqlDatabase.h"
#include "wire/Exception.h"

namespace {
// How far back in the journal the addresses of sign-ins are looked for.
constexpr std::int64_t cJournalLookBack = 200000;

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
  const auto seconds = static_cast<std::time_t>((aDays - 25569.0) * 86400.0 + 0.5);
  std::tm tm{};
  gmtime_r(&seconds, &tm);  // the digits as stored: the time is local already
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// Account login -> the address of its latest sign-in in the recent journal.
std::map<std::string, std::string> SignInAddresses(TSqlDatabase& aDb) {
  std::map<std::string, std::string> out;
  if (!aDb.HasTable("journal")) return out;
  TSqlStatement st(aDb,
                   "SELECT account, peer FROM journal WHERE id > (SELECT COALESCE(MAX(id), 0) FROM journal) - ?1 "
                   "AND action = 'sign-in' ORDER BY id DESC");
  st.BindAll(cJournalLookBack);
  while (st.Step()) out.emplace(st.Text(0), st.Text(1));  // the newest stays
  return out;
}
}  // namespace

std::size_t ListSessions(TSqlDatabase& aDb, std::ostream& aOut) {
  if (!aDb.HasTable("sessions")) throw Exception("The store " + aDb.Name() + " has no sessions: serve it first");
  const auto from = SignInAddresses(aDb);
  TSqlStatement st(aDb,
                   "SELECT COALESCE(a.login, '(account gone)'), COALESCE(a.kind, -1), s.connection_id, s.instance, "
                   "s.created, s.last_used FROM sessions s LEFT JOIN accounts a ON a.id = s.account_id "
                   "ORDER BY s.connection_id = 0, a.login, s.created");
  aOut << "account\tkind\tstate\tinstance\tline\tfrom\tsince\tlast seen\n";
  std::size_t count = 0;
  while (st.Step()) {
    ++count;
    const std::string login = st.Text(0);
    const bool held = st.Int64(2) != 0;
    const auto address = from.find(login);
    aOut << login << '\t' << KindName(st.Int64(1)) << '\t' << (held ? "signed in" : "restorable") << '\t'
         << (held ? st.Text(3) : std::string("-")) << '\t' << (held ? "#" + std::to_string(st.Int64(2)) : "-") << '\t'
         << (address == from.end() || address->second.empty() ? std::string("-") : address->second) << '\t'
         << TimeText(st.Double(4)) << '\t' << TimeText(st.Double(5)) << '\n';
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
    counts.Step();
    ended.Held = counts.Int64(0);
    ended.Restorable = counts.Int64(1);
  }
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
