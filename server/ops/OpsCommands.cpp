/*
 * Parses the operator's backup, check and sessions command lines into one options record and
 * checks their combinations, then dispatches. Check opens the store and prints each rule and
 * problem. Sessions lists sessions or ends an account's. Backup copies an SQLite store, checks the
 * copy, and prunes older timestamped copies in the folder. A wrong command line raises EUsage
 * before any store is opened.
 */
#include "server/ops/OpsCommands.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "server/common/ServerOptions.h"
#include "server/ops/SessionsReport.h"
#include "server/ops/StoreBackup.h"
#include "server/ops/StoreCheck.h"
#include "server/store/SqlDatabase.h"

namespace {
// The files `backup --into` makes, and keeps the newest --keep of: store-YYYYMMDDTHHMMSS.mmmZ.db.
const std::string cBackupPrefix = "store-";
const std::string cBackupSuffix = ".db";

struct TOpsOptions {
  std::string Command;
  std::string DbFile;
  std::string Out;
  std::string Into;
  long Keep = 0;    // 0: keep every copy
  std::string End;  // sessions --end ACCOUNT
};

TOpsOptions Parse(const std::vector<std::string>& aArgs) {
  TOpsOptions o;
  // aArgs must hold the command; at throws std::out_of_range on an empty list.
  o.Command = aArgs.at(0);
  for (std::size_t i = 1; i < aArgs.size(); ++i) {
    const std::string& opt = aArgs[i];
    // Advances i past the value, so the loop never reads a value as an option. Throws when the
    // option is the last argument.
    auto value = [&]() -> std::string {
      if (i + 1 >= aArgs.size()) throw EUsage(opt + " needs a value");
      return aArgs[++i];
    };
    if (opt == "--db")
      o.DbFile = value();
    else if (o.Command == "sessions" && opt == "--end") {
      o.End = value();
      if (o.End.empty()) throw EUsage("--end needs an account");
    } else if (o.Command == "backup" && opt == "--out")
      o.Out = value();
    else if (o.Command == "backup" && opt == "--into")
      o.Into = value();
    else if (o.Command == "backup" && opt == "--keep") {
      const std::string text = value();
      char* end = nullptr;
      o.Keep = std::strtol(text.c_str(), &end, 10);
      // The end pointer catches trailing text, so "5x" is refused, and an empty text is refused
      // outright. The accepted range is 1 to 100000.
      if (text.empty() || *end != '\0' || o.Keep < 1 || o.Keep > 100000)
        throw EUsage("--keep: \"" + text + "\" is not a number from 1 to 100000");
    } else
      throw EUsage("unknown option \"" + opt + "\" for " + o.Command);
  }
  if (o.DbFile.empty()) throw EUsage(o.Command + " needs --db " + (o.Command == "backup" ? "FILE" : "FILE|URL"));
  if (o.Command == "backup") {
    if (IsPostgresUrl(o.DbFile))
      throw EUsage("backup copies an SQLite store; back up a PostgreSQL database with pg_dump or pg_basebackup");
    // Comparing emptiness refuses both set and both missing, so exactly one of --out and --into is
    // given.
    if (o.Out.empty() == o.Into.empty()) throw EUsage("backup needs either --out FILE or --into DIR");
    // Keep is nonzero only when --keep was given, so it requires a folder.
    if (o.Keep && o.Into.empty()) throw EUsage("--keep goes with --into DIR");
  }
  return o;
}

// Prints what the check saw; true when the store is sound.
bool PrintReport(const TStoreCheckReport& aReport) {
  for (const auto& c : aReport.Checked) std::cout << "checked  " << c << "\n";
  for (const auto& p : aReport.Problems) std::cout << "WRONG    " << p << "\n";
  std::cout << std::flush;
  return aReport.Sound();
}

TStoreCheckReport CheckStore(const std::string& aStore) {
  if (!IsPostgresUrl(aStore)) {
    struct stat st {};
    // A local path must already be a regular file, so a mistyped path raises "No store" before
    // TSqlDatabase sees it.
    if (::stat(aStore.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw Exception("No store " + aStore);
  }
  TSqlDatabase db(aStore);
  return TStoreCheck(db).Run();
}

int Check(const TOpsOptions& aOptions) {
  std::cout << "store " << StoreDisplayName(aOptions.DbFile) << "\n";
  if (PrintReport(CheckStore(aOptions.DbFile))) {
    std::cout << "the store is sound" << std::endl;
    return 0;
  }
  std::cerr << "shop-server: the store " << StoreDisplayName(aOptions.DbFile) << " is NOT sound (see above)"
            << std::endl;
  return 1;
}

std::string BackupName() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  gmtime_r(&now.tv_sec, &tm);
  char text[48];
  const std::size_t n = std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &tm);
  // Milliseconds appended after the seconds: 123456789 ns gives ".123Z". Fixed-width, zero-padded
  // UTC fields make the names sort by time.
  std::snprintf(text + n, sizeof text - n, ".%03ldZ", now.tv_nsec / 1000000);
  return cBackupPrefix + text + cBackupSuffix;
}

// Removes the oldest of the backups in aDir (by their names, which sort by time) beyond aKeep.
void Prune(const std::string& aDir, long aKeep) {
  std::vector<std::string> names;
  // A folder that cannot be opened yields no names, so nothing is removed.
  if (DIR* d = ::opendir(aDir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      // Only names of exactly the generated length (6 + 20 + 3 = 29 characters) with the prefix
      // and suffix count. A .doubtful copy and other files are never pruned.
      if (n.size() == cBackupPrefix.size() + 20 + cBackupSuffix.size() && n.rfind(cBackupPrefix, 0) == 0 &&
          n.compare(n.size() - cBackupSuffix.size(), cBackupSuffix.size(), cBackupSuffix) == 0)
        names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  // Removes from the oldest until aKeep remain: with 7 backups and keep 5, i runs over 0 and 1. A
  // removal that fails is passed over without a message.
  for (std::size_t i = 0; i + aKeep < names.size(); ++i) {
    const std::string path = aDir + "/" + names[i];
    if (std::remove(path.c_str()) == 0) std::cout << "removed the older backup " << path << "\n";
  }
}

int Sessions(const TOpsOptions& aOptions) {
  if (!IsPostgresUrl(aOptions.DbFile)) {
    struct stat st {};
    if (::stat(aOptions.DbFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      throw Exception("No store " + aOptions.DbFile);
  }
  TSqlDatabase db(aOptions.DbFile);
  if (aOptions.End.empty()) {
    // The listing goes to standard output and the count to standard error, so standard output
    // holds only the listing.
    const std::size_t count = ListSessions(db, std::cout);
    std::cout << std::flush;
    std::cerr << count << " sessions" << std::endl;
    return 0;
  }
  const TEndedSessions ended = EndAccountSessions(db, aOptions.End);
  std::cout << "ended the sessions of " << aOptions.End << ": " << ended.Held << " signed in, " << ended.Restorable
            << " restorable"
            << (ended.Held ? "; the servers holding them close those lines within seconds, and their consoles "
                             "show the sign-in window"
                           : "")
            << std::endl;
  return 0;
}

int Backup(const TOpsOptions& aOptions) {
  std::string out = aOptions.Out;
  if (!aOptions.Into.empty()) {
    // An existing folder is reused from run to run; any other mkdir failure stops the backup.
    if (::mkdir(aOptions.Into.c_str(), 0700) != 0 && errno != EEXIST)
      throw Exception("Cannot make the folder " + aOptions.Into);
    out = aOptions.Into + "/" + BackupName();
  }
  BackUpSqliteStore(aOptions.DbFile, out);
  std::cout << "copied " << aOptions.DbFile << " to " << out << "\n";
  // The copy gets the same check as the check command. Prune runs only after it passes, so a bad
  // copy never causes an older copy to be removed.
  if (!PrintReport(CheckStore(out))) {
    // Never taken for a good copy, by a restore or by pruning.
    const std::string doubtful = out + ".doubtful";
    std::rename(out.c_str(), doubtful.c_str());
    std::cerr << "shop-server: the copy is NOT sound (see above); kept as " << doubtful << std::endl;
    return 1;
  }
  std::cout << "the copy is sound" << std::endl;
  // Parse ensures a nonzero Keep comes with --into, so the folder is set here.
  if (aOptions.Keep) Prune(aOptions.Into, aOptions.Keep);
  std::cout << std::flush;
  return 0;
}
}  // namespace

bool IsOpsCommand(const std::vector<std::string>& aArgs) {
  // An empty argument list is not an ops command.
  return !aArgs.empty() && (aArgs[0] == "backup" || aArgs[0] == "check" || aArgs[0] == "sessions");
}

int RunOpsCommand(const std::vector<std::string>& aArgs) {
  const TOpsOptions o = Parse(aArgs);
  if (o.Command == "backup") return Backup(o);
  if (o.Command == "sessions") return Sessions(o);
  // Check is the remaining command IsOpsCommand accepts.
  return Check(o);
}

const char* OpsUsageText() {
  return "  shop-server backup --db FILE (--out FILE | --into DIR [--keep N])\n"
         "  shop-server check --db FILE|URL\n"
         "  shop-server sessions --db FILE|URL [--end ACCOUNT]\n"
         "\n"
         "backup        copies a live SQLite store into a new file (--into: DIR/store-<UTC time>.db,\n"
         "              keeping the newest N there), then checks the copy as check does;\n"
         "              a copy found wrong is renamed <file>.doubtful and the exit code is 1.\n"
         "check         checks a store as it stands: integrity, schema version and the books\n"
         "              (players' money, shops' totals and credit against their movements);\n"
         "              prints each rule checked and each disagreement; exit code 1 on any.\n"
         "sessions      lists the signed-in and restorable sessions (account, kind, state,\n"
         "              instance and line, address of the latest sign-in, since, last seen);\n"
         "              --end ACCOUNT ends them all: the servers close the lines holding them\n"
         "              within seconds and the consoles show their sign-in window.\n";
}
