#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

// How a record type is described to the serializer: its name and an ordered
// list of fields (name, kind, member). One description per record type, in wire
// order; it drives encoding, decoding and the error texts.
//
//   template <> struct TRecordInfo<TBalanceInfo> {
//     static constexpr auto Description =
//         Describe<TBalanceInfo>("TBalanceInfo", Field("ID", &TBalanceInfo::ID), ...);
//   };

// The kinds a field can have; the names are the ones the error texts use.
enum TTypeKind : std::int32_t {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray,
  tkUString,
  tkClassRef,
  tkPointer,
  tkProcedure,
  tkMRecord,
};

// Specialised once per record type with a static constexpr member Description.
template <class R>
struct TRecordInfo;

template <class R>
concept DescribedRecord = requires {
  TRecordInfo<R>::Description;
};

template <class T>
struct TIsVector : std::false_type {};
template <class T, class A>
struct TIsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct TIsStdArray : std::false_type {};
template <class T, std::size_t N>
struct TIsStdArray<std::array<T, N>> : std::true_type {};

// The kind a member of type M has; tkUnknown for a type the serializer has no
// encoding for (such a field must name its kind explicitly and fails at run time).
template <class M>
constexpr TTypeKind KindOf() {
  if constexpr (std::is_same_v<M, std::int32_t>)
    return tkInteger;
  else if constexpr (std::is_same_v<M, bool> || std::is_enum_v<M>)
    return tkEnumeration;
  else if constexpr (std::is_same_v<M, double>)
    return tkFloat;
  else if constexpr (std::is_same_v<M, std::int64_t>)
    return tkInt64;
  else if constexpr (std::is_same_v<M, std::string>)
    return tkUString;
  else if constexpr (TIsVector<M>::value)
    return tkDynArray;
  else if constexpr (TIsStdArray<M>::value)
    return tkArray;
  else if constexpr (DescribedRecord<M>)
    return tkRecord;
  else if constexpr (std::is_same_v<M, char>)
    return tkChar;
  else if constexpr (std::is_same_v<M, wchar_t> || std::is_same_v<M, char16_t>)
    return tkWChar;
  else if constexpr (std::is_pointer_v<M>)
    return tkPointer;
  else
    return tkUnknown;
}

// Whether the serializer has an encoding for members of type M (arrays: for their elements).
template <class M>
constexpr bool IsEncodable() {
  constexpr TTypeKind kind = KindOf<M>();
  if constexpr (kind == tkDynArray || kind == tkArray) {
    using E = typename M::value_type;
    return std::is_same_v<E, std::uint8_t> || IsEncodable<E>();
  } else {
    return kind == tkInteger || kind == tkEnumeration || kind == tkFloat || kind == tkInt64 || kind == tkUString ||
           kind == tkRecord;
  }
}

template <class R, class M>
struct TFieldDescription {
  using Record = R;
  using Member = M;
  const char* Name;
  M R::*Pointer;
  TTypeKind Kind;
};

// A field whose kind follows from its member's type.
template <class R, class M>
constexpr TFieldDescription<R, M> Field(const char* aName, M R::*aMember) {
  static_assert(KindOf<M>() != tkUnknown, "a member of this type needs its kind named explicitly");
  return {aName, aMember, KindOf<M>()};
}

// A field with an explicitly named kind. A kind the serializer cannot handle
// (tkChar, tkSet, tkLString, ...) makes encoding and decoding of the field fail.
template <class R, class M>
constexpr TFieldDescription<R, M> Field(const char* aName, M R::*aMember, TTypeKind aKind) {
  return {aName, aMember, aKind};
}

template <class R, class... F>
struct TRecordDescription {
  const char* Name;
  std::tuple<F...> Fields;
};

template <class R, class... F>
constexpr TRecordDescription<R, F...> Describe(const char* aName, F... aFields) {
  static_assert((std::is_same_v<typename F::Record, R> && ...), "every field must belong to the record");
  return {aName, std::tuple<F...>(aFields...)};
}
