#include "LinkHealthText.h"

#include <cstdio>

std::string AgeText(std::uint32_t aMs) {
  char text[48];
  const std::uint32_t s = aMs / 1000;
  if (aMs < 10000)
    std::snprintf(text, sizeof text, "%u.%u s", s, aMs % 1000 / 100);
  else if (s < 60)
    std::snprintf(text, sizeof text, "%u s", s);
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%u min %u s", s / 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%u h %u min", s / 3600, s % 3600 / 60);
  return text;
}

std::string LinkHealthText(const TncLinkHealthInfo& aInfo, bool aWithState) {
  const std::string dot = " \u00B7 ";
  std::string out;
  if (aWithState) out = (aInfo.Connected ? "Connected" : "Not connected") + dot;
  if (aInfo.RoundTripMs)
    out += "RTT " + std::to_string(*aInfo.RoundTripMs) + " ms (" + AgeText(aInfo.RoundTripAgeMs.value_or(0)) + " ago)";
  else
    out += "RTT -";
  out += dot + "last frame " + (aInfo.FrameAgeMs ? AgeText(*aInfo.FrameAgeMs) + " ago" : std::string("-"));
  out += dot + "reconnects " + std::to_string(aInfo.Reconnects);
  if (aInfo.Undecodable) out += dot + "unreadable " + std::to_string(aInfo.Undecodable);
  return out;
}
