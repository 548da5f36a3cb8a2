#pragma once
// The serializer's generic walk over a record description. Included by the wire
// library, which compiles ToBytes/FromBytes for every record of the system, and
// by code that serializes a described record type of its own.
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "CodePage.h"
#include "Exception.h"
#include "RecordDescription.h"
#include "RecordDescriptions.h"
#include "Serializer.h"

// Numbers are copied as their in-memory bytes: the wire is little-endian.
static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

namespace WireDetail {

// "Serialization cannot handle: tk..." for a kind the format has no encoding for.
[[noreturn]] void RaiseUnsupportedKind(TTypeKind aKind);
[[noreturn]] void RaiseUnexpectedEnd(std::size_t aNeeded, std::size_t aLeft);
[[noreturn]] void RaiseBadCount(const char* aWhat, std::int64_t aCount, std::size_t aBytesPerItem, std::size_t aLeft);
[[noreturn]] void RaiseTooLong(std::size_t aCount);
[[noreturn]] void RaiseOverBudget(const char* aWhat, std::int64_t aCount, std::size_t aBytes, std::size_t aLeft);
bool IsAscii(const char* aData, std::size_t aLength);

// Output with amortised growth; Finish() cuts it to the bytes written.
class TWriter {
 public:
  std::uint8_t* Reserve(std::size_t aCount) {
    if (FBuffer.size() - FPos < aCount) Grow(aCount);
    std::uint8_t* p = FBuffer.data() + FPos;
    FPos += aCount;
    return p;
  }
  template <class V>
  void Put(V aValue) {
    std::memcpy(Reserve(sizeof(V)), &aValue, sizeof(V));
  }
  void PutBytes(const void* aData, std::size_t aCount) {
    if (aCount) std::memcpy(Reserve(aCount), aData, aCount);
  }
  void PutCount(std::size_t aCount) {
    if (aCount > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) RaiseTooLong(aCount);
    Put<std::int32_t>(static_cast<std::int32_t>(aCount));
  }
  std::size_t Position() const { return FPos; }
  void PatchCount(std::size_t aAt, std::size_t aCount) {
    if (aCount > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) RaiseTooLong(aCount);
    const std::int32_t v = static_cast<std::int32_t>(aCount);
    std::memcpy(FBuffer.data() + aAt, &v, sizeof v);
  }
  TBytes Finish() {
    FBuffer.resize(FPos);
    return std::move(FBuffer);
  }

 private:
  void Grow(std::size_t aCount) {
    std::size_t size = FBuffer.size() < 256 ? 256 : FBuffer.size() * 2;
    while (size - FPos < aCount) size *= 2;
    FBuffer.resize(size);
  }
  TBytes FBuffer;
  std::size_t FPos = 0;
};

// Input bounded by the end of its piece: nothing is read or allocated beyond it.
// Budget is what the whole decode may still allocate for arrays and strings; it is
// shared by the readers of nested pieces.
struct TReader {
  const std::uint8_t* P;
  const std::uint8_t* End;
  std::size_t* Budget;

