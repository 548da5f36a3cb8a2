#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ServerHandlers.h"
#include "ServerLineHandler.h"
#include "ServerOptions.h"
#include "SignInThrottle.h"

class TChangeListener;
class TSessionSweeper;
class TServerListener;
class TServerStore;

// The server on the wire: the network side (zlib + Twofish frames under the link
// key) in front of the command handlers, with sign-in throttling.
class TShopServer : private IServerLineHandler {
 public:
  TShopServer(TServerStore& aStore, const TServerConfig& aConfig, const TServerLimits& aLimits = TServerLimits());
  ~TShopServer() override;

  // Listens on aHost:aPort (0: any free port); raises an error when it cannot.
  void Start(const std::string& aHost, int aPort);
  void Stop();
  int BoundPort() const;
  // On a store other instances share: hears their changes through aConnInfo (the
  // store's libpq connection string) and pushes them to this server's consoles.
  // Call after Start.
  void ListenForChanges(const std::string& aConnInfo, const std::string& aInstance);
  TServerHandlers& Handlers() { return *FHandlers; }

 private:
  struct TLine {
    TServerConnection Connection;
    std::int64_t FailedSignIns = 0;
    bool SignedIn = false;  // counted among the signed-in lines
  };
  void LineOpened(std::uint64_t aLineID, const std::string& aPeer) override;
  void LineClosed(std::uint64_t aLineID) override;
  TClock::time_point NotBefore(const TServerRequest& aRequest) override;
  TBytes Handle(TServerRequest& aRequest) override;
  void SignInAnswered(TServerRequest& aRequest, const TBytes& aAnswer);
  void LineSignedIn(std::uint64_t aLineID, bool aSignedIn = true);
  // The request's time and, for a movement, its outcome (aAnswer null: it failed).
  void CountRequest(std::int32_t aCmd, TClock::time_point aStarted, const TBytes* aAnswer);

  TServerConfig FConfig;
  TServerLimits FLimits;
  TSignInThrottle FThrottle;
  std::unique_ptr<TServerListener> FListener;
  std::unique_ptr<TServerHandlers> FHandlers;
  TServerStore& FStore;
  std::mutex FLinesLock;
  std::map<std::uint64_t, TLine> FLines;
  std::unique_ptr<TChangeListener> FChangeListener;  // goes first: it watches a socket in FListener's loop
  std::unique_ptr<TSessionSweeper> FSessionSweeper;  // goes first too: its timer is in FListener's loop
};
