#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "Bytes.h"
#include "Exception.h"
#include "ncCommand.h"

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
  // aKey: the link key in its 8-bit form; aMaxInflatedSize: the largest request after inflating.
  TServerFrameCodec(std::string aKey, std::size_t aMaxInflatedSize);

  // A whole frame (header and body) carrying aCommand.
  TBytes Encode(const TncCommand& aCommand) const;
  // The command a frame body carries; raises EUnreadableFrame saying why not.
  TncCommand Decode(const TBytes& aBody) const { return Decode(aBody, FMaxInflatedSize); }
  // The same with a tighter limit on the inflated size (a line not signed in yet).
  TncCommand Decode(const TBytes& aBody, std::size_t aMaxInflatedSize) const;

 private:
  std::string FKey;
  std::size_t FMaxInflatedSize;
};