  std::size_t Left() const { return static_cast<std::size_t>(End - P); }
  template <class V>
  V Get() {
    if (Left() < sizeof(V)) RaiseUnexpectedEnd(sizeof(V), Left());
    V v;
    std::memcpy(&v, P, sizeof(V));
    P += sizeof(V);
    return v;
  }
  // A count of items of at least aBytesPerItem bytes each on the wire and
  // aMemoryPerItem bytes each in memory: negative counts, counts the remaining
  // bytes cannot hold and counts whose memory passes the decode budget fail before
  // anything is allocated. (A nested record takes 4 bytes on the wire and may take
  // a few hundred in memory: the bytes left alone do not bound the memory.)
  std::size_t GetCount(const char* aWhat, std::size_t aBytesPerItem, std::size_t aMemoryPerItem) {
    const std::int32_t n = Get<std::int32_t>();
    if (n < 0 || static_cast<std::size_t>(n) * aBytesPerItem > Left()) RaiseBadCount(aWhat, n, aBytesPerItem, Left());
    const std::size_t memory = static_cast<std::size_t>(n) * aMemoryPerItem;
    if (memory > *Budget) RaiseOverBudget(aWhat, n, memory, *Budget);
    *Budget -= memory;
    return static_cast<std::size_t>(n);
  }
};

template <class M>
constexpr std::size_t MinimumWidth() {
  if constexpr (std::is_same_v<M, std::uint8_t>)
    return 1;
  else if constexpr (std::is_same_v<M, double> || std::is_same_v<M, std::int64_t>)
    return 8;
  else if constexpr (TIsStdArray<M>::value) {
    return 4 + std::tuple_size_v<M> * MinimumWidth<typename M::value_type>();
  } else
    return 4;  // int32, Boolean, enumeration, counted string / record / array
}

// Element kinds copied as one raw block of bytes inside variable-length arrays.
template <class E>
constexpr bool RawBlockElement = std::is_same_v<E, std::uint8_t> || std::is_same_v<E, std::int32_t>;

template <class T>
void WriteRecord(TWriter& aOut, const T& aRecord);
template <class T>
void ReadRecord(TReader aIn, T& aRecord);

template <class M>
void WriteValue(TWriter& aOut, const M& aValue) {
  if constexpr (std::is_same_v<M, std::int32_t> || std::is_same_v<M, double> || std::is_same_v<M, std::int64_t>) {
    aOut.Put<M>(aValue);
  } else if constexpr (std::is_same_v<M, bool>) {
    aOut.Put<std::int32_t>(aValue ? 1 : 0);
  } else if constexpr (std::is_enum_v<M>) {
    aOut.Put<std::int32_t>(static_cast<std::int32_t>(aValue));
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (IsAscii(aValue.data(), aValue.size())) {
      aOut.PutCount(aValue.size());
      aOut.PutBytes(aValue.data(), aValue.size());
    } else {
      const std::string ansi = Utf8ToAnsi(aValue);
      aOut.PutCount(ansi.size());
      aOut.PutBytes(ansi.data(), ansi.size());
    }
  } else if constexpr (TIsVector<M>::value) {
    using E = typename M::value_type;
    aOut.PutCount(aValue.size());
    if constexpr (RawBlockElement<E>) {
      aOut.PutBytes(aValue.data(), aValue.size() * sizeof(E));
    } else {
      for (const E& e : aValue) WriteValue(aOut, e);
    }
  } else if constexpr (TIsStdArray<M>::value) {
    aOut.PutCount(aValue.size());
    for (const auto& e : aValue) WriteValue(aOut, e);
  } else if constexpr (DescribedRecord<M>) {
    // A nested record: its byte count, patched once its image is written.
    const std::size_t at = aOut.Position();
    aOut.Reserve(4);
    WriteRecord(aOut, aValue);
    aOut.PatchCount(at, aOut.Position() - at - 4);
  } else {
    static_assert(IsEncodable<M>(), "no encoding for this type");
  }
}

template <class M>
void ReadValue(TReader& aIn, M& aValue) {
  if constexpr (std::is_same_v<M, std::int32_t> || std::is_same_v<M, double> || std::is_same_v<M, std::int64_t>) {
    aValue = aIn.Get<M>();
  } else if constexpr (std::is_same_v<M, bool>) {
    aValue = aIn.Get<std::int32_t>() != 0;
  } else if constexpr (std::is_enum_v<M>) {
    aValue = static_cast<M>(aIn.Get<std::int32_t>());
  } else if constexpr (std::is_same_v<M, std::string>) {
    const std::size_t n = aIn.GetCount("string", 1, 1);
    aValue.clear();
    AppendAnsiAsUtf8(aIn.P, n, aValue);
    aIn.P += n;
  } else if constexpr (TIsVector<M>::value) {
    using E = typename M::value_type;
    const std::size_t n = aIn.GetCount("array", MinimumWidth<E>(), sizeof(E));
    aValue.resize(n);
    if constexpr (RawBlockElement<E>) {
      if (n) std::memcpy(aValue.data(), aIn.P, n * sizeof(E));
      aIn.P += n * sizeof(E);
    } else {
      for (E& e : aValue) ReadValue(aIn, e);
    }
  } else if constexpr (TIsStdArray<M>::value) {
    const std::int32_t n = aIn.Get<std::int32_t>();
    if (n < 0 || static_cast<std::size_t>(n) != aValue.size()) throw Exception("Incompatible Array Lengths");
    for (auto& e : aValue) ReadValue(aIn, e);
  } else if constexpr (DescribedRecord<M>) {
    // The nested piece is decoded on its own: a short piece leaves its trailing
    // fields unchanged, surplus bytes inside it are skipped with it.
    const std::size_t n = aIn.GetCount("record", 1, 0);  // its memory is part of its owner
    ReadRecord(TReader{aIn.P, aIn.P + n, aIn.Budget}, aValue);
    aIn.P += n;
  } else {
    static_assert(IsEncodable<M>(), "no decoding for this type");
  }
}

// Checks that the described kind is the one the member's type has; a field
// described with any other kind cannot be handled.
template <class F>
void CheckKind(const F& aField) {
  using M = typename F::Member;
  constexpr TTypeKind natural = KindOf<M>();
  const bool ok = IsEncodable<M>() && (aField.Kind == natural || (natural == tkUString && aField.Kind == tkWString));
  if (!ok) RaiseUnsupportedKind(aField.Kind);
}

template <class T>
void WriteRecord(TWriter& aOut, const T& aRecord) {
  constexpr auto& d = TRecordInfo<T>::Description;
  try {
    std::apply(
        [&](const auto&... aField) {
          (
              [&](const auto& aF) {
                try {
                  CheckKind(aF);
                  using M = typename std::remove_cvref_t<decltype(aF)>::Member;
                  if constexpr (IsEncodable<M>()) WriteValue(aOut, aRecord.*(aF.Pointer));
                } catch (...) {
                  // The inner cause is replaced: the error names this record and field.
                  throw Exception(std::string("RTTI Error: ") + d.Name + " (" + aF.Name + ")");
                }
              }(aField),
              ...);
        },
        d.Fields);
  } catch (const std::exception& e) {
    throw Exception(std::string("RecordToBytes: ") + e.what());
  }
}

template <class T>
void ReadRecord(TReader aIn, T& aRecord) {
  constexpr auto& d = TRecordInfo<T>::Description;
  try {
    std::apply(
        [&](const auto&... aField) {
          (
              [&](const auto& aF) {
                // Data that ends between two fields leaves the rest as it was.
                if (aIn.P >= aIn.End) return;
                CheckKind(aF);
                using M = typename std::remove_cvref_t<decltype(aF)>::Member;
                if constexpr (IsEncodable<M>()) ReadValue(aIn, aRecord.*(aF.Pointer));
              }(aField),
              ...);
        },
        d.Fields);
  } catch (const std::exception& e) {
    throw Exception(std::string("RecordFromBytes: ") + e.what());
  }
}

}  // namespace WireDetail

template <class T>
TBytes TSerializer::RecordToBytes(const T& aRecord) {
  WireDetail::TWriter out;
  WireDetail::WriteRecord(out, aRecord);
  return out.Finish();
}

template <class T>
void TSerializer::RecordFromBytes(const std::uint8_t* aData, std::size_t aLength, T& aInOut) {
  std::size_t budget = GetDecodeBudget();
  WireDetail::ReadRecord(WireDetail::TReader{aData, aData + aLength, &budget}, aInOut);
}

template <class T>
TBytes TSerializer::ToBytes(const T& aRecord) {
  try {
    return RecordToBytes(aRecord);
  } catch (const std::exception& e) {
    throw Exception(std::string("TSerializer.ToBytes: ") + e.what());
  }
}

template <class T>
void TSerializer::FromBytes(const TBytes& aData, T& aInOut) {
  RecordFromBytes(aData.data(), aData.size(), aInOut);
}
