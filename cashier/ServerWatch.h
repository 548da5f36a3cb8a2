#pragma once
#include <cstdint>

// Whether the server still answers, beyond the line being up: what the cashier's state label
// says while the line is connected. Pings are never answered, so silence alone tells nothing;
// the console learns it from its own requests and from a probe it sends after a silence.
// Ticks are the link's (GetTickCount), compared modulo 2^32; the window feeds them in, with the
// tick of the last frame that arrived from the server (aLastReceived).
class TServerWatch {
 public:
  // A request waiting this long for its answer: the server is not answering.
  static constexpr std::uint32_t cRequestUnansweredMs = 10000;
  // Nothing received for more than this: a probe goes out, a request that is always answered.
  static constexpr std::uint32_t cProbeAfterSilenceMs = 60000;
  // A probe with nothing received within this: the server is not answering.
  static constexpr std::uint32_t cProbeAnswerMs = 30000;

  // The server is not answering: the label says "Not answering!".
  bool NotAnswering() const { return FNotAnswering; }

  // A request is waiting for its answer since aWaitedMs; true when that changed NotAnswering.
  bool RequestWaiting(std::uint32_t aWaitedMs);
  // The request ended at aNow: answered (any answer, an error text too) or given up.
  void RequestEnded(bool aAnswered, std::uint32_t aNow);

  // Whether a probe is to go out now (none is out, and the line was silent long enough).
  bool ProbeDue(std::uint32_t aNow, std::uint32_t aLastReceived) const;
  void ProbeSent(std::uint32_t aNow);
  // Looks at the line at aNow: anything received clears what is out and NotAnswering; a probe
  // unanswered for cProbeAnswerMs sets it. True when NotAnswering changed.
  bool Check(std::uint32_t aNow, std::uint32_t aLastReceived);

  // The line went or came back: nothing is known to be unanswered.
  void Reset();

 private:
  bool FNotAnswering = false;
  bool FWaiting = false;     // NotAnswering came from a request still waiting
  std::uint32_t FSince = 0;  // NotAnswering since: anything received from then on clears it
  bool FProbeOut = false;
  std::uint32_t FProbeAt = 0;
};
