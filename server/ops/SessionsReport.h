#pragma once
#include <cstdint>
#include <ostream>
#include <string>

class TSqlDatabase;

// `shop-server sessions`: who is signed in where. Reads the store beside running servers.
// Prints the signed-in sessions (a line of an instance holds them) and the restorable ones
// (no line holds them; a console may take them back within the session limits), one a
// line, tab-separated: account, kind, state, instance, line, from (the peer address of the
// line that signed the session in or took it last; "-" for sessions from before servers
// noted it), since, last seen (the store's local times).
// Returns the number of sessions.
std::size_t ListSessions(TSqlDatabase& aDb, std::ostream& aOut);

// `shop-server sessions --end ACCOUNT`: ends every session of the account (login aLogin) in
// the store: none restores any more; each server holding one of them closes that line
// within seconds (it sees the session gone), and the console, whose restore is refused,
// shows its sign-in window. Raises Exception for an unknown account.
struct TEndedSessions {
  std::int64_t Held = 0;
  std::int64_t Restorable = 0;
};
TEndedSessions EndAccountSessions(TSqlDatabase& aDb, const std::string& aLogin);
