// Malformed requests into the server's handlers on a demo store: the first byte picks the
// command (every command number of the link, and numbers that are none), the second who
// sends it (nobody, the demo cashier, the demo manager: their session token is put in
// front of the rest, so the fuzzer reaches past the session check into each handler);
// the rest is the request record. Each input starts from a fresh copy of the demo store,
// so a finding replays alone. A request may be refused or fail with an Exception; it
// must never read out of bounds, fail with any other error, or leave the store unable to
// answer the manager's tree and the cashier's players afterwards.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "CodePage.h"
#include "Commands.h"
#include "DebugOutput.h"
#include "Exception.h"
#include "Records.h"
#include "Serializer.h"
#include "server/app/DemoNetwork.h"
#include "server/handlers/ServerHandlers.h"
#include "server/store/ServerStore.h"

namespace {

constexpr std::int32_t cCommands[] = {
    cmdLogin,
    cmdLogout,
    cmdRestoreSession,
    cmdPing,
    cmdGetUpdateFiles,
    cmdGetBLOB,
    cmdGetPlayersInfo,
    cmdDeposit,
    cmdWithdraw,
    cmdGetGameSessions,
    cmdGetGameSpins,
    cmdGetManagerTree,
    cmdGetSettingsFile,
    cmdGetCashiers,
    cmdGetPackages,
    cmdGetRTPLevels,
    cmdGetLogins,
    cmdBlockShop,
    cmdCloseShift,
    cmdGetShifts,
    cmdGetCurrentShift,
    cmdUpdateManager,
    cmdUpdateShop,
    cmdUpdatePlayer,
    cmdDeleteManager,
    cmdDeleteShop,
    cmdDeletePlayer,
    cmdPushPlayerInfo,
    cmdPushPlayerBalance,
    cmdPushShopInfo,
    cmdPushShopBalance,
    cmdPushManagerInfo,
    0,
    -1,
    70003,
};
constexpr std::size_t cCommandCount = sizeof(cCommands) / sizeof(cCommands[0]);

class TDroppingSink : public IPushSink {
 public:
  void Push(const std::vector<std::uint64_t>&, std::int32_t, const TBytes&) override {}
};

struct TRig {
  std::string Folder;
  std::string Template;
  std::string Work;
};

void RemoveStoreFiles(const std::string& aName) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((aName + suffix).c_str());
}

// The demo network seeded once into a template file; each input works on a copy. Never freed: the
// folder is removed at exit, after every static is gone.
const TRig& Rig() {
  static const TRig* rig = [] {
    SetAnsiCodePage("CP1251");
    SetDebugOutputSink([](const std::string&) {});  // the server's log of every refusal
    const char* base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/request-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    auto* made = new TRig{pattern, pattern + "/demo.db", pattern + "/work.db"};
    {
      TServerStore store(made->Template);
      SeedDemoNetwork(store);
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Rig().Folder, ignored);
    });
    return made;
  }();
  return *rig;
}

TBytes Call(TServerHandlers& aHandlers, std::uint64_t aConn, std::int32_t aCmd, const TBytes& aData) {
  return aHandlers.HandleCommand(TServerConnection{aConn, "fuzz-" + std::to_string(aConn)}, aCmd, aData);
}

std::string SignIn(TServerHandlers& aHandlers, std::uint64_t aConn, const std::string& aLogin,
                   const std::string& aPassword) {
  TAccount account;
  account.sLogin = aLogin;
  account.bPassword = PasswordDigest(aPassword);
  return TSerializer::FromBytes<TConnectionSecurity>(Call(aHandlers, aConn, cmdLogin, TSerializer::ToBytes(account)))
      .sSecurityToken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  if (aSize < 2) return 0;
  const TRig& rig = Rig();
  RemoveStoreFiles(rig.Work);
  std::filesystem::copy_file(rig.Template, rig.Work);

  constexpr std::uint64_t cCashierConn = 1, cManagerConn = 2, cNobodyConn = 3;
  {
    TServerStore store(rig.Work);
    TDroppingSink sink;
    TServerHandlers handlers(store, TServerConfig{}, &sink);
    const std::string cashier = SignIn(handlers, cCashierConn, "cashier", "cashier1");
    const std::string manager = SignIn(handlers, cManagerConn, "manager", "manager1");
    if (cashier.empty() || manager.empty()) std::abort();

    const std::int32_t cmd = cCommands[aData[0] % cCommandCount];
    const std::uint64_t conn = (aData[1] % 3 == 1) ? cCashierConn : (aData[1] % 3 == 2) ? cManagerConn : cNobodyConn;
    TBytes request;
    if (conn != cNobodyConn)
      request = TSerializer::ToBytes(TConnectionSecurity{conn == cCashierConn ? cashier : manager});
    request.insert(request.end(), aData + 2, aData + aSize);
    try {
      Call(handlers, conn, cmd, request);
    } catch (const Exception&) {
      // refused or failed as the link answers it: fine
    } catch (const std::exception& e) {
      std::fprintf(stderr, "command %d answered with a foreign error: %s\n", cmd, e.what());
      std::abort();
    }

    // Whatever the request did, the store still answers both consoles (a fresh session
    // each: the request may have ended its own).
    try {
      const std::string tree = SignIn(handlers, 4, "manager", "manager1");
      const std::string till = SignIn(handlers, 5, "cashier", "cashier1");
      if (!tree.empty()) Call(handlers, 4, cmdGetManagerTree, TSerializer::ToBytes(TConnectionSecurity{tree}));
      if (!till.empty()) Call(handlers, 5, cmdGetPlayersInfo, TSerializer::ToBytes(TConnectionSecurity{till}));
    } catch (const ERefused&) {
      // the request may have deleted or blocked the account: a refusal is an answer
    } catch (const std::exception& e) {
      std::fprintf(stderr, "after command %d the store fails: %s\n", cmd, e.what());
      std::abort();
    }
  }
  return 0;
}
