/*
 * Tracks whether the server answers, through two sources. One is the requests reported by
 * RequestWaiting and RequestEnded. The other is a probe that is sent when ProbeDue holds, recorded
 * with ProbeSent, and then judged by Check.
 */
#include "cashier/ServerWatch.h"

#include "link/Tick.h"

namespace {
// Whether aLastReceived is at or after aSince (ticks modulo 2^32, within half the range).
bool ReceivedSince(std::uint32_t aLastReceived, std::uint32_t aSince) {
  // The signed difference survives wrap-around. For example, 5 against 0xFFFFFFF0 gives 21, which
  // counts as after.
  return static_cast<std::int32_t>(aLastReceived - aSince) >= 0;
}
}  // namespace

bool TServerWatch::RequestWaiting(std::uint32_t aWaitedMs) {
  if (aWaitedMs < cRequestUnansweredMs || FNotAnswering) return false;
  FNotAnswering = true;
  FWaiting = true;
  return true;
}

void TServerWatch::RequestEnded(bool aAnswered, std::uint32_t aNow) {
  if (aAnswered) {
    FNotAnswering = false;
  } else if (FNotAnswering) {
    FSince = aNow;  // the request is over; whatever the server sends next shows it answers again
  }
  FWaiting = false;
}

bool TServerWatch::ProbeDue(std::uint32_t aNow, std::uint32_t aLastReceived) const {
  return !FProbeOut && !FNotAnswering && TickDiff(aNow, aLastReceived) > cProbeAfterSilenceMs;
}

void TServerWatch::ProbeSent(std::uint32_t aNow) {
  FProbeOut = true;
  FProbeAt = aNow;
}

bool TServerWatch::Check(std::uint32_t aNow, std::uint32_t aLastReceived) {
  const bool was = FNotAnswering;
  if (FProbeOut && ReceivedSince(aLastReceived, FProbeAt)) FProbeOut = false;
  if (FNotAnswering && !FWaiting && ReceivedSince(aLastReceived, FSince)) FNotAnswering = false;
  if (FProbeOut && TickDiff(aNow, FProbeAt) >= cProbeAnswerMs) {
    FNotAnswering = true;
    // Only data received after the probe went out clears the state.
    FSince = FProbeAt;
  }
  return FNotAnswering != was;
}

void TServerWatch::Reset() { *this = TServerWatch(); }
