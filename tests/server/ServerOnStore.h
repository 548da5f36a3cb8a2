#pragma once
// A shop-server process on a new store of the suite's kind (TEST_P over AllStoreKinds()): its own
// file, or a database of the tests' cluster that holds the demo network already.
#include <gtest/gtest.h>

#include "ServerProcess.h"
#include "TestStores.h"

class TServerOnStoreTest : public ::testing::TestWithParam<TStoreKind> {
 protected:
  void SetUp() override {
    // A database starts with the demo network (seeding it through the server costs seconds).
    if (GetParam() == TStoreKind::Postgres) FServer.SetStore(NewDemoStoreName(TStoreKind::Postgres));
  }
  // A database goes with the test; the server's folder (and a file store in it) with FServer.
  void TearDown() override {
    if (GetParam() == TStoreKind::Postgres) RemoveStore(FServer.DbFile());
  }
  TServerProcess FServer;
};
