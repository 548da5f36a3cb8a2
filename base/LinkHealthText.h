#pragma once
// The link's health as one short line of text for a status bar.
#include <cstdint>
#include <string>

#include "ncLinkHealth.h"

// The words of the line, "%1" and "%2" standing for the figures; the window gives them in the
// language it shows.
struct TLinkHealthWords {
  std::string Connected = "Connected";
  std::string NotConnected = "Not connected";
  std::string RoundTrip = "RTT %1 ms (%2 ago)";
  std::string NoRoundTrip = "RTT -";
  std::string LastFrame = "last frame %1 ago";
  std::string NoLastFrame = "last frame -";
  std::string Reconnects = "reconnects %1";
  std::string Unreadable = "unreadable %1";
  std::string Tenths = "%1.%2 s";
  std::string Seconds = "%1 s";
  std::string Minutes = "%1 min %2 s";
  std::string Hours = "%1 h %2 min";
};

// "RTT 42 ms (5 s ago) · last frame 1 s ago · reconnects 0", led by "Connected · " or
// "Not connected · " with aWithState; "unreadable N" is added while messages cannot be read.
std::string LinkHealthText(const TncLinkHealthInfo& aInfo, bool aWithState,
                           const TLinkHealthWords& aWords = TLinkHealthWords());
// A time span as the line shows it: "0.4 s", "12 s", "3 min 5 s", "2 h 10 min".
std::string AgeText(std::uint32_t aMs, const TLinkHealthWords& aWords = TLinkHealthWords());
