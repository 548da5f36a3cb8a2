#include "ScriptedPeer.h"

#include "Exception.h"

TScriptedPeer::TScriptedPeer(const std::string& aKey) {
  FServer.SetBindAddress("127.0.0.1");
  // Port 0 lets the system choose; Port() reads the bound one.
  FServer.SetPort(0);
  FServer.SetEncryption(etTwoFish);
  FServer.SetEncryptionKey(aKey);
  FServer.OnHandleCommand = [this](void*, TncSourceLine*, std::int32_t aCmd, const TBytes& aData, bool,
                                   const std::string&, const std::string&) -> TBytes {
    TAnswer answer;
    {
      // The request is recorded before the lookup, so unknown commands show up too; the answer is
      // copied here and called outside the lock.
      std::lock_guard<std::mutex> lock(FLock);
      FRequests.push_back({aCmd, aData});
      auto found = FAnswers.find(aCmd);
      if (found != FAnswers.end()) answer = found->second;
    }
    if (!answer) throw Exception("Unknown command " + std::to_string(aCmd));
    return answer(aData);
  };
  FServer.SetActive(true);
}

TScriptedPeer::~TScriptedPeer() { Stop(); }

void TScriptedPeer::Stop() {
  FServer.SetActive(false);
  FServer.OnHandleCommand = nullptr;
}

void TScriptedPeer::SetAnswer(std::int32_t aCmd, TAnswer aAnswer) {
  std::lock_guard<std::mutex> lock(FLock);
  FAnswers[aCmd] = std::move(aAnswer);
}

std::vector<TScriptedPeer::TRequest> TScriptedPeer::Requests() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FRequests;
}

std::vector<TScriptedPeer::TRequest> TScriptedPeer::Requests(std::int32_t aCmd) const {
  std::vector<TRequest> found;
  for (const TRequest& r : Requests())
    if (r.Cmd == aCmd) found.push_back(r);
  return found;
}
