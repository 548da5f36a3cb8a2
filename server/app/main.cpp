// shop-server: the reference server of the shop consoles.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <thread>

#include "server/app/DemoNetwork.h"
#include "server/app/InstallationFile.h"
#include "server/app/OperatorCommands.h"
#include "server/app/PlayerSimulator.h"
#include "server/app/ShopServer.h"
#include "server/common/ServerLog.h"
#include "server/common/ServerOptions.h"
#include "server/ops/MetricsEndpoint.h"
#include "server/ops/OpsCommands.h"
#include "server/store/Digest.h"
#include "server/store/InstanceLock.h"
#include "server/store/JournalReport.h"
#include "server/store/ServerStore.h"
#include "server/store/SqlDatabase.h"
#include "server/store/StoreLock.h"
#include "version/ProgramVersion.h"
#include "wire/CodePage.h"

namespace {
TBytes ReadWholeFile(const std::string& aFileName) {
  std::ifstream in(aFileName, std::ios::binary);
  if (!in) throw Exception("Cannot read " + aFileName);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string BaseName(const std::string& aPath) {
  auto slash = aPath.find_last_of('/');
  return slash == std::string::npos ? aPath : aPath.substr(slash + 1);
}

int Serve(const TServeOptions& aOptions) {
  // Signals are taken by sigwait below; every thread started from here on
  // inherits the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  RouteDiagnosticsToServerLog();
  ServerLog(ProgramVersionLine("shop-server") + " starting");
  if (!aOptions.CodePage.empty()) SetAnsiCodePage(aOptions.CodePage);
  // The store is locked, opened and found writable before the port is bound:
  // a server that cannot keep its books never takes a console's request. An
  // SQLite file has one server; servers sharing a PostgreSQL database take
  // their turns through its locks.
  const bool postgres = IsPostgresUrl(aOptions.DbFile);
  const std::string storeName = StoreDisplayName(aOptions.DbFile);
  if (postgres && storeName != aOptions.DbFile)
    ServerLog(
        "warning: the --db URL carries a password, which the process list shows: keep it in ~/.pgpass "
        "or the file PGPASSFILE names");
  std::unique_ptr<TStoreLock> storeLock;
  if (!postgres) storeLock = std::make_unique<TStoreLock>(aOptions.DbFile);
  TServerStore store(aOptions.DbFile);
  store.RequireWritable();
  store.SetSessionLimits(aOptions.Sessions);
  if (!postgres) chmod(aOptions.DbFile.c_str(), 0600);  // holds the link key and the password digests
  ServerLog("store " + (postgres ? store.Db().Name() : storeName));

  TServerConfig config;
  {
    std::lock_guard<std::mutex> lock(store.Mutex());
    auto recorded = store.GetSetting(cSettingKey);
    if (aOptions.Key)
      config.Key = *aOptions.Key;
    else if (recorded)
      config.Key = *recorded;
    else
      throw EUsage("serve needs --key TEXT (no key recorded in " + storeName + ")");
    if (aOptions.RetiringKey) {
      config.RetiringKey = *aOptions.RetiringKey;
      ServerLog(
          "key change: consoles on --key-file's first key are still served, each line in its own key, and "
          "logged; settings files get the second");
    }
    if (aOptions.Demo && store.IsEmpty()) {
      ServerLog("seeding the demo network into " + storeName);
      SeedDemoNetwork(store);
    }
  }
  if (!aOptions.PublishFile.empty()) {
    // The console comes in a package of its own, which need not be installed here (yet): a
    // file that cannot be read is said, and the server serves all the same.
    try {
      config.PublishedChecksum = Base64Text(Sha256(ReadWholeFile(aOptions.PublishFile)));
      config.PublishedFileName = BaseName(aOptions.PublishFile);
      config.UpdateURL = aOptions.UpdateURL;
      ServerLog("publishing " + aOptions.PublishFile + " (SHA-256 " + config.PublishedChecksum + ")");
      if (config.UpdateURL.empty())
        ServerLog("warning: no --update-url: a console with another executable cannot download this one");
    } catch (const std::exception& e) {
      config.PublishedChecksum.clear();
      ServerLog("warning: cannot read the console to publish (" + std::string(e.what()) +
                "): nothing published, consoles end after their update check; install it (the shop-console "
                "package) and restart the server");
    }
  } else {
    ServerLog("warning: nothing published (--publish): consoles end after their update check");
  }

  config.WatcherPushInterval = std::chrono::milliseconds(aOptions.Limits.WatcherPushMs);
  TShopServer server(store, config, aOptions.Limits);
  server.Bind(aOptions.ListenHost, aOptions.ListenPort);
  // Named after the port actually bound and before the handlers start: a start ends only the
  // lines of this instance's earlier run, and only one live server carries a name.
  const std::string instance = aOptions.Instance.empty() ? DefaultInstanceName(server.BoundPort()) : aOptions.Instance;
  std::unique_ptr<TInstanceLock> instanceLock;
  if (postgres) instanceLock = std::make_unique<TInstanceLock>(aOptions.DbFile, instance);
  store.SetInstance(instance);
  ServerLog("instance " + instance);
  {
    // Instances whose lines still hold sessions but that no live server carries: their runs
    // ended without letting go (killed, lost power, or an earlier run of this server under
    // another name, e.g. another port bound); their consoles may restore anywhere. An SQLite
    // store has this one live server (its lock); on PostgreSQL the names' locks tell.
    std::lock_guard<std::mutex> lock(store.Mutex());
    for (const auto& other : store.InstancesHoldingLines()) {
      if (instanceLock && !instanceLock->TryOther(other)) continue;
      store.DetachRunOf(other, NowDateTime());
      if (instanceLock) instanceLock->Release(other);
      ServerLog("instance " + other + " is not running: the sessions of its lines are restorable");
    }
  }
  server.Start(aOptions.ListenHost, aOptions.ListenPort);
  TPublicAddress publicAddress;
  {
    // What `installation` writes into settings files from now on.
    std::lock_guard<std::mutex> lock(store.Mutex());
    publicAddress = ServePublicAddress(store, aOptions, server.BoundPort());
    store.SetSetting(cSettingKey, config.Key);
  }
  server.Handlers().SetPublicAddress(publicAddress.Host, publicAddress.Port, publicAddress.ProxyHost,
                                     publicAddress.ProxyPort);
  if (IsWildcardHost(aOptions.ListenHost) && aOptions.PublicHost.empty() && publicAddress.Host == WildcardPublicHost())
    ServerLog("--listen names every address and no --public-host is given: settings files name this host as " +
              publicAddress.Host + " (give --public-host when consoles reach it by another name)");
  ServerLog("consoles are told to connect to " + publicAddress.Host + ":" + std::to_string(publicAddress.Port) +
            (publicAddress.ProxyHost.empty()
                 ? std::string()
                 : " through the proxy at " + publicAddress.ProxyHost + ":" + std::to_string(publicAddress.ProxyPort)));
  // Other instances on the same store: their changes reach this one's consoles too.
  if (store.Shared()) server.ListenForChanges(aOptions.DbFile, store.Instance());
  std::unique_ptr<TMetricsEndpoint> metrics;
  if (aOptions.MetricsPort >= 0) {
    metrics = std::make_unique<TMetricsEndpoint>(aOptions.DbFile, ProgramVersionLine("shop-server"));
    metrics->Start(aOptions.MetricsHost, aOptions.MetricsPort);
    metrics->Serving();
  }
  ServerLog("listening on " + aOptions.ListenHost + ":" + std::to_string(server.BoundPort()));

  std::unique_ptr<TPlayerSimulator> simulator;
  if (aOptions.Simulate) {
    simulator = std::make_unique<TPlayerSimulator>(store, server.Handlers());
    simulator->Start();
    ServerLog("player simulator running");
  }

  int signal = 0;
  sigwait(&stopSignals, &signal);
  ServerLog(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
  if (metrics) metrics->Stopping();
  if (simulator) simulator->Stop();
  server.Stop();
  ServerLog("stopped");
  return 0;
}

int Installation(const TInstallationOptions& aOptions) {
  if (!IsPostgresUrl(aOptions.DbFile) && !std::ifstream(aOptions.DbFile))
    throw Exception("No store " + aOptions.DbFile + ": run serve first");
  auto opened = OpenOperatorStore(aOptions.DbFile);
  TServerStore& store = *opened;
  if (!aOptions.Logins.empty()) {
    std::lock_guard<std::mutex> lock(store.Mutex());
    store.SetInstallation(aOptions.UserName, aOptions.Logins);
    store.WaitDurable(store.MarkCommitted());
  }
  // serve records the connection settings once its store is ready: wait a
  // little for a server that is still starting.
  for (int i = 0; i < 150; ++i) {
    {
      std::lock_guard<std::mutex> lock(store.Mutex());
      if (store.GetSetting(cSettingKey) || (aOptions.Host && aOptions.Port && aOptions.Key)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  TSettings settings = InstallationSettings(store, aOptions);
  std::string path = WriteSettingsFile(settings, aOptions.OutDir, aOptions.FileMode, aOptions.FileOwner);
  std::cout << path << std::endl;
  return 0;
}
int Journal(const TJournalOptions& aOptions) {
  TJournalFilter filter;
  if (aOptions.Since) {
    try {
      filter.SinceMs = ParseJournalTime(*aOptions.Since);
    } catch (const Exception& e) {
      throw EUsage(std::string("--since: ") + e.what());
    }
  }
  filter.ShopID = aOptions.ShopID;
  filter.Account = aOptions.Account;
  // Read as it is, beside a running server: nothing is upgraded or written.
  if (!IsPostgresUrl(aOptions.DbFile) && !std::ifstream(aOptions.DbFile))
    throw Exception("No store " + aOptions.DbFile);
  TSqlDatabase db(aOptions.DbFile);
  if (!db.HasTable("journal"))
    throw Exception("The store " + db.Name() + " has no journal yet: serve it once with this shop-server");
  std::cout << JournalHeader(aOptions.Csv);
  TAuditJournal::Read(db, filter, [&](const TJournalEntry& aEntry) { std::cout << JournalLine(aEntry, aOptions.Csv); });
  std::cout << std::flush;
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (IsOpsCommand(args)) return RunOpsCommand(args);
    if (!args.empty() && IsOperatorCommand(args[0])) return RunOperatorCommand(args, std::cout);
    TServerCommandLine cl = ParseServerCommandLine(args);
    switch (cl.Mode) {
      case TServerCommandLine::cmHelp:
        std::cout << ServerUsageText() << OpsUsageText() << '\n' << OperatorUsageText();
        return 0;
      case TServerCommandLine::cmVersion:
        std::cout << ProgramVersionLine("shop-server") << std::endl;
        return 0;
      case TServerCommandLine::cmServe:
        return Serve(cl.Serve);
      case TServerCommandLine::cmInstallation:
        return Installation(cl.Installation);
      case TServerCommandLine::cmJournal:
        return Journal(cl.Journal);
    }
  } catch (const EUsage& e) {
    std::cerr << "shop-server: " << e.what() << "\n\n"
              << ServerUsageText() << OpsUsageText() << '\n'
              << OperatorUsageText();
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "shop-server: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
