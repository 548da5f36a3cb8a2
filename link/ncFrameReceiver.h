#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "wire/Bytes.h"

// Reassembly of the link's frames (magic number, little-endian body length, body)
// from the bytes of a stream, fed as they arrive. Pure: no sockets, no threads.
class TncFrameReceiver {
 public:
  enum TFeedResult { frOk, frBadHeader };  // frBadHeader: negative or over-limit size; the line must be dropped
  explicit TncFrameReceiver(std::int32_t aMaxMessageSize);
  void SetMaxMessageSize(std::int32_t aValue);
  // Consumes aCount bytes; appends every complete message body (in arrival order) to aMessages.
  // Skips stray bytes before a header exactly as the link does today; stops at a bad header.
  TFeedResult Feed(const std::uint8_t* aBuf, std::size_t aCount, std::deque<TBytes>& aMessages);
  bool InMessage() const;                    // a header was taken and its body is not complete yet
  std::int32_t MessageSize() const;          // size announced by the current header
  std::int32_t BytesToEndOfMessage() const;  // body bytes still to come
  std::string LastError() const;             // why the last frBadHeader
  void Reset();

 private:
  std::int32_t FMaxMessageSize;
  TBytes FMessageData;                // body bytes of the message being received
  std::uint8_t FHeaderBytes[8] = {};  // header bytes collected so far
  int FHeaderCount = 0;
  std::int32_t FBytesToEndOfMessage = 0;
  std::int32_t FMessageSize = 0;
  std::string FLastError;
};
