#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

// How many lines each source address has open, and how many of them are not signed in
// yet, against the limits of one address. An empty address (a front that names no
// client) is not counted. Network thread only.
class TAddressShares {
 public:
  enum TAdmission { adOk, adTooManyLines, adTooManyUnsigned };
  TAddressShares(std::int64_t aLinesPerAddress, std::int64_t aUnsignedPerAddress)
      : FLinesPerAddress(aLinesPerAddress), FUnsignedPerAddress(aUnsignedPerAddress) {}

  // Whether a new line from aAddress may open; counts it when it may.
  TAdmission Open(const std::string& aAddress);
  void SignedIn(const std::string& aAddress);
  void Closed(const std::string& aAddress, bool aSignedIn);
  std::int64_t Lines(const std::string& aAddress) const;
  std::int64_t Unsigned(const std::string& aAddress) const;
  std::int64_t LinesPerAddress() const { return FLinesPerAddress; }
  std::int64_t UnsignedPerAddress() const { return FUnsignedPerAddress; }

 private:
  struct TCount {
    std::int64_t Lines = 0;
    std::int64_t Unsigned = 0;
  };
  std::int64_t FLinesPerAddress;
  std::int64_t FUnsignedPerAddress;
  std::unordered_map<std::string, TCount> FCounts;  // addresses with a line open only
};
