#include "server/store/InstanceLock.h"

#include "server/store/ServerStoreRows.h"
#include "server/store/SqlDatabase.h"
#include "wire/Exception.h"

namespace {
// The lock's key: a 64-bit hash of the name in its own space of keys (the store's own
// transaction locks use small fixed keys).
constexpr const char* cTryLock =
    "SELECT CASE WHEN pg_try_advisory_lock(hashtextextended('shop-server instance ' || ?1, 0)) THEN 1 ELSE 0 END";
constexpr const char* cUnlock = "SELECT pg_advisory_unlock(hashtextextended('shop-server instance ' || ?1, 0))";
}  // namespace

TInstanceLock::TInstanceLock(const std::string& aStoreUrl, const std::string& aInstance)
    : FDb(std::make_unique<TSqlDatabase>(aStoreUrl)) {
  if (IntOrZero(*FDb, cTryLock, aInstance) != 1)
    throw Exception("Another shop-server is running as instance \"" + aInstance + "\" on the store " + FDb->Name() +
                    ": give this one another name (--instance NAME) or stop the other first");
}

TInstanceLock::~TInstanceLock() = default;

bool TInstanceLock::TryOther(const std::string& aInstance) { return IntOrZero(*FDb, cTryLock, aInstance) == 1; }

void TInstanceLock::Release(const std::string& aInstance) {
  TSqlStatement st(*FDb, cUnlock);
  st.BindAll(aInstance);
  st.Step();
}
