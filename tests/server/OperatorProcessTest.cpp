// The operator's side of the real shop-server: the commands that make accounts beside a running
// server, the settings files, the sessions a restart keeps and one live server per instance name.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "Commands.h"
#include "Serializer.h"
#include "ServerProcess.h"
#include "Settings.h"
#include "TestStores.h"
#include "TestWait.h"
#include "server/app/InstallationFile.h"
#include "server/store/SqlDatabase.h"

namespace {
TConnectionSecurity Token(const std::string& aToken) { return TConnectionSecurity{aToken}; }

std::string ReadAll(const std::string& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  // Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// shop-server's commands in a folder of their own: each run's output, and password files.
class TOperator {
 public:
  explicit TOperator(std::string aDir) : FDir(std::move(aDir)) {}
  // Runs shop-server aArgs; the exit code, its output in Output().
  int Run(const std::vector<std::string>& aArgs) {
    // Output files and password files share the FRuns counter, so no two names in FDir collide.
    const std::string file = FDir + "/run-" + std::to_string(++FRuns) + ".out";
    const int code = TServerProcess::RunTool(aArgs, file);
    FOutput = ReadAll(file);
    return code;
  }
  const std::string& Output() const { return FOutput; }
  std::string PasswordFile(const std::string& aPassword) {
    const std::string file = FDir + "/password-" + std::to_string(++FRuns);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its name is returned.
    std::ofstream(file) << aPassword << "\n";
    return file;
  }
  // A manager "boss" at the top, package "Standard", RTP level "94%", shop "Hall" (credit
  // 1000) below it with cashier "till": the passwords are "<login> pw".
  void MakeShop(const std::string& aDb) {
    // An ASSERT here only returns from MakeShop. Callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test itself.
    ASSERT_EQ(Run({"add-manager", "--db", aDb, "--login", "boss", "--password-file", PasswordFile("boss pw")}), 0)
        << FOutput;
    ASSERT_EQ(Run({"add-package", "--db", aDb, "--name", "Standard"}), 0) << FOutput;
    ASSERT_EQ(Run({"add-rtp-level", "--db", aDb, "--name", "94%"}), 0) << FOutput;
    ASSERT_EQ(Run({"add-shop", "--db", aDb, "--name", "Hall", "--owner", "boss", "--package", "Standard", "--rtp-level",
                   "94%", "--credit", "1000"}),
              0)
        << FOutput;
    ASSERT_EQ(Run({"add-cashier", "--db", aDb, "--shop", "Hall", "--login", "till", "--password-file",
                   PasswordFile("till pw")}),
              0)
        << FOutput;
  }

 private:
  std::string FDir;
  std::string FOutput;
  int FRuns = 0;
};

// Runs each test once per store kind. A fresh store is named in SetUp and removed in TearDown,
// after the server has been terminated.
class OperatorCommands : public ::testing::TestWithParam<TStoreKind> {
 protected:
  void SetUp() override {
    Store = NewStoreName(GetParam());
    Server.SetStore(Store);
  }
  void TearDown() override {
    Server.Terminate();
    RemoveStore(Store);
  }
  std::string Store;
  TServerProcess Server;
  // Op is declared after Server, so it is built after Server and Server.Dir() is ready when Op
  // takes it.
  TOperator Op{Server.Dir()};
};
}  // namespace

TEST_P(OperatorCommands, MakeAccountsBesideARunningServerWhoseConsolesThenSeeThem) {
  Server.Start({});
  ASSERT_NO_FATAL_FAILURE(Op.MakeShop(Store));

  TTestConsole manager(Server.Port());
  ASSERT_FALSE(manager.Login("boss", "boss pw").empty());
  TTestConsole till(Server.Port());
  std::string token = till.Login("till", "till pw");
  ASSERT_FALSE(token.empty()) << Server.Log();

  // A second shop below the manager: the server's copy of the manager's totals is read again,
  // so the next change of the first shop tells the manager of both shops.
  ASSERT_EQ(Op.Run({"add-shop", "--db", Store, "--name", "Hall 2", "--owner", "boss", "--package", "Standard",
                    "--rtp-level", "94%", "--unlimited"}),
            0)
      << Op.Output();
  // The block flag flips on every attempt, so each call is a real change of the shop. Each change
  // gives the server another chance to push the manager's totals.
  bool block = false;
  EXPECT_TRUE(WaitUntil(
      [&] {
        till.Exec(cmdBlockShop, TSerializer::ToBytes(TBlockShop{Token(token), block = !block}));
        // Each try waits 300 ms for a push that counts two shops. Pushes sent before the server
        // has read the new shop still count one, so the loop keeps trying for up to 30 s.
        return manager.WaitPush<TAdminManagersInfo>(
            cmdPushManagerInfo, [](const TAdminManagersInfo& m) { return m.ShopsCount == 2; }, nullptr,
            std::chrono::milliseconds(300));
      },
      std::chrono::seconds(30)))
      << Server.Log();

  // A new password ends the sessions the old one opened.
  ASSERT_EQ(Op.Run({"password", "--db", Store, "--login", "till", "--password-file", Op.PasswordFile("new pw")}), 0)
      << Op.Output();
  // The till's token from before the password change must now be refused.
  EXPECT_THROW(till.Exec(cmdGetPlayersInfo, TSerializer::ToBytes(Token(token))), std::exception);
  TTestConsole again(Server.Port());
  EXPECT_TRUE(again.Login("till", "till pw").empty());
  EXPECT_FALSE(again.Login("till", "new pw").empty());
}

TEST_P(OperatorCommands, ASecondLiveServerUnderANameInUseIsRefusedAtItsStart) {
  Server.Start({"--instance", "hall-a"});
  TServerProcess second;
  const std::string out = second.Dir() + "/serve.out";
  // The second server is run as a tool with the same instance name and its own output file. It
  // must exit with code 1.
  const int code = TServerProcess::RunTool(
      {"serve", "--db", Store, "--listen", "127.0.0.1:0", "--key", TServerProcess::Key(), "--instance", "hall-a"}, out);
  EXPECT_EQ(code, 1);
  const std::string said = ReadAll(out);
  // The refusal differs by store kind: SQLite reports the store as in use, PostgreSQL names the
  // instance.
  if (GetParam() == TStoreKind::Sqlite)
    EXPECT_NE(said.find("Another shop-server is using the store"), std::string::npos) << said;
  else
    EXPECT_NE(said.find("Another shop-server is running as instance \"hall-a\""), std::string::npos) << said;
  // Having no "listening on" line shows it was refused before binding a port.
  EXPECT_EQ(said.find("listening on"), std::string::npos) << "refused before it takes a line";
  // The first one serves on.
  TTestConsole console(Server.Port());
  EXPECT_NO_THROW(console.Exec(cmdGetUpdateFiles, {}));
}

INSTANTIATE_TEST_SUITE_P(Stores, OperatorCommands, AllStoreKinds(), StoreKindName);

namespace {
// The "instance NAME" line of a server's log.
std::string InstanceOf(TServerProcess& aServer) {
  const std::string log = aServer.Log();
  const auto at = log.find("instance ");
  if (at == std::string::npos) return {};
  // 9 is the length of "instance ". The name runs to the end of the line, or to the end of the log
  // if no newline follows. A log without the word gives an empty string.
  return log.substr(at + 9, log.find('\n', at) - at - 9);
}
}  // namespace

TEST(OperatorInstances, DefaultNamesCarryThePortBoundAndAnInstanceThatDiedIsFoundDead) {
  const std::string url = NewDemoStoreName(TStoreKind::Postgres);
  TServerProcess a, b;
  a.SetStore(url);
  b.SetStore(url);
  a.Start({});
  b.Start({});
  const std::string nameA = InstanceOf(a), nameB = InstanceOf(b);
  // A default instance name ends with ":" followed by the port the server bound, so two servers on
  // one store get different names.
  EXPECT_EQ(nameA.substr(nameA.rfind(':') + 1), std::to_string(a.Port())) << nameA;
  EXPECT_EQ(nameB.substr(nameB.rfind(':') + 1), std::to_string(b.Port())) << nameB;

  // A dies holding a line; the next server to start finds it dead and lets the session go.
  TTestConsole onA(a.Port());
  const std::string token = onA.Login("cashier", "cashier1");
  ASSERT_FALSE(token.empty());
  a.Kill();
  // Its database connection, and the lock on its name with it, goes once PostgreSQL sees it closed.
  {
    TSqlDatabase db(url);
    // Polls until a single advisory lock remains in this database, the one still held by B. This
    // shows PostgreSQL has closed the killed A's connection.
    ASSERT_TRUE(WaitUntil(
        [&] {
          TSqlStatement st(db,
                           "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND database = "
                           "(SELECT oid FROM pg_database WHERE datname = current_database())");
          return st.Step() && st.Int(0) == 1;
        },
        std::chrono::seconds(30)));
  }
  TServerProcess c;
  c.SetStore(url);
  c.Start({"--instance", "hall-c"});
  // C's log must report A, and only A, as not running.
  EXPECT_NE(c.Log().find("instance " + nameA + " is not running"), std::string::npos) << c.Log();
  EXPECT_EQ(c.Log().find("instance " + nameB + " is not running"), std::string::npos) << "B lives";
  TTestConsole onC(c.Port());
  // The session A held while it died can be restored through C.
  EXPECT_NO_THROW(onC.Exec(cmdRestoreSession, TSerializer::ToBytes(Token(token))));
  c.Terminate();
  b.Terminate();
  RemoveStore(url);
}

TEST(OperatorSessions, FortyTillsOnOneAccountAllRestoreAfterARestart) {
  TServerProcess server;
  const std::string store = NewDemoStoreName(TStoreKind::Sqlite);
  server.SetStore(store);
  server.Start({});
  std::vector<std::string> tokens;
  {
    // The consoles stay open until after the clean shutdown, which must exit with code 0. All 40
    // sessions must then be restored by the new start.
    std::vector<std::unique_ptr<TTestConsole>> tills;
    for (int i = 0; i < 40; ++i) {
      tills.push_back(std::make_unique<TTestConsole>(server.Port()));
      tokens.push_back(tills.back()->Login("cashier", "cashier1"));
      ASSERT_FALSE(tokens.back().empty()) << i;
    }
    ASSERT_EQ(server.Terminate(), 0);
  }
  server.Start({});
  int restored = 0;
  for (const auto& token : tokens) {
    TTestConsole till(server.Port());
    try {
      till.Exec(cmdRestoreSession, TSerializer::ToBytes(Token(token)));
      ++restored;
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  EXPECT_EQ(restored, 40);
  server.Terminate();
  RemoveStore(store);
}

TEST(OperatorCommandLine, WrongCommandsAndNamesAreRefusedWithAReason) {
  TServerProcess server;
  TOperator op(server.Dir());
  const std::string db = server.Dir() + "/store.db";
  ASSERT_NO_FATAL_FAILURE(op.MakeShop(db));
  const std::string pw = op.PasswordFile("pw");
  // Exit code 2 marks a wrong command line and 1 a request the store refuses. Each case also
  // checks that the reason appears in the output.
  struct {
    std::vector<std::string> Args;
    int Code;
    const char* Says;
  } cases[] = {
      {{"add-manager", "--db", db, "--password-file", pw}, 2, "add-manager needs --login"},
      {{"password", "--db", db, "--login", "till", "--password", "x"}, 2, "unknown option \"--password\""},
      {{"add-shop", "--db", db, "--name", "X", "--owner", "boss", "--package", "Standard", "--rtp-level", "94%",
        "--unlimited", "--credit", "5"},
       2,
       "--unlimited or --credit"},
      {{"add-manager", "--db", db, "--login", "boss", "--password-file", pw}, 1, "already taken"},
      {{"add-manager", "--db", db, "--login", "m2", "--owner", "nobody", "--password-file", pw},
       1,
       "No manager with the login \"nobody\""},
      {{"add-shop", "--db", db, "--name", "X", "--owner", "boss", "--package", "Gold", "--rtp-level", "94%"},
       1,
       "No package named \"Gold\""},
      {{"add-cashier", "--db", db, "--shop", "99", "--login", "t2", "--password-file", pw}, 1, "No shop 99"},
      {{"password", "--db", db, "--login", "ghost", "--password-file", pw}, 1, "No login \"ghost\""},
      {{"accounts", "--db", db + ".typo"}, 1, "No store"},
      {{"password", "--db", db, "--login", "till", "--password-file", server.Dir() + "/none"},
       1,
       "Cannot read the password file"},
      {{"installation", "--db", db, "--user", "x", "--out", server.Dir(), "--mode", "0644"}, 2, "others cannot"},
      {{"installation", "--db", db, "--user", "x", "--out", server.Dir(), "--login", "ghost", "--host", "h", "--port",
        "1", "--key", "k"},
       1,
       "Unknown login ghost"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(op.Run(c.Args), c.Code) << c.Args[0] << " " << c.Says << "\n" << op.Output();
    EXPECT_NE(op.Output().find(c.Says), std::string::npos) << op.Output();
  }
  struct stat st {};
  // A mistyped store path must fail without creating a file there.
  EXPECT_NE(stat((db + ".typo").c_str(), &st), 0) << "a mistyped store is not made";
  ASSERT_EQ(op.Run({"accounts", "--db", db}), 0);
  // "m2" was refused because its owner "nobody" does not exist, so it must not be listed.
  EXPECT_EQ(op.Output().find("m2"), std::string::npos) << "nothing refused was made";
  EXPECT_EQ(op.Output().find("ghost"), std::string::npos);
}

namespace {
// Files in aDir not owned by aUid.
std::vector<std::string> NotOwnedBy(const std::string& aDir, uid_t aUid) {
  std::vector<std::string> out;
  DIR* d = opendir(aDir.c_str());
  while (dirent* e = d ? readdir(d) : nullptr) {
    const std::string name = e->d_name;
    struct stat st {};
    // lstat checks links themselves rather than their targets. "." and ".." are skipped.
    if (name != "." && name != ".." && lstat((aDir + "/" + name).c_str(), &st) == 0 && st.st_uid != aUid)
      out.push_back(name);
  }
  if (d) closedir(d);
  return out;
}
}  // namespace

TEST(OperatorAsRoot, CommandsOnTheServicesStoreLeaveNoFileOfRootsBehind) {
  // Skipped unless running as root. Commands run as root in a folder owned by "nobody" must leave
  // every file there owned by "nobody".
  if (geteuid() != 0) GTEST_SKIP() << "about running as root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TServerProcess server;
  // The service's folder: owned by its (dynamic) user, the store made by the operator first.
  const std::string folder = server.Dir() + "/state";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string db = folder + "/store.db";
  TOperator op(server.Dir());
  ASSERT_NO_FATAL_FAILURE(op.MakeShop(db));
  EXPECT_EQ(NotOwnedBy(folder, nobody->pw_uid), std::vector<std::string>{});
  // Beside a store the service holds open (its log and index there), and once more without it.
  server.SetStore(db);
  server.Start({});
  // The password change runs while the server holds the store open; the installation command runs
  // after it has stopped.
  ASSERT_EQ(op.Run({"password", "--db", db, "--login", "till", "--password-file", op.PasswordFile("x")}), 0);
  server.Terminate();
  ASSERT_EQ(op.Run({"installation", "--db", db, "--user", "hall", "--login", "till", "--out", server.Dir() + "/out"}),
            0)
      << op.Output();
  EXPECT_EQ(NotOwnedBy(folder, nobody->pw_uid), std::vector<std::string>{});
}

TEST(OperatorInstallation, UnderThePackagedDefaultsTheFileNamesTheHostAndGetsTheModeAndOwnerGiven) {
  // As packaged: every address, and the console's package not (yet) installed beside the server.
  TServerProcess server;
  // Listens on every address and names a console that does not exist. The log must show the public
  // host chosen for settings files and a warning that the console cannot be read.
  server.Start({"--demo", "--listen", "0.0.0.0:0", "--publish", server.Dir() + "/opt/shop-console/shop-console"});
  EXPECT_NE(server.Log().find("settings files name this host as " + WildcardPublicHost()), std::string::npos)
      << server.Log();
  EXPECT_NE(server.Log().find("cannot read the console to publish"), std::string::npos) << server.Log();
  TOperator op(server.Dir());
  const bool root = geteuid() == 0;
  std::vector<std::string> args = {"installation",        "--db",   server.DbFile(), "--user", "demo", "--out",
                                   server.Dir() + "/out", "--mode", "0640"};
  // --owner is passed only as root, since only root can give a file to another user.
  if (root) args.insert(args.end(), {"--owner", "nobody"});
  ASSERT_EQ(op.Run(args), 0) << op.Output();
  const std::string file = server.Dir() + "/out/Settings.bin";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  if (root) EXPECT_EQ(st.st_uid, getpwnam("nobody")->pw_uid);

  const std::string bytes = ReadAll(file);
  const auto settings = TSerializer::FromBytes<TSettings>(TBytes(bytes.begin(), bytes.end()));
  EXPECT_EQ(settings.ConnectionSettings.fHostName, WildcardPublicHost());
  EXPECT_NE(settings.ConnectionSettings.fHostName, "127.0.0.1");
  EXPECT_NE(settings.ConnectionSettings.fHostName, "0.0.0.0");
  EXPECT_EQ(settings.ConnectionSettings.fPort, server.Port());
  server.Terminate();
}
