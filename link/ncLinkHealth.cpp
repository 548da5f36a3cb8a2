/*
 * Stores arrival ticks in atomics and turns them into ages only when Read is given the caller's
 * aNow, so each reading is relative to that tick.
 */
#include "link/ncLinkHealth.h"

#include "link/Tick.h"

void TncLinkHealth::AnswerArrived(std::uint32_t aSentAt, std::uint32_t aNow) {
  FRoundTrip = TickDiff(aNow, aSentAt);
  FAnswerAt = aNow;
  FHasAnswer = true;
}

void TncLinkHealth::FrameArrived(std::uint32_t aNow) {
  FFrameAt = aNow;
  FHasFrame = true;
}

// An age stays empty until its matching arrival has been recorded at least once.
TncLinkHealthInfo TncLinkHealth::Read(std::uint32_t aNow) const {
  TncLinkHealthInfo info;
  if (FHasAnswer) {
    info.RoundTripMs = FRoundTrip.load();
    info.RoundTripAgeMs = TickDiff(aNow, FAnswerAt.load());
  }
  if (FHasFrame) info.FrameAgeMs = TickDiff(aNow, FFrameAt.load());
  info.Reconnects = FReconnects.load();
  return info;
}
