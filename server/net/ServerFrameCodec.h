#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "link/ncCommand.h"
#include "wire/Bytes.h"
#include "wire/Exception.h"

// A frame body the server cannot read: the line it came on is dropped.
class EUnreadableFrame : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EUnreadableFrame"; }
};

// The server's side of the link's message transforms: command encoding, zlib
// (fastest level) and Twofish under the hashed link key. Stateless and
// thread-safe: workers decode requests and encode answers with it.
class TServerFrameCodec {
 public:
  // aKey: the link key in its 8-bit form; aMaxInflatedSize: the largest request after inflating;
  // aRetiringKey (8-bit, empty: none): the key being replaced, still read while consoles move to aKey.
  TServerFrameCodec(std::string aKey, std::size_t aMaxInflatedSize, std::string aRetiringKey = std::string());

  // A whole frame (header and body) carrying aCommand, under the key (aRetiring: the retiring one).
  TBytes Encode(const TncCommand& aCommand, bool aRetiring = false) const;
  // The command a frame body carries; raises EUnreadableFrame saying why not.
  TncCommand Decode(const TBytes& aBody) const { return Decode(aBody, FMaxInflatedSize); }
  // The same with a tighter limit on the inflated size (a line not signed in yet).
  TncCommand Decode(const TBytes& aBody, std::size_t aMaxInflatedSize) const;
  // The same with the retiring key too: tries the key aRetiring names first (the one the line
  // used last), then the other, and sets aRetiring to the one that read it.
  TncCommand Decode(const TBytes& aBody, std::size_t aMaxInflatedSize, bool& aRetiring) const;
  bool HasRetiringKey() const { return !FRetiringKey.empty(); }

 private:
  TncCommand DecodeWith(const TBytes& aBody, const std::string& aKey, std::size_t aMaxInflatedSize) const;

  std::string FKey;
  std::size_t FMaxInflatedSize;
  std::string FRetiringKey;
};
