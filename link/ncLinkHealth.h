#pragma once
// How the command link is doing, as the consoles show it: the round-trip time of the
// last answered request and its age, the time since any frame arrived, and the
// reconnects since sign-in. Ticks are the link's millisecond counter (Tick.h).
#include <atomic>
#include <cstdint>
#include <optional>

// A reading at one tick.
struct TncLinkHealthInfo {
  bool Connected = false;
  std::optional<std::uint32_t> RoundTripMs;     // none before the first answer
  std::optional<std::uint32_t> RoundTripAgeMs;  // since that answer arrived
  std::optional<std::uint32_t> FrameAgeMs;      // since any frame last arrived; none before the first
  std::uint32_t Reconnects = 0;                 // since sign-in
  std::uint32_t Undecodable = 0;                // messages of this connection that could not be read
};

// The counters; written by the link's reader and callers, read from any thread.
class TncLinkHealth {
 public:
  // An answer to a request sent at aSentAt arrived at aNow.
  void AnswerArrived(std::uint32_t aSentAt, std::uint32_t aNow);
  void FrameArrived(std::uint32_t aNow);
  void Reconnected() { ++FReconnects; }
  // A new sign-in: reconnects count from zero again.
  void SignedIn() { FReconnects = 0; }

  // The counters at aNow (differences modulo 2^32).
  TncLinkHealthInfo Read(std::uint32_t aNow) const;

 private:
  std::atomic<bool> FHasAnswer{false};
  std::atomic<std::uint32_t> FRoundTrip{0};
  std::atomic<std::uint32_t> FAnswerAt{0};
  std::atomic<bool> FHasFrame{false};
  std::atomic<std::uint32_t> FFrameAt{0};
  std::atomic<std::uint32_t> FReconnects{0};
};
