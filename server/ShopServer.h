#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "PushDispatcher.h"
#include "ServerHandlers.h"

class TncServerSource;
class TncSourceLine;
class TServerStore;

// The server on the wire: the link's server source (zlib + Twofish under the
// link key) in front of the command handlers, with the push dispatcher.
class TShopServer {
 public:
  TShopServer(TServerStore& aStore, const TServerConfig& aConfig);
  ~TShopServer();

  // Listens on aHost:aPort (0: any free port); raises an error when it cannot.
  void Start(const std::string& aHost, int aPort);
  void Stop();
  int BoundPort() const;
  TServerHandlers& Handlers() { return *FHandlers; }

 private:
  TBytes HandleCommand(TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData);
  void Connected(TncSourceLine* aLine);
  void Disconnected(TncSourceLine* aLine);

  TServerConfig FConfig;
  TPushDispatcher FPushes;
  std::unique_ptr<TServerHandlers> FHandlers;
  std::unique_ptr<TncServerSource> FSource;
  std::mutex FLinesLock;
  std::map<TncSourceLine*, TServerConnection> FConnections;
  std::uint64_t FNextConnectionID = 1;
};
