#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/common/ServerOptions.h"
#include "server/handlers/ServerHandlers.h"
#include "server/handlers/SignInThrottle.h"
#include "server/net/LogTally.h"
#include "server/net/ServerLineHandler.h"

class TChangeListener;
class TOperatorChangeWatch;
class TSessionSweeper;
class TServerListener;
class TServerStore;

// The server on the wire: the network side (zlib + Twofish frames under the link
// key) in front of the command handlers, with sign-in throttling.
class TShopServer : private IServerLineHandler {
 public:
  TShopServer(TServerStore& aStore, const TServerConfig& aConfig, const TServerLimits& aLimits = TServerLimits());
  ~TShopServer() override;

  // Binds aHost:aPort (0: any free port) without taking lines yet, so the port is known
  // (BoundPort) before the store's sessions are taken over; raises an error when it cannot.
  void Bind(const std::string& aHost, int aPort);
  // Listens on aHost:aPort (bound first unless Bind was called); raises an error when it cannot.
  // The handlers start here: this instance's earlier run's lines end, under the store's
  // instance name as it is now.
  void Start(const std::string& aHost, int aPort);
  // Ends every line. The sessions they held are kept restorable as a restart keeps them (not
  // counted against the per-account cap): a console cut off by the stop comes back after it.
  void Stop();
  int BoundPort() const;
  // On a store other instances share: hears their changes through aConnInfo (the
  // store's libpq connection string) and pushes them to this server's consoles.
  // Call after Start.
  void ListenForChanges(const std::string& aConnInfo, const std::string& aInstance);
  // After Start.
  TServerHandlers& Handlers() { return *FHandlers; }

 private:
  struct TLine {
    TServerConnection Connection;
    std::string Address;  // what the line counts against (empty: none)
    std::int64_t FailedSignIns = 0;
    bool SignedIn = false;  // counted among the signed-in lines
  };
  void LineOpened(std::uint64_t aLineID, const std::string& aPeer) override;
  void LineClosed(std::uint64_t aLineID) override;
  void LinePeerNamed(std::uint64_t aLineID, const std::string& aPeer) override;
  TClock::time_point NotBefore(TServerRequest& aRequest) override;
  // A sign-in of the line failed or was refused; drops the line at the limit.
  void CountFailure(TServerRequest& aRequest);
  void Tick(TClock::time_point aNow) override;
  bool LongRead(std::int32_t aCmd) const override;
  TBytes Handle(TServerRequest& aRequest) override;
  void SignInAnswered(TServerRequest& aRequest, const TBytes& aAnswer);
  void LineSignedIn(std::uint64_t aLineID, bool aSignedIn = true);
  // The request's time and, for a movement, its outcome (aAnswer null: it failed).
  void CountRequest(std::int32_t aCmd, TClock::time_point aStarted, const TBytes* aAnswer);

  TServerStore& FStore;
  std::atomic<bool> FStopping{false};
  bool FStopped = false;
  TServerConfig FConfig;
  TServerLimits FLimits;
  TSignInThrottle FThrottle;
  // Failed sign-ins, logged once per address and minute with a count of the rest.
  TLogTally FFailedSignIns;
  std::unique_ptr<TServerListener> FListener;
  std::unique_ptr<TServerHandlers> FHandlers;
  std::mutex FLinesLock;
  std::map<std::uint64_t, TLine> FLines;
  std::unique_ptr<TChangeListener> FChangeListener;      // goes first: it watches a socket in FListener's loop
  std::unique_ptr<TOperatorChangeWatch> FOperatorWatch;  // likewise: a timer in that loop
  std::unique_ptr<TSessionSweeper> FSessionSweeper;      // likewise: a timer in that loop
};
