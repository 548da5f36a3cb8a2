/*
 * Carries out the operator's command-line commands on a store. RunOperatorCommand parses the
 * arguments against each command's option table and checks their values, reading any password
 * before the store is opened. It then opens the store through OpenOperatorStore and makes the
 * change and the operator_change mark in one transaction under the store's mutex. Its output is
 * printed only once the commit is durable. The helpers resolve logins, names and shop IDs to row
 * IDs and raise ERefused when none match or several do.
 */
#include "server/app/OperatorCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "server/common/ServerOptions.h"
#include "server/store/AuditJournal.h"
#include "server/store/Money.h"
#include "server/store/ServerStore.h"
#include "server/store/ServerStoreRows.h"
#include "server/store/SqlDatabase.h"

const char* OperatorUsageText() {
  return "Operator commands (beside a running server or without one; never on the command line: passwords):\n"
         "  shop-server accounts      --db STORE\n"
         "  shop-server add-manager   --db STORE --login NAME [--owner LOGIN] [--password-file FILE|-]\n"
         "  shop-server add-package   --db STORE --name NAME [--description TEXT]\n"
         "  shop-server add-rtp-level --db STORE --name NAME [--description TEXT]\n"
         "  shop-server add-shop      --db STORE --name NAME --owner LOGIN --package NAME --rtp-level NAME\n"
         "                            [--unlimited | --credit AMOUNT]\n"
         "  shop-server add-cashier   --db STORE --shop ID|NAME --login NAME [--password-file FILE|-]\n"
         "  shop-server password      --db STORE --login NAME [--password-file FILE|-]\n"
         "\n"
         "accounts      lists every login: kind, what it is, whether it has a password, the\n"
         "              installations that offer it.\n"
         "add-manager   a manager (its login is its name): at the top of the tree, or below the\n"
         "              manager --owner names.\n"
         "add-shop      a shop below manager --owner: with a credit limit (--credit, default 0) or\n"
         "              --unlimited. Prints the shop's ID.\n"
         "add-cashier   a cashier login of the shop (an ID, or a name only one shop has).\n"
         "password      sets or resets the password of any login; its consoles sign in again.\n"
         "A password is read from the terminal with echo off (asked twice), or from the first\n"
         "line of --password-file FILE (\"-\": standard input).\n";
}

