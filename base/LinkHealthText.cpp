/*
 * Builds the status-bar line from link health figures by filling the caller's word patterns.
 * Filled substitutes "%1" and "%2" in one left-to-right pass, AgeText picks a pattern by the size
 * of the span, and LinkHealthText joins the parts with a middle dot.
 */
#include "LinkHealthText.h"

namespace {

// aPattern with "%1" and "%2" replaced by aFirst and aSecond.
std::string Filled(const std::string& aPattern, const std::string& aFirst, const std::string& aSecond = {}) {
  std::string out;
  for (std::size_t i = 0; i < aPattern.size(); ++i) {
    // Any other character after '%' is copied as is. Substituted text is never scanned again, so a
    // figure that contains "%1" stays literal.
    if (aPattern[i] == '%' && i + 1 < aPattern.size() && (aPattern[i + 1] == '1' || aPattern[i + 1] == '2')) {
      out += aPattern[i + 1] == '1' ? aFirst : aSecond;
      ++i;
    } else {
      out += aPattern[i];
    }
  }
  return out;
}

std::string Number(std::uint32_t aValue) { return std::to_string(aValue); }

}  // namespace

std::string AgeText(std::uint32_t aMs, const TLinkHealthWords& aWords) {
  const std::uint32_t s = aMs / 1000;
  // Below 10 s tenths are shown: 4321 ms gives "4.3 s". 3725000 ms falls through to hours: 3725 s
  // gives 1 h and 125 s % 3600 / 60 = 2 min, so "1 h 2 min".
  if (aMs < 10000) return Filled(aWords.Tenths, Number(s), Number(aMs % 1000 / 100));
  if (s < 60) return Filled(aWords.Seconds, Number(s));
  if (s < 3600) return Filled(aWords.Minutes, Number(s / 60), Number(s % 60));
  return Filled(aWords.Hours, Number(s / 3600), Number(s % 3600 / 60));
}

std::string LinkHealthText(const TncLinkHealthInfo& aInfo, bool aWithState, const TLinkHealthWords& aWords) {
  const std::string dot = " \u00B7 ";
  std::string out;
  if (aWithState) out = (aInfo.Connected ? aWords.Connected : aWords.NotConnected) + dot;
  if (aInfo.RoundTripMs)
    out += Filled(aWords.RoundTrip, Number(*aInfo.RoundTripMs), AgeText(aInfo.RoundTripAgeMs.value_or(0), aWords));
  else
    out += aWords.NoRoundTrip;
  out += dot + (aInfo.FrameAgeMs ? Filled(aWords.LastFrame, AgeText(*aInfo.FrameAgeMs, aWords)) : aWords.NoLastFrame);
  out += dot + Filled(aWords.Reconnects, Number(aInfo.Reconnects));
  if (aInfo.Undecodable) out += dot + Filled(aWords.Unreadable, Number(aInfo.Undecodable));
  return out;
}
