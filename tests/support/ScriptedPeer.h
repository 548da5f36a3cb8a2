#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Records.h"
#include "Serializer.h"
#include "ncSources.h"
#include "tests/support/ncServerSource.h"

struct TScriptedPeerOptions {
  std::string Key;                 // Twofish with this key; empty: no encryption
  bool ReaderContextOnly = false;  // commands handled on the line's reader instead of the pool
  bool UnknownIsError = true;      // a command without an answer: an error answer, else an empty one
};

// A server the console talks to in tests: a real server source on 127.0.0.1 that answers each
// command with the function set for it and records every request; it pushes commands to the
// console's line while the UI thread keeps serving events.
class TScriptedPeer {
 public:
  struct TRequest {
    std::int32_t Cmd;
    TBytes Data;
    bool RequiresResult;
  };
  using TAnswer = std::function<TBytes(const TBytes& aData)>;

  explicit TScriptedPeer(const TScriptedPeerOptions& aOptions = {});
  ~TScriptedPeer();
  int Port() const { return FServer.BoundPort(); }
  void Stop();

  // The answer to a command; an answer that throws goes back as an error text.
  void Answer(std::int32_t aCmd, TAnswer aAnswer);
  void AnswerPlayers(const std::vector<TAdminPlayersInfo>& aPlayers);
  void AnswerResponse(std::int32_t aCmd, std::int32_t aResponse);

  std::vector<TRequest> Requests() const;
  std::vector<TRequest> Requests(std::int32_t aCmd) const;
  void ClearRequests();
  // Pumps the UI thread's events until aCount requests of aCmd have arrived (5 s at most).
  bool WaitForRequests(std::int32_t aCmd, size_t aCount);

  // Pushes a command to the console and waits for its answer, serving the UI thread meanwhile.
  TBytes Push(std::int32_t aCmd, const TBytes& aData);
  template <class T>
  TBytes Push(std::int32_t aCmd, const T& aRecord) {
    return Push(aCmd, TSerializer::ToBytes(aRecord));
  }
  // Drops the console's line.
  void DropLine();
  // Pumps events until aDone answers true (5 s at most).
  static bool PumpUntil(const std::function<bool()>& aDone);

  TncServerSource& Server() { return FServer; }

 private:
  TncSourceLine* ConsoleLine();

  TncServerSource FServer;
  mutable std::mutex FLock;
  std::map<std::int32_t, TAnswer> FAnswers;
  std::vector<TRequest> FRequests;
};
