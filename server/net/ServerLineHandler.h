#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "wire/Bytes.h"

// One request as the network side hands it to the server.
struct TServerRequest {
  std::uint64_t LineID = 0;
  std::string Peer;
  std::string Address;  // the source address the line counts against (empty: none known)
  std::int32_t Cmd = 0;
  TBytes Data;
  // Set by the handler: the line is signed in from now on (the shorter idle limit applies).
  bool SignedIn = false;
  // Set by the handler: drop the line once the answer is sent (the handler logged why).
  bool CloseLine = false;
};

// What the network side asks of the server.
class IServerLineHandler {
 public:
  using TClock = std::chrono::steady_clock;
  virtual ~IServerLineHandler() = default;
  // On the network thread: must not block.
  virtual void LineOpened(std::uint64_t aLineID, const std::string& aPeer) = 0;
  // On a worker, once the line is closed and none of its requests runs any more.
  virtual void LineClosed(std::uint64_t aLineID) = 0;
  // On the network thread: a trusted front named the line's client; aPeer is its new name.
  virtual void LinePeerNamed(std::uint64_t /*aLineID*/, const std::string& /*aPeer*/) {}
  // On a worker, for a request that wants an answer as it takes the line's slot: the
  // earliest time it may run (it is held until then, then run without asking again);
  // TClock::time_point::max(): refused unchecked (a sign-in over the throttle's budget;
  // CloseLine set: the line is dropped once the refusal is sent).
  virtual TClock::time_point NotBefore(TServerRequest& aRequest) = 0;
  // Whether aCmd reads a long history: it runs on the readers, never holding a worker that
  // money movements need.
  virtual bool LongRead(std::int32_t /*aCmd*/) const { return false; }
  // On the network thread, about once a second.
  virtual void Tick(TClock::time_point /*aNow*/) {}
  // On a worker: the answer; an error raised becomes the error answer.
  virtual TBytes Handle(TServerRequest& aRequest) = 0;
};
