#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "wire/Bytes.h"

enum TncCommandType : std::uint8_t { ctInitiator = 0, ctResponse = 1 };

// One message of the command link: a request, a pushed command or a response.
// Texts are UTF-8 in memory and 8-bit code-page text on the wire.
struct TncCommand {
  TncCommandType CommandType = ctInitiator;
  std::int32_t UniqueID = 0;
  std::int32_t Cmd = 0;
  TBytes Data;
  bool RequiresResult = false;
  bool AsyncExecute = false;     // local only, never transmitted
  std::uint64_t Connection = 0;  // local only: the connection of the line it arrived on (0: none)
  std::string PeerComponentHandler;
  std::string SourceComponentHandler;
  bool ResultIsErrorString = false;

  // The command encoding (31 bytes plus data and texts).
  TBytes ToBytes() const;
  // Raises "Improper message encoding" for wrong markers, a negative length or a
  // body too short for what it announces.
  void FromBytes(const TBytes& aBytes);
};

// Frame header: magic number and body length, little-endian.
constexpr std::uint32_t cncMagicHeader = 0x3FFFFFFF;
constexpr std::size_t cncHeaderSize = 8;
// The header that goes before a body of aBodySize bytes.
std::array<std::uint8_t, cncHeaderSize> ncFrameHeader(std::size_t aBodySize);
// Largest body a receiver accepts by default; a larger announcement drops the line.
constexpr std::int32_t cncDefaultMaxMessageSize = 64 * 1024 * 1024;

// Converts texts of the command encoding; ASCII passes through unchanged.
std::string ncTextToAnsi(const std::string& aText);
std::string ncAnsiToText(const std::uint8_t* aData, std::size_t aLength);
