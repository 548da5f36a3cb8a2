#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Bytes.h"
#include "ncServerSource.h"

// A server the console talks to in tests: a real server source on 127.0.0.1 (Twofish, a test
// key) that answers each command with the function set for it and records every request.
// A command without an answer function gets an error answer.
class TScriptedPeer {
public:
  using TAnswer = std::function<TBytes(const TBytes& aRequest)>;
  struct TRequest {
    std::int32_t Cmd;
    TBytes Data;
  };

  explicit TScriptedPeer(const std::string& aKey);
  ~TScriptedPeer();

  int Port() const { return FServer.BoundPort(); }
  void SetAnswer(std::int32_t aCmd, TAnswer aAnswer);
  std::vector<TRequest> Requests() const;
  std::vector<TRequest> Requests(std::int32_t aCmd) const;
  void Stop();

private:
  TncServerSource FServer;
  mutable std::mutex FLock;
  std::map<std::int32_t, TAnswer> FAnswers;
  std::vector<TRequest> FRequests;
};