namespace {
using TArgs = std::map<std::string, std::vector<std::string>>;

// The command names IsOperatorCommand accepts. Each needs an entry in ValueOptions, or ParseArgs
// throws std::out_of_range from at().
const std::set<std::string>& Commands() {
  static const std::set<std::string> c = {"accounts", "add-manager", "add-package", "add-rtp-level",
                                          "add-shop", "add-cashier", "password"};
  return c;
}

// Options with a value, per command; flags are listed in cFlags.
const std::map<std::string, std::set<std::string>>& ValueOptions() {
  static const std::map<std::string, std::set<std::string>> o = {
      {"accounts", {"--db"}},
      {"add-manager", {"--db", "--login", "--owner", "--password-file"}},
      {"add-package", {"--db", "--name", "--description"}},
      {"add-rtp-level", {"--db", "--name", "--description"}},
      {"add-shop", {"--db", "--name", "--owner", "--package", "--rtp-level", "--credit"}},
      {"add-cashier", {"--db", "--shop", "--login", "--password-file"}},
      {"password", {"--db", "--login", "--password-file"}},
  };
  return o;
}

// Maps each option to its values, starting after the command word, which must come first. A value
// option may appear only once, so its vector holds one entry, which Need and Optional read with
// front(). For example, add-shop --db s.db --unlimited gives {--db: [s.db], --unlimited: [1]}.
TArgs ParseArgs(const std::vector<std::string>& aArgs) {
  const std::string& command = aArgs.at(0);
  const auto& values = ValueOptions().at(command);
  TArgs r;
  for (std::size_t i = 1; i < aArgs.size(); ++i) {
    const std::string& opt = aArgs[i];
    // --unlimited is the only flag and takes no value. A repeat just adds another entry, and only
    // its presence is ever checked.
    if (opt == "--unlimited" && command == "add-shop") {
      r[opt].push_back("1");
      continue;
    }
    if (!values.count(opt)) throw EUsage("unknown option \"" + opt + "\" for " + command);
    // The next word is taken as the value whatever it is: with --login --owner, the login is
    // "--owner".
    if (i + 1 >= aArgs.size()) throw EUsage(opt + " needs a value");
    if (r.count(opt)) throw EUsage(opt + " is given twice");
    r[opt].push_back(aArgs[++i]);
  }
  if (!r.count("--db")) throw EUsage(command + " needs --db FILE|URL");
  return r;
}

// An option given with an empty value counts as missing. The message names the kind of value
// expected: ID|NAME for --shop, NAME otherwise.
std::string Need(const TArgs& aArgs, const std::string& aCommand, const std::string& aOption) {
  auto it = aArgs.find(aOption);
  if (it == aArgs.end() || it->second.front().empty())
    throw EUsage(aCommand + " needs " + aOption + (aOption == "--shop" ? " ID|NAME" : " NAME"));
  return it->second.front();
}

// Unlike Need, an empty value is returned as given, so --description "" yields an empty string,
// not none.
std::optional<std::string> Optional(const TArgs& aArgs, const std::string& aOption) {
  auto it = aArgs.find(aOption);
  if (it == aArgs.end()) return std::nullopt;
  return it->second.front();
}

// The first line of aStream without its line end.
std::string FirstLine(std::istream& aStream) {
  std::string line;
  std::getline(aStream, line);
  // Drops a trailing carriage return, so a file with CRLF line ends gives the same password as one
  // with LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// One line from the terminal with echo off; none when there is no terminal.
std::optional<std::string> AskTerminal(const std::string& aPrompt) {
  // Opens /dev/tty instead of standard input, so the password is asked on the terminal even when
  // standard input or output is redirected. Without a controlling terminal the open fails and none
  // is returned.
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  termios old{};
  if (tcgetattr(tty, &old) != 0) {
    close(tty);
    return std::nullopt;
  }
  termios quiet = old;
  // With echo off the typed characters stay hidden, while ECHONL still echoes the final newline so
  // later output starts on a fresh line.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  (void)!write(tty, aPrompt.data(), aPrompt.size());
  // TCSAFLUSH discards input typed before the prompt, so earlier keystrokes never become part of
  // the password.
  tcsetattr(tty, TCSAFLUSH, &quiet);
  std::string line;
  char c;
  for (;;) {
    ssize_t n = read(tty, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  tcsetattr(tty, TCSAFLUSH, &old);
  close(tty);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// IntOrZero gives 0 when no manager account has the login. A login whose manager row no longer
// exists is refused the same way.
std::int32_t ManagerByLogin(TServerStore& aStore, const std::string& aLogin) {
  std::int32_t id = IntOrZero(aStore.Db(), "SELECT ref_id FROM accounts WHERE login = ?1 AND kind = ?2", aLogin,
                              static_cast<int>(akManager));
  if (!id || !aStore.ManagerExists(id)) throw ERefused("No manager with the login \"" + aLogin + "\"");
  return id;
}

// A package or RTP level by its name: exactly one must have it.
std::int32_t ByName(TServerStore& aStore, const char* aTable, const char* aWhat, const std::string& aName) {
  // aTable is spliced into the SQL text, since a table name cannot be bound, so callers pass
  // literals. The name itself is bound as ?1. Stepping a second row detects duplicates: two
  // packages with the same name are refused instead of the lower ID being taken.
  const std::string sql = std::string("SELECT id FROM ") + aTable + " WHERE name = ?1 ORDER BY id";
  TSqlStatement st(aStore.Db(), sql);
  st.BindAll(aName);
  if (!st.Step()) throw ERefused(std::string("No ") + aWhat + " named \"" + aName + "\"");
  std::int32_t id = st.Int(0);
  if (st.Step()) throw ERefused(std::string("Several ") + aWhat + "s are named \"" + aName + "\"");
  return id;
}

// A whole positive decimal is taken as an ID: "12" is shop 12, which must have an owner. "12a",
// "0" or "-3" are looked up as names among shops that are not deleted. A name that matches several
// shops is refused, asking for the ID.
std::int32_t ShopByIDOrName(TServerStore& aStore, const std::string& aShop) {
  char* end = nullptr;
  long id = std::strtol(aShop.c_str(), &end, 10);
  if (!aShop.empty() && *end == '\0' && id > 0) {
    if (!aStore.ShopOwner(static_cast<std::int32_t>(id))) throw ERefused("No shop " + aShop);
    return static_cast<std::int32_t>(id);
  }
  TSqlStatement st(aStore.Db(), "SELECT id FROM shops WHERE name = ?1 AND deleted = 0 ORDER BY id");
  st.BindAll(aShop);
  if (!st.Step()) throw ERefused("No shop named \"" + aShop + "\"");
  std::int32_t found = st.Int(0);
  if (st.Step()) throw ERefused("Several shops are named \"" + aShop + "\": give the shop's ID");
  return found;
}

const char* KindName(int aKind) {
  switch (aKind) {
    case akManager:
      return "manager";
    case akCashier:
      return "cashier";
    case akShop:
      return "shop";
    default:
      return "player";
  }
}

// Writes one tab-separated row per account, ordered by login. The what column depends on the kind:
// a manager shows its ID and its owner's name, or (top); a cashier shows its shop, and a shop
// account shows its own. The installations column joins with commas the user names of the
// installations offering the account.
void ListAccounts(TServerStore& aStore, std::ostream& aOut) {
  TSqlDatabase& db = aStore.Db();
  aOut << "login\tkind\twhat\tpassword\tinstallations\n";
  TSqlStatement st(db,
                   "SELECT a.id, a.login, a.kind, a.ref_id, CASE WHEN a.digest IS NULL THEN 0 ELSE 1 END "
                   "FROM accounts a ORDER BY a.login");
  while (st.Step()) {
    const std::int32_t id = st.Int(0), kind = st.Int(2), ref = st.Int(3);
    std::string what;
    if (kind == akManager) {
      const std::int32_t owner = aStore.ManagerOwner(ref);
      what = "manager " + std::to_string(ref) +
             (owner ? " under " + TextOrEmpty(db, "SELECT name FROM managers WHERE id = ?1", owner) : " (top)");
    } else if (kind == akCashier || kind == akShop) {
      const std::int32_t shop = kind == akShop ? ref : aStore.CashierShop(ref);
      what = "shop " + std::to_string(shop) + " " + TextOrEmpty(db, "SELECT name FROM shops WHERE id = ?1", shop);
    } else {
      what = "player " + std::to_string(ref);
    }
    std::string installations;
    TSqlStatement in(db,
                     "SELECT i.user_name FROM installations i JOIN installation_accounts ia ON ia.installation_id = "
                     "i.id WHERE ia.account_id = ?1 ORDER BY i.user_name");
    in.BindAll(id);
    while (in.Step()) installations += (installations.empty() ? "" : ",") + in.Text(0);
    aOut << st.Text(1) << '\t' << KindName(kind) << '\t' << what << '\t' << (st.Int(4) ? "set" : "none") << '\t'
         << installations << '\n';
  }
}

void SetPassword(TServerStore& aStore, const std::string& aLogin, const std::string& aPassword) {
  TSqlDatabase& db = aStore.Db();
  TSqlTransaction tr(db);
  const std::int32_t account = IntOrZero(db, "SELECT id FROM accounts WHERE login = ?1", aLogin);
  if (!account) throw ERefused("No login \"" + aLogin + "\"");
  aStore.SetAccountPassword(account, aPassword);
  // A new password ends what the old one opened: its consoles sign in again.
  db.Exec("DELETE FROM sessions WHERE account_id = ?1", account);
  // The journal entry is appended in the same transaction, so it exists only if the password
  // change commits.
  TJournalEntry e;
  e.Action = cjrAccountEdit;
  e.Account = aLogin;
  e.Detail = "password set by the operator";
  aStore.Journal().Append(std::move(e));
  tr.Commit();
}

std::string ReadNewPassword(const TArgs& aArgs, const std::string& aLogin) {
  return ReadPassword(Optional(aArgs, "--password-file"), "Password for " + aLogin + ": ");
}
}  // namespace

bool IsOperatorCommand(const std::string& aCommand) { return Commands().count(aCommand) != 0; }

// A file or "-" is read once, with no second asking. Only the terminal path asks twice, so a
// mistyped password is caught before anything changes.
std::string ReadPassword(const std::optional<std::string>& aFile, const std::string& aPrompt) {
  std::string password;
  if (aFile) {
    if (*aFile == "-") {
      password = FirstLine(std::cin);
    } else {
      std::ifstream in(*aFile, std::ios::binary);
      if (!in) throw Exception("Cannot read the password file " + *aFile);
      password = FirstLine(in);
    }
    if (password.empty())
      throw Exception("No password on the first line of " + (*aFile == "-" ? "standard input" : *aFile));
    return password;
  }
  auto first = AskTerminal(aPrompt);
  if (!first) throw Exception("No terminal to ask the password on: give --password-file FILE (\"-\": standard input)");
  if (first->empty()) throw Exception("The password must not be empty");
  auto again = AskTerminal("Again: ");
  if (!again || *again != *first) throw Exception("The two passwords differ: nothing changed");
  return *first;
}

// A root caller whose SQLite file does not exist yet first creates it empty with mode 0600 and
// gives it to the folder's owner, unless root owns that folder. The store is then opened and its
// file limited to its owner again. It is tagged with operator:PID as its instance and must be
// writable.
std::unique_ptr<TServerStore> OpenOperatorStore(const std::string& aDb) {
  if (!IsPostgresUrl(aDb) && geteuid() == 0) {
    // A store made here by root would lock out the server's own user: the new file
    // belongs to the owner of its folder from its first byte on.
    struct stat file {};
    if (stat(aDb.c_str(), &file) != 0 && errno == ENOENT) {
      const auto slash = aDb.find_last_of('/');
      // The folder of the path: store.db gives ".", /store.db gives "/", and
      // /var/lib/shop/store.db gives /var/lib/shop.
      const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : aDb.substr(0, slash);
      struct stat dir {};
      if (stat(folder.c_str(), &dir) == 0 && dir.st_uid != 0) {
        // O_EXCL makes the creation fail if the file appeared after the stat, so no file made
        // meanwhile is taken over.
        int fd = open(aDb.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw Exception("Cannot create the store " + aDb + ": " + std::strerror(errno));
        const bool given = fchown(fd, dir.st_uid, dir.st_gid) == 0;
        close(fd);
        if (!given) throw Exception("Cannot give the new store " + aDb + " to its folder's owner");
      }
    }
  }
  auto store = std::make_unique<TServerStore>(aDb);
  // It holds the link key and the password digests: its owner's alone, as serve keeps it.
  if (!IsPostgresUrl(aDb)) chmod(aDb.c_str(), 0600);
  store->SetInstance("operator:" + std::to_string(getpid()));
  store->RequireWritable();
  return store;
}

int RunOperatorCommand(const std::vector<std::string>& aArgs, std::ostream& aOut) {
  const std::string& command = aArgs.at(0);
  const TArgs args = ParseArgs(aArgs);
  // What each command needs is checked before the store is touched.
  std::string login, name, password;
  if (command == "add-manager" || command == "add-cashier" || command == "password")
    login = Need(args, command, "--login");
  if (command == "add-package" || command == "add-rtp-level" || command == "add-shop")
    name = Need(args, command, "--name");
  if (command == "add-shop") {
    // These are checked here only for presence. They are resolved against the store later, inside
    // the transaction.
    Need(args, command, "--owner");
    Need(args, command, "--package");
    Need(args, command, "--rtp-level");
    if (args.count("--unlimited") && args.count("--credit"))
      throw EUsage("add-shop: --unlimited or --credit, not both");
  }
  if (command == "add-cashier") Need(args, command, "--shop");
  // --credit accepts any strtod number from 0 to 1e12: "250.5" and "1e3" pass. "", "12abc", "-1"
  // and "nan" are refused, since NaN fails credit >= 0. Without the option, credit stays 0.
  double credit = 0;
  if (auto c = Optional(args, "--credit")) {
    char* end = nullptr;
    credit = std::strtod(c->c_str(), &end);
    if (c->empty() || *end != '\0' || !(credit >= 0) || credit > 1e12)
      throw EUsage("--credit: \"" + *c + "\" is not an amount of 0 or more");
  }
  // Asked before the store is opened: nobody waits on a half-made change while the operator types.
  if (command == "add-manager" || command == "add-cashier" || command == "password")
    password = ReadNewPassword(args, login);

  const std::string& db = args.at("--db").front();
  // A mistyped path makes no new store: only the first manager begins one.
  struct stat file {};
  if (command != "add-manager" && !IsPostgresUrl(db) && stat(db.c_str(), &file) != 0)
    throw Exception("No store " + db + ": serve makes it, or add-manager makes it with the first manager");
  auto store = OpenOperatorStore(db);
  std::uint64_t committed = 0;
  std::ostringstream said;  // told once the change is on disk
  {
    std::lock_guard<std::mutex> lock(store->Mutex());
    // One transaction: the change and the mark a server on the store looks for.
    TSqlTransaction tr(store->Db());
    if (command == "accounts") {
      ListAccounts(*store, said);
    } else if (command == "add-manager") {
      const auto owner = Optional(args, "--owner");
      // An owner ID of 0 puts the manager at the top. A given --owner must be an existing
      // manager's login.
      const std::int32_t ownerID = owner ? ManagerByLogin(*store, *owner) : 0;
      const std::int32_t id = store->AddManager(ownerID, login, password);
      said << "manager " << id << " " << login << (owner ? " under " + *owner : std::string(" at the top")) << '\n';
    } else if (command == "add-package") {
      said << "package " << store->AddPackage(name, Optional(args, "--description").value_or("")) << " " << name
           << '\n';
    } else if (command == "add-rtp-level") {
      said << "RTP level " << store->AddRTPLevel(name, Optional(args, "--description").value_or("")) << " " << name
           << '\n';
    } else if (command == "add-shop") {
      const std::int32_t owner = ManagerByLogin(*store, args.at("--owner").front());
      const std::int32_t package = ByName(*store, "packages", "package", args.at("--package").front());
      const std::int32_t rtp = ByName(*store, "rtp_levels", "RTP level", args.at("--rtp-level").front());
      const std::int32_t id =
          store->AddShop(owner, name, package, rtp, args.count("--unlimited") != 0, credit, NowDateTime());
      said << "shop " << id << " " << name << '\n';
    } else if (command == "add-cashier") {
      const std::int32_t shop = ShopByIDOrName(*store, args.at("--shop").front());
      const std::int32_t id = store->AddCashier(shop, login, password);
      said << "cashier " << id << " " << login << " at shop " << shop << '\n';
    } else if (command == "password") {
      SetPassword(*store, login, password);
      said << "password of " << login << " set\n";
    }
    // A fresh random value each time, so a watcher comparing it with the last value it read sees
    // every change, even two identical ones.
    if (command != "accounts") store->SetSetting(cSettingOperatorChange, RandomHex(8));
    tr.Commit();
    // Taken right after the commit while the mutex is still held. WaitDurable then blocks until
    // that mark is on disk, after the lock is released.
    committed = store->MarkCommitted();
  }
  // Answered only once the change is on disk.
  store->WaitDurable(committed);
  aOut << said.str() << std::flush;
  return 0;
}
