/*
 * Runs a real server source on a loopback port the system picks; its command handler records each
 * request and replies through the function registered for that command. The handler may run on
 * threads other than the test's, while tests register answers and read requests on theirs, so
 * FAnswers and FRequests are only touched under FLock. The waiting helpers keep the Qt event loop
 * turning for up to 5 s.
 */
#include "ScriptedPeer.h"

#include <QApplication>
#include <future>

#include "Codec.h"
#include "Commands.h"
#include "Exception.h"
#include "ServeEvents.h"

TScriptedPeer::TScriptedPeer(const TScriptedPeerOptions& aOptions) {
  FServer.SetBindAddress("127.0.0.1");
  FServer.SetPort(0);
  if (!aOptions.Key.empty()) {
    FServer.SetEncryption(etTwoFish);
    FServer.SetEncryptionKey(aOptions.Key);
  }
  if (aOptions.ReaderContextOnly) FServer.SetCommandProcessorType(cpReaderContextOnly);
  const bool unknownIsError = aOptions.UnknownIsError;
  // unknownIsError is captured by value because aOptions may be a temporary, such as the default
  // argument, that is gone once the constructor returns.
  FServer.OnHandleCommand = [this, unknownIsError](void*, TncSourceLine*, std::int32_t aCmd, const TBytes& aData,
                                                   bool aRequiresResult, const std::string&,
                                                   const std::string&) -> TBytes {
    TAnswer answer;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FRequests.push_back({aCmd, aData, aRequiresResult});
      auto it = FAnswers.find(aCmd);
      // The answer is copied out and run after the lock is released, so an answer can call Answer
      // or Requests without deadlocking.
      if (it != FAnswers.end()) answer = it->second;
    }
    if (answer) return answer(aData);
    if (unknownIsError) throw Exception("Unknown command " + std::to_string(aCmd));
    return TBytes();
  };
  FServer.SetActive(true);
}

TScriptedPeer::~TScriptedPeer() { Stop(); }

void TScriptedPeer::Stop() {
  FServer.SetActive(false);
  FServer.OnHandleCommand = nullptr;
}

void TScriptedPeer::Answer(std::int32_t aCmd, TAnswer aAnswer) {
  std::lock_guard<std::mutex> lock(FLock);
  FAnswers[aCmd] = std::move(aAnswer);
}

void TScriptedPeer::AnswerPlayers(const std::vector<TAdminPlayersInfo>& aPlayers) {
  const TBytes answer = TSerializer::ToBytes(TAdminPlayersInfos{aPlayers});
  Answer(cmdGetPlayersInfo, [answer](const TBytes&) { return answer; });
}

void TScriptedPeer::AnswerResponse(std::int32_t aCmd, std::int32_t aResponse) {
  const TBytes answer = TSerializer::ToBytes(TBaseResponse{aResponse});
  Answer(aCmd, [answer](const TBytes&) { return answer; });
}

std::vector<TScriptedPeer::TRequest> TScriptedPeer::Requests() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FRequests;
}

std::vector<TScriptedPeer::TRequest> TScriptedPeer::Requests(std::int32_t aCmd) const {
  std::vector<TRequest> result;
  // Filters a snapshot taken under the lock, so FLock is not held while scanning.
  for (const TRequest& request : Requests())
    if (request.Cmd == aCmd) result.push_back(request);
  return result;
}

void TScriptedPeer::ClearRequests() {
  std::lock_guard<std::mutex> lock(FLock);
  FRequests.clear();
}

bool TScriptedPeer::PumpUntil(const std::function<bool()>& aDone) {
  return ServeEventsUntil(aDone, std::chrono::seconds(5));
}

bool TScriptedPeer::WaitForRequests(std::int32_t aCmd, size_t aCount) {
  return PumpUntil([&] { return Requests(aCmd).size() >= aCount; });
}

TncSourceLine* TScriptedPeer::ConsoleLine() {
  TncSourceLine* line = nullptr;
  // Waits until the server holds a line; the first one is taken as the console's.
  PumpUntil([&] {
    const auto lines = FServer.Lines();
    line = lines.empty() ? nullptr : lines.front();
    return line != nullptr;
  });
  if (!line) throw Exception("The console is not connected");
  return line;
}

TBytes TScriptedPeer::Push(std::int32_t aCmd, const TBytes& aData) {
  TncSourceLine* line = ConsoleLine();
  // ExecCommand waits for the console's answer, so it runs on its own thread while this one serves
  // events; the by-reference captures stay valid because get() waits for that thread.
  auto answer = std::async(std::launch::async, [&] { return FServer.ExecCommand(line, aCmd, aData, true); });
  PumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  // Should the 5 s pass first, get() still blocks until ExecCommand returns, now without serving
  // events.
  return answer.get();
}

void TScriptedPeer::DropLine() { FServer.DisconnectLine(ConsoleLine()); }
