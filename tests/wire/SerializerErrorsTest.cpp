/*
 * Checks how the serializer fails: which field kinds it refuses, and with what text, when encoding
 * and when decoding. It also checks how nested failures are prefixed and how a fixed-length array
 * checks its count. Counts read from the data are checked against the bytes left, and against a
 * per-decode memory budget, before anything is allocated. The test records are local aggregates
 * given descriptions here, some with a kind forced onto a field. The decode budget is
 * process-wide, so the last test restores its default.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "RecordDescription.h"
#include "Records.h"
#include "SerializerImpl.h"
#include "WireTestSupport.h"

// Records with a field of a kind the format cannot carry: the description names
// the kind (TOddKind), or the member's type has it (TOddCharField).
struct TOddCharField {
  std::int32_t Before = 0;
  // A char member whose default kind the format refuses. Its description below names no kind of
  // its own.
  char Letter = 0;
};
struct TOddInner {
  std::string Text;
  // Described with tkLString, so this member is what gets refused inside TOddOuter.
  std::string Narrow;
};
struct TOddOuter {
  std::int32_t Head = 0;
  TOddInner Inner;
};
// Shaped like the settings record, with an 8-bit string inside its Configuration.
struct TSettingsWithNarrowFolder {
  // Stands where TSettings has its Configuration, so the encoding error shows a real record name
  // around a refused inner field.
  TOddInner Configuration;
  TConnectionSettings ConnectionSettings;
};
struct TFixedArrayHolder {
  // A fixed-size array travels with a count, like a vector, and decoding checks that count against
  // 3.
  std::array<std::int32_t, 3> Values{};
  std::int32_t After = 0;
};
struct TDoubleArrayHolder {
  // Lets the hostile-count test size an array of 8-byte elements.
  std::vector<double> Values;
};

template <TTypeKind K>
struct TOddKind {
  std::int32_t Before = 0;
  // Typed int32 but described with kind K, so any kind can be forced onto the same layout. Before
  // keeps its default kind.
  std::int32_t Odd = 0;
};
template <TTypeKind K>
struct TRecordInfo<TOddKind<K>> {
  static constexpr auto Description =
      Describe<TOddKind<K>>("TOddKind", Field("Before", &TOddKind<K>::Before), Field("Odd", &TOddKind<K>::Odd, K));
};

template <>
struct TRecordInfo<TOddCharField> {
  static constexpr auto Description = Describe<TOddCharField>("TOddCharField", Field("Before", &TOddCharField::Before),
                                                              Field("Letter", &TOddCharField::Letter));
};
template <>
struct TRecordInfo<TOddInner> {
  static constexpr auto Description =
      Describe<TOddInner>("TOddInner", Field("Text", &TOddInner::Text), Field("Narrow", &TOddInner::Narrow, tkLString));
};
template <>
struct TRecordInfo<TOddOuter> {
  static constexpr auto Description =
      Describe<TOddOuter>("TOddOuter", Field("Head", &TOddOuter::Head), Field("Inner", &TOddOuter::Inner));
};
template <>
struct TRecordInfo<TSettingsWithNarrowFolder> {
  // Named TSettings in its description, and that is the name the encoding error reports.
  static constexpr auto Description = Describe<TSettingsWithNarrowFolder>(
      "TSettings", Field("Configuration", &TSettingsWithNarrowFolder::Configuration),
      Field("ConnectionSettings", &TSettingsWithNarrowFolder::ConnectionSettings));
};
template <>
struct TRecordInfo<TFixedArrayHolder> {
  static constexpr auto Description = Describe<TFixedArrayHolder>(
      "TFixedArrayHolder", Field("Values", &TFixedArrayHolder::Values), Field("After", &TFixedArrayHolder::After));
};
template <>
struct TRecordInfo<TDoubleArrayHolder> {
  static constexpr auto Description =
      Describe<TDoubleArrayHolder>("TDoubleArrayHolder", Field("Values", &TDoubleArrayHolder::Values));
};

class SerializerErrors : public TWireTest {};

// Encoding fails with the record and field name, whatever K is. Decoding reads Before and then
// fails on Odd with the kind's own text, so the image carries two int32 values to get that far.
template <TTypeKind K>
void ExpectKindIsRefused(const std::string& aKindText) {
  SCOPED_TRACE(aKindText);
  EXPECT_EQ(ErrorText([] { TSerializer::ToBytes(TOddKind<K>{}); }),
            "TSerializer.ToBytes: RecordToBytes: RTTI Error: TOddKind (Odd)");
  TBytes image = Int32Bytes(1);
  Append(image, Int32Bytes(2));
  EXPECT_EQ(ErrorText([&] { TSerializer::FromBytes<TOddKind<K>>(image); }),
            "RecordFromBytes: Serialization cannot handle: " + aKindText);
}

TEST_F(SerializerErrors, UnsupportedKindsFailWithTheKindsOwnTextWhenDecodingAndTheFieldNameWhenEncoding) {
  ExpectKindIsRefused<tkUnknown>("tkUnkown");
  ExpectKindIsRefused<tkChar>("tkChar");
  ExpectKindIsRefused<tkSet>("tkSet");
  ExpectKindIsRefused<tkClass>("tkClass");
  ExpectKindIsRefused<tkMethod>("tkMethod");
  ExpectKindIsRefused<tkWChar>("tkWChar");
  ExpectKindIsRefused<tkLString>("tkLString");
  ExpectKindIsRefused<tkVariant>("tkVariant");
  ExpectKindIsRefused<tkInterface>("tkInterface");
  ExpectKindIsRefused<tkClassRef>("tkClassRef");
  ExpectKindIsRefused<tkPointer>("tkPointer");
  ExpectKindIsRefused<tkProcedure>("tkProcedure");
  // Kinds the format does not name at all.
  ExpectKindIsRefused<tkString>("tkProcedure");
  ExpectKindIsRefused<tkMRecord>("tkProcedure");
}

TEST_F(SerializerErrors, AFieldOfUnsupportedKindFailsTheWholeCallWithThePrefixes) {
  EXPECT_EQ(ErrorText([] {
              TSerializer::ToBytes(TOddCharField{1, 'x'});
            }),
            "TSerializer.ToBytes: RecordToBytes: RTTI Error: TOddCharField (Letter)");

  TBytes image = Int32Bytes(1);
  Append(image, Int32Bytes(2));
  EXPECT_EQ(ErrorText([&] { TSerializer::FromBytes<TOddCharField>(image); }),
            "RecordFromBytes: Serialization cannot handle: tkChar");

  // Data that ends before the odd field never reaches it.
  EXPECT_EQ(TSerializer::FromBytes<TOddCharField>(Int32Bytes(1)).Before, 1);
}

TEST_F(SerializerErrors, ANestedFailureIsReportedWithTheOutermostRecordAndFieldOnly) {
  // Encoding reports only the outermost record and field, here Inner of TOddOuter, although the
  // refused member is Narrow inside it.
  EXPECT_EQ(ErrorText([] {
              TSerializer::ToBytes(TOddOuter{1, {"a", "b"}});
            }),
            "TSerializer.ToBytes: RecordToBytes: RTTI Error: TOddOuter (Inner)");
  EXPECT_EQ(ErrorText([] { TSerializer::ToBytes(TSettingsWithNarrowFolder{}); }),
            "TSerializer.ToBytes: RecordToBytes: RTTI Error: TSettings (Configuration)");

  // Decoding adds one prefix per level instead.
  TBytes image = Int32Bytes(1);
  // A nested record is written as a 4-byte byte count followed by its own fields, here Text and
  // Narrow. Decoding fails on Narrow's tkLString, and each record level adds one "RecordFromBytes:
  // ".
  Append(image, Int32Bytes(12));
  Append(image, Int32Bytes(1));
  Append(image, Hex({'a'}));
  Append(image, Int32Bytes(1));
  Append(image, Hex({'b', 0, 0, 0}));
  EXPECT_EQ(ErrorText([&] { TSerializer::FromBytes<TOddOuter>(image); }),
            "RecordFromBytes: RecordFromBytes: Serialization cannot handle: tkLString");
}

TEST_F(SerializerErrors, AnErrorDeepInsideTheSettingsConfigurationCarriesOnePrefixPerLevel) {
  // The Configuration block claims a ResourceFolder of 1000 bytes it does not have.
  TBytes image = Int32Bytes(8);
  // The first string count in the 8-byte Configuration piece, 1000, exceeds what follows. The
  // error passes through TSettings and Configuration, hence the two prefixes.
  Append(image, Int32Bytes(1000));
  Append(image, Int32Bytes(0));
  const std::string text = ErrorText([&] { TSerializer::FromBytes<TSettings>(image); });
  // rfind at position 0 tests that the text starts with the expected part and ignores the detail
  // after it.
  EXPECT_EQ(text.rfind("RecordFromBytes: RecordFromBytes: Range check error: string count 1000", 0), 0u) << text;
}

TEST_F(SerializerErrors, AFixedArrayMustArriveWithItsDeclaredLength) {
  TFixedArrayHolder holder;
  holder.Values = {1, 2, 3};
  holder.After = 9;
  TBytes image = TSerializer::ToBytes(holder);
  // 4 bytes of count, 12 of values and 4 for After make 20.
  ASSERT_EQ(image.size(), 20u);
  EXPECT_EQ(TBytes(image.begin(), image.begin() + 4), Int32Bytes(3));
  const auto back = TSerializer::FromBytes<TFixedArrayHolder>(image);
  EXPECT_EQ(back.Values, holder.Values);
  EXPECT_EQ(back.After, 9);

  // Only two values are counted for a three-element array, and decoding refuses that count.
  TBytes shorter = Int32Bytes(2);
  Append(shorter, Int32Bytes(1));
  Append(shorter, Int32Bytes(2));
  EXPECT_EQ(ErrorText([&] { TSerializer::FromBytes<TFixedArrayHolder>(shorter); }),
            "RecordFromBytes: Incompatible Array Lengths");
}

TEST_F(SerializerErrors, HostileCountsFailBeforeAnythingIsAllocated) {
  const auto bytes = [](std::initializer_list<TBytes> aParts) {
    TBytes out;
    for (const TBytes& p : aParts) Append(out, p);
    return out;
  };
  // Each image's count is negative or asks for more than the bytes left. Elements are charged
  // their least wire size: 3 manager-tree rows need 12 bytes at 4 each but 8 remain, and 3 doubles
  // need 24 but 20 remain. Likewise, 0x7FFFFFFF spin records cannot fit in 12 bytes.
  const struct {
    const char* Name;
    std::function<void(const TBytes&)> Decode;
    TBytes Image;
    const char* Expected;  // start of the error text
  } cases[] = {
      {"negative string count", [](const TBytes& b) { TSerializer::FromBytes<TConnectionSecurity>(b); }, Int32Bytes(-1),
       "RecordFromBytes: Range check error: negative string count -1"},
      {"string longer than the data", [](const TBytes& b) { TSerializer::FromBytes<TConnectionSecurity>(b); },
       bytes({Int32Bytes(5), Hex({'a', 'b', 'c', 'd'})}), "RecordFromBytes: Range check error: string count 5"},
      {"negative array count", [](const TBytes& b) { TSerializer::FromBytes<TGameSpinsData>(b); }, Int32Bytes(-7),
       "RecordFromBytes: Range check error: negative array count -7"},
      {"two billion records in twelve bytes", [](const TBytes& b) { TSerializer::FromBytes<TGameSpinsData>(b); },
       bytes({Int32Bytes(0x7FFFFFFF), Int32Bytes(4), Int32Bytes(1), Int32Bytes(0)}),
       "RecordFromBytes: Range check error: array count 2147483647"},
      {"records counted at four bytes each", [](const TBytes& b) { TSerializer::FromBytes<TAdminManagerTree>(b); },
       bytes({Int32Bytes(3), Int32Bytes(0), Int32Bytes(0)}), "RecordFromBytes: Range check error: array count 3"},
      {"doubles counted at eight bytes each", [](const TBytes& b) { TSerializer::FromBytes<TDoubleArrayHolder>(b); },
       bytes({Int32Bytes(3), TBytes(20)}), "RecordFromBytes: Range check error: array count 3"},
      {"byte array longer than the data", [](const TBytes& b) { TSerializer::FromBytes<TLoginSettings>(b); },
       bytes({Int32Bytes(0), Int32Bytes(9), Hex({1, 2})}), "RecordFromBytes: Range check error: array count 9"},
      {"nested piece longer than the data", [](const TBytes& b) { TSerializer::FromBytes<TSettings>(b); },
       bytes({Int32Bytes(64), Int32Bytes(0)}), "RecordFromBytes: Range check error: record count 64"},
      {"negative nested piece", [](const TBytes& b) { TSerializer::FromBytes<TAdminShopsShifts>(b); },
       bytes({Int32Bytes(1), Int32Bytes(-4)}), "RecordFromBytes: Range check error: negative record count -4"},
      {"number cut in the middle", [](const TBytes& b) { TSerializer::FromBytes<TBalanceInfo>(b); },
       bytes({Int32Bytes(1), Hex({0, 0, 0})}), "RecordFromBytes: Unexpected end of data: 8 bytes needed, 3 left"},
      {"count cut in the middle", [](const TBytes& b) { TSerializer::FromBytes<TAdminPackageInfos>(b); }, Hex({1, 0}),
       "RecordFromBytes: Unexpected end of data: 4 bytes needed, 2 left"},
  };
  for (const auto& c : cases) {
    const std::string text = ErrorText([&] { c.Decode(c.Image); });
    EXPECT_EQ(text.rfind(c.Expected, 0), 0u) << c.Name << ": " << text;
  }
}

namespace {
// Returns the number after the given /proc/self/status prefix, which the kernel gives in kB. It
// returns 0 if the file cannot be opened or no line matches, and the last match if several lines
// match.
std::size_t StatusKiB(const char* aField) {
  FILE* f = std::fopen("/proc/self/status", "r");
  char line[256];
  std::size_t value = 0;
  const std::size_t length = std::strlen(aField);
  while (f && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, aField, length) == 0) value = std::strtoull(line + length, nullptr, 10);
  if (f) std::fclose(f);
  return value;
}

// A manager tree of aRows empty rows: each row is a 4-byte piece on the wire.
TBytes EmptyRowsTree(std::int32_t aRows) {
  // Zero-filled, so each row's 4-byte piece holds nothing more; 4000000 rows make 16000004 bytes.
  TBytes image = Int32Bytes(aRows);
  image.resize(4 + static_cast<std::size_t>(aRows) * 4, 0);
  return image;
}
}  // namespace

TEST_F(SerializerErrors, ATreeOfFourMillionEmptyRowsIsRefusedWithinTheDecodeBudget) {
  // 16 MB on the wire (some 15 KB compressed) would be close to 1 GB of rows.
  // Measured in a child of its own, whose peak memory starts at what it holds.
  const pid_t child = ::fork();
  if (child == 0) {
    const TBytes image = EmptyRowsTree(4000000);
    // Resetting the peak after the image is built leaves the image out, so the later difference
    // measures only the decode.
    std::FILE* reset = std::fopen("/proc/self/clear_refs", "w");
    if (reset) {
      std::fputs("5", reset);  // the peak so far := what is resident now
      std::fclose(reset);
    }
    const std::size_t before = StatusKiB("VmHWM:");
    const std::string text = ErrorText([&] { TSerializer::FromBytes<TAdminManagerTree>(image); });
    // Both readings are in KiB, so 64 * 1024 of them is the 64 MiB limit.
    const std::size_t grown = StatusKiB("VmHWM:") - before;
    // The child exits with 1 if the decode was not refused with this text, 2 if it was refused but
    // memory grew by 64 MiB or more, and 0 otherwise. _exit skips the atexit handlers and stream
    // flushing that belong to the parent.
    const bool refused = text.rfind("RecordFromBytes: Range check error: array count 4000000 needs ", 0) == 0 &&
                         text.find("of the decode budget") != std::string::npos;
    ::_exit(!refused ? 1 : grown >= 64 * 1024 ? 2 : 0);
  }
  int status = 0;
  // The parent only reads the child's exit code, and each EXPECT_NE names which way the child
  // failed.
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(1, WEXITSTATUS(status)) << "not refused with the range check text";
  EXPECT_NE(2, WEXITSTATUS(status)) << "the refused decode took 64 MiB or more";
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(SerializerErrors, TheDecodeBudgetCountsEveryArrayAndStringOfOneDecode) {
  // The default budget is 256 << 20 bytes, i.e. 256 MiB.
  EXPECT_EQ(std::size_t{256} << 20, TSerializer::GetDecodeBudget());
  TAdminManagerTree tree;
  for (int i = 0; i < 100; ++i) {
    TAdminManagerTreeInfo row;
    row.OwnerName = std::string(1000, 'o');
    tree.Items.push_back(row);
  }
  const TBytes image = TSerializer::ToBytes(tree);
  // The budget charges each array its element count times the in-memory element size, and each
  // string its length: 100 rows plus 100 names of 1000 bytes.
  const std::size_t rows = 100 * sizeof(TAdminManagerTreeInfo), names = 100 * 1000;
  struct TCase {
    std::size_t Budget;
    const char* Expected;  // start of the error text; empty: decoded
  };
  // A budget of exactly rows + names decodes. One byte less fails at a string inside a row, two
  // prefixes deep. Below the rows alone, the array count fails first, one prefix deep, before any
  // string is read.
  const TCase cases[] = {
      {rows + names, ""},
      {rows + names - 1, "RecordFromBytes: RecordFromBytes: Range check error: string count 1000 needs 1000 bytes"},
      {rows - 1, "RecordFromBytes: Range check error: array count 100 needs "},
  };
  for (const TCase& c : cases) {
    TSerializer::SetDecodeBudget(c.Budget);
    TAdminManagerTree decoded;
    const std::string text = ErrorText([&] { decoded = TSerializer::FromBytes<TAdminManagerTree>(image); });
    EXPECT_EQ(text.rfind(c.Expected, 0), 0u) << c.Budget << ": " << text;
    // An empty Expected matches any text under rfind, so success is confirmed by the decoded row
    // count instead.
    if (!*c.Expected) {
      EXPECT_EQ(100u, decoded.Items.size());
    }
  }
  // Restores the process-wide budget so that later tests decode under the default.
  TSerializer::SetDecodeBudget(TSerializer::cDefaultDecodeBudget);
}
