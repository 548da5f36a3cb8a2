/*
 * Counts, per source address, its open lines and those not yet signed in, and admits a new line
 * only below both limits. Open counts an admitted line as both, SignedIn takes it out of the
 * unsigned count, and Closed removes it, forgetting the address once its last line goes.
 */
#include "server/net/AddressShares.h"

TAddressShares::TAdmission TAddressShares::Open(const std::string& aAddress) {
  if (aAddress.empty()) return adOk;
  TCount& c = FCounts[aAddress];
  // The line limit is checked first: with limits 4 and 2, two unsigned lines refuse a third though
  // fewer than 4 are open.
  if (c.Lines >= FLinesPerAddress) return adTooManyLines;
  if (c.Unsigned >= FUnsignedPerAddress) return adTooManyUnsigned;
  ++c.Lines;
  ++c.Unsigned;
  return adOk;
}

void TAddressShares::SignedIn(const std::string& aAddress) {
  auto it = FCounts.find(aAddress);
  if (it != FCounts.end() && it->second.Unsigned > 0) --it->second.Unsigned;
}

void TAddressShares::Closed(const std::string& aAddress, bool aSignedIn) {
  auto it = FCounts.find(aAddress);
  if (it == FCounts.end()) return;
  --it->second.Lines;
  if (!aSignedIn) --it->second.Unsigned;
  if (it->second.Lines <= 0) FCounts.erase(it);
}

std::int64_t TAddressShares::Lines(const std::string& aAddress) const {
  auto it = FCounts.find(aAddress);
  return it == FCounts.end() ? 0 : it->second.Lines;
}

std::int64_t TAddressShares::Unsigned(const std::string& aAddress) const {
  auto it = FCounts.find(aAddress);
  return it == FCounts.end() ? 0 : it->second.Unsigned;
}
