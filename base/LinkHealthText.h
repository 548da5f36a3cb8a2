#pragma once
// The link's health as one short line of text for a status bar.
#include <cstdint>
#include <string>

#include "ncLinkHealth.h"

// "RTT 42 ms (5 s ago) · last frame 1 s ago · reconnects 0", led by "Connected · " or
// "Not connected · " with aWithState; "unreadable N" is added while messages cannot be read.
std::string LinkHealthText(const TncLinkHealthInfo& aInfo, bool aWithState);
// A time span as the line shows it: "0.4 s", "12 s", "3 min 5 s", "2 h 10 min".
std::string AgeText(std::uint32_t aMs);
