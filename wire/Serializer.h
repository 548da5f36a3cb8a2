#pragma once
#include <cstddef>
#include <cstdint>

#include "Bytes.h"

// Turns a wire record into its flat byte image and back. The image carries no
// names, tags or versions: every record's field list (RecordDescriptions.h) is
// the contract, in wire order.
//
// Every record of Records.h and Settings.h has its ToBytes/FromBytes compiled
// into the wire library; include SerializerImpl.h only to serialize a record
// type of your own that has a description.
class TSerializer {
 public:
  // Encodes one top-level record; any error arrives as
  // "TSerializer.ToBytes: RecordToBytes: RTTI Error: <record> (<field>)".
  template <class T>
  static TBytes ToBytes(const T& aRecord);

  // Decodes one top-level record into a record that starts zero / empty / false.
  template <class T>
  static T FromBytes(const TBytes& aData) {
    T result{};
    FromBytes(aData, result);
    return result;
  }

  // Decodes into a prepared record: only the fields present in the data are
  // overwritten; data that ends between two fields leaves the rest as it was.
  // Errors read "RecordFromBytes: " once per nesting level, then the cause.
  template <class T>
  static void FromBytes(const TBytes& aData, T& aInOut);

  // Upper limit of the memory one decode may take for its arrays and strings
  // (bytes; 256 MiB unless set). A count that would pass it fails with
  // "Range check error" before anything is allocated.
  static constexpr std::size_t cDefaultDecodeBudget = std::size_t{256} << 20;
  static std::size_t GetDecodeBudget();
  static void SetDecodeBudget(std::size_t aValue);

  // The cores that walk one record's fields; they call themselves for nested
  // records and record elements.
  template <class T>
  static TBytes RecordToBytes(const T& aRecord);
  template <class T>
  static void RecordFromBytes(const std::uint8_t* aData, std::size_t aLength, T& aInOut);
};
