#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "Bytes.h"

// Byte-fed reassembly of the link's frames (magic number, body length, body): no
// sockets, no threads. A header that announces a negative or too large body ends
// the stream: the line must be dropped.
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
  std::uint8_t FHeader[8] = {};
  int FHeaderCount = 0;
  std::int32_t FMessageSize = 0;
  std::int32_t FBytesToEnd = 0;
  TBytes FMessage;
  std::string FLastError;
};
