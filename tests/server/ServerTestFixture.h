#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Records.h"
#include "Serializer.h"
#include "TestStores.h"
#include "server/handlers/ServerHandlers.h"
#include "server/store/ServerStore.h"

// A push the handlers sent, decoded later by the test.
struct TRecordedPush {
  std::uint64_t Connection;
  std::int32_t Cmd;
  TBytes Data;
};

class TRecordingPushSink : public IPushSink {
 public:
  void Push(const std::vector<std::uint64_t>& aConnectionIDs, std::int32_t aCmd, const TBytes& aData) override {
    for (auto id : aConnectionIDs) Pushes.push_back({id, aCmd, aData});
  }
  // The pushes of one command to one connection, decoded.
  template <class T>
  std::vector<T> Of(std::uint64_t aConnection, std::int32_t aCmd) const {
    std::vector<T> out;
    for (const auto& p : Pushes)
      if (p.Connection == aConnection && p.Cmd == aCmd) out.push_back(TSerializer::FromBytes<T>(p.Data));
    return out;
  }
  std::vector<TRecordedPush> Pushes;
};

// Another server instance on the fixture's store, as a second shop-server on a shared
// store would be: its own connection, name, handlers and pushes.
struct TServerInstance {
  TServerInstance(std::unique_ptr<TServerStore> aStore, const std::string& aName, const TServerConfig& aConfig)
      : Store(std::move(aStore)) {
    Store->SetInstance(aName);
    Handlers = std::make_unique<TServerHandlers>(*Store, aConfig, &Sink);
  }
  TBytes Raw(std::uint64_t aConn, std::int32_t aCmd, const TBytes& aData) {
    return Handlers->HandleCommand(TServerConnection{aConn, "instance-test-" + std::to_string(aConn)}, aCmd, aData);
  }
  std::unique_ptr<TServerStore> Store;
  TRecordingPushSink Sink;
  std::unique_ptr<TServerHandlers> Handlers;
};

// A fresh store with the demo network, and handlers over it; a suite of these
// runs once on each kind of store (INSTANTIATE_TEST_SUITE_P with AllStoreKinds()).
class TServerFixture : public ::testing::TestWithParam<TStoreKind> {
 protected:
  // The demo network is seeded once per test program and kind of store into a
  // template (a file, a database); each test starts from a copy of it.
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;
  // A new run of the server on the same store file: handlers and store made again, nothing kept in memory.
  void Restart();
  // Another instance named aName on the same store (the fixture's own is "local").
  std::unique_ptr<TServerInstance> OpenInstance(const std::string& aName) {
    return std::make_unique<TServerInstance>(std::make_unique<TServerStore>(FFileName), aName, FConfig);
  }

  TServerConnection Connection(std::uint64_t aID) { return TServerConnection{aID, "test-" + std::to_string(aID)}; }
  // Signs in on connection aConn; the token, empty when refused.
  std::string Login(std::uint64_t aConn, const std::string& aLogin, const std::string& aPassword);
  template <class TAnswer, class TRequest>
  TAnswer Call(std::uint64_t aConn, std::int32_t aCmd, const TRequest& aRequest) {
    return TSerializer::FromBytes<TAnswer>(Raw(aConn, aCmd, TSerializer::ToBytes(aRequest)));
  }
  TBytes Raw(std::uint64_t aConn, std::int32_t aCmd, const TBytes& aData) {
    return Handlers->HandleCommand(Connection(aConn), aCmd, aData);
  }
  static TConnectionSecurity Token(const std::string& aToken) { return TConnectionSecurity{aToken}; }

  // IDs of the demo network, looked up by name.
  std::int32_t ShopID(const std::string& aName);
  std::int32_t ManagerID(const std::string& aName);
  std::vector<TAdminPlayersInfo> PlayersOf(std::int32_t aShopID);

  bool OnPostgres() const { return GetParam() == TStoreKind::Postgres; }

  // The store's file name or URL.
  std::string FFileName;
  TServerConfig FConfig;
  std::unique_ptr<TServerStore> Store;
  TRecordingPushSink Sink;
  std::unique_ptr<TServerHandlers> Handlers;
};
