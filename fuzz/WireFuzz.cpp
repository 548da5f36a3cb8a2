// Arbitrary bytes into the decoders of the records that arrive from outside:
// the settings file, the account tree, the shifts and the spins. A decode may
// fail with an Exception; it must never read out of bounds, allocate beyond what
// the data can hold, or produce a record whose image does not decode to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CodePage.h"
#include "Exception.h"
#include "Records.h"
#include "Serializer.h"
#include "Settings.h"

namespace {

template <class T>
void DecodeAndCheck(const TBytes& aData) {
  T record;
  try {
    TSerializer::FromBytes(aData, record);
  } catch (const Exception&) {
    return;  // refused data is fine; the sanitizers watch how it was refused
  }
  // Once decoded, a record's image is a fixed point of encode / decode.
  const TBytes image = TSerializer::ToBytes(record);
  const TBytes again = TSerializer::ToBytes(TSerializer::FromBytes<T>(image));
  if (image != again) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  static const bool codePageSet = [] {
    SetAnsiCodePage("CP1251");
    return true;
  }();
  (void)codePageSet;
  const TBytes data(aData, aData + aSize);
  DecodeAndCheck<TSettings>(data);
  DecodeAndCheck<TAdminManagerTree>(data);
  DecodeAndCheck<TAdminShopsShifts>(data);
  DecodeAndCheck<TGameSpinsData>(data);
  return 0;
}
