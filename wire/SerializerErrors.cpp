/*
 * Holds the serializer's error raisers, compiled once and called from every template instance in
 * SerializerImpl.h. It also has the ASCII test that lets string encoding skip the code-page
 * conversion.
 */
#include <cstdint>
#include <cstring>
#include <string>

#include "SerializerImpl.h"

namespace WireDetail {

void RaiseUnsupportedKind(TTypeKind aKind) {
  // Kinds no case lists, tkArray and tkRecord among them, all print as tkProcedure.
  const char* name = "tkProcedure";  // every kind the format does not name
  switch (aKind) {
    case tkUnknown:
      name = "tkUnkown";
      break;  // spelled as peers have always seen it
    case tkChar:
      name = "tkChar";
      break;
    case tkSet:
      name = "tkSet";
      break;
    case tkClass:
      name = "tkClass";
      break;
    case tkMethod:
      name = "tkMethod";
      break;
    case tkWChar:
      name = "tkWChar";
      break;
    case tkLString:
      name = "tkLString";
      break;
    case tkVariant:
      name = "tkVariant";
      break;
    case tkInterface:
      name = "tkInterface";
      break;
    case tkClassRef:
      name = "tkClassRef";
      break;
    case tkPointer:
      name = "tkPointer";
      break;
    default:
      break;
  }
  throw Exception(std::string("Serialization cannot handle: ") + name);
}

void RaiseUnexpectedEnd(std::size_t aNeeded, std::size_t aLeft) {
  throw Exception("Unexpected end of data: " + std::to_string(aNeeded) + " bytes needed, " + std::to_string(aLeft) +
                  " left");
}

// The minimum wire size is computed unsigned, so the largest count does not overflow: 2147483647
// items of 8 bytes gives 17179869176.
void RaiseBadCount(const char* aWhat, std::int64_t aCount, std::size_t aBytesPerItem, std::size_t aLeft) {
  if (aCount < 0)
    throw Exception(std::string("Range check error: negative ") + aWhat + " count " + std::to_string(aCount));
  throw Exception(std::string("Range check error: ") + aWhat + " count " + std::to_string(aCount) + " needs at least " +
                  std::to_string(static_cast<std::uint64_t>(aCount) * aBytesPerItem) + " bytes, " +
                  std::to_string(aLeft) + " left");
}

void RaiseOverBudget(const char* aWhat, std::int64_t aCount, std::size_t aBytes, std::size_t aLeft) {
  throw Exception(std::string("Range check error: ") + aWhat + " count " + std::to_string(aCount) + " needs " +
                  std::to_string(aBytes) + " bytes of memory, " + std::to_string(aLeft) + " left of the decode budget");
}

// Raised when more than 2147483647 items or bytes must be counted, the largest value the int32
// count holds.
void RaiseTooLong(std::size_t aCount) {
  throw Exception("Range check error: " + std::to_string(aCount) + " items do not fit a 32-bit count");
}

// ORs every byte together and tests all the top bits once at the end. Any byte of 0x80 or above
// makes the text non-ASCII; an empty text returns true.
bool IsAscii(const char* aData, std::size_t aLength) {
  std::size_t i = 0;
  std::uint64_t acc = 0;
  for (; i + 8 <= aLength; i += 8) {
    std::uint64_t w;
    // memcpy reads an unaligned word without undefined behaviour. Byte order does not matter,
    // since every byte's top bit is tested alike.
    std::memcpy(&w, aData + i, 8);
    acc |= w;
  }
  for (; i < aLength; ++i) acc |= static_cast<unsigned char>(aData[i]);
  return (acc & 0x8080808080808080ull) == 0;
}

}  // namespace WireDetail
