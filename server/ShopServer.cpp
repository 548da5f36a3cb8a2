#include "ShopServer.h"

#include "CodePage.h"
#include "ServerLog.h"
#include "ncServerSource.h"

TShopServer::TShopServer(TServerStore& aStore, const TServerConfig& aConfig)
    : FConfig(aConfig),
      FHandlers(std::make_unique<TServerHandlers>(aStore, aConfig, &FPushes)),
      FSource(std::make_unique<TncServerSource>()) {
  FSource->SetEncryption(etTwoFish);
  // The consoles key their cipher with the 8-bit form of the settings' key.
  FSource->SetEncryptionKey(Utf8ToAnsi(FConfig.Key));
  FSource->SetCommandProcessorType(cpThreadPool);
  FSource->OnConnected = [this](void*, TncSourceLine* aLine) { Connected(aLine); };
  FSource->OnDisconnected = [this](void*, TncSourceLine* aLine) { Disconnected(aLine); };
  FSource->OnHandleCommand = [this](void*, TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData, bool,
                                    const std::string&,
                                    const std::string&) { return HandleCommand(aLine, aCmd, aData); };
}

TShopServer::~TShopServer() { Stop(); }

void TShopServer::Start(const std::string& aHost, int aPort) {
  FSource->SetBindAddress(aHost);
  FSource->SetPort(aPort);
  try {
    FSource->SetActive(true);
  } catch (const std::exception& e) {
    throw Exception("Cannot listen on " + aHost + ":" + std::to_string(aPort) + ": " + e.what());
  }
  if (!FSource->GetActive()) throw Exception("Cannot listen on " + aHost + ":" + std::to_string(aPort));
}

void TShopServer::Stop() {
  if (FSource && FSource->GetActive()) FSource->SetActive(false);
  FPushes.Stop();
}

int TShopServer::BoundPort() const { return FSource->BoundPort(); }

void TShopServer::Connected(TncSourceLine* aLine) {
  TServerConnection c;
  {
    std::lock_guard<std::mutex> lock(FLinesLock);
    c.ID = FNextConnectionID++;
    c.Peer = aLine->PeerIP() + " #" + std::to_string(c.ID);
    FConnections[aLine] = c;
  }
  FPushes.AddConnection(
      c.ID, [this, aLine](std::int32_t aCmd, const TBytes& aData) { FSource->ExecCommand(aLine, aCmd, aData, false); },
      [this, aLine] { FSource->DisconnectLine(aLine); });
  ServerLog("connected " + c.Peer);
}

void TShopServer::Disconnected(TncSourceLine* aLine) {
  TServerConnection c;
  {
    std::lock_guard<std::mutex> lock(FLinesLock);
    auto it = FConnections.find(aLine);
    if (it == FConnections.end()) return;
    c = it->second;
    FConnections.erase(it);
  }
  FPushes.RemoveConnection(c.ID);
  FHandlers->ConnectionClosed(c.ID);
  ServerLog("disconnected " + c.Peer);
}

TBytes TShopServer::HandleCommand(TncSourceLine* aLine, std::int32_t aCmd, const TBytes& aData) {
  TServerConnection c;
  {
    std::lock_guard<std::mutex> lock(FLinesLock);
    auto it = FConnections.find(aLine);
    if (it == FConnections.end()) throw Exception("Unknown connection");
    c = it->second;
  }
  return FHandlers->HandleCommand(c, aCmd, aData);
}
