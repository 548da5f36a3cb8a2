// Arbitrary bytes into the command decoding of the link: the body of a frame as
// it is inflated and decoded (TncCommand::FromBytes). A decode may fail with an
// Exception; it must never read out of bounds, inflate past its limit, or produce
// a command whose encoding does not decode to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "CodePage.h"
#include "Codec.h"
#include "DebugOutput.h"
#include "Exception.h"
#include "ncCommand.h"

namespace {
constexpr std::size_t cInflateLimit = 1 << 20;

void DecodeAndCheck(const TBytes& aBody) {
  TncCommand command;
  try {
    command.FromBytes(aBody);
  } catch (const Exception&) {
    return;
  }
  const TBytes image = command.ToBytes();
  TncCommand again;
  again.FromBytes(image);
  if (again.ToBytes() != image) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize) {
  static const bool codePageSet = [] {
    SetAnsiCodePage("CP1251");
    SetDebugOutputSink([](const std::string&) {});  // a refused stream writes a line each time
    return true;
  }();
  (void)codePageSet;
  const TBytes body(aData, aData + aSize);
  DecodeAndCheck(body);
  const TBytes inflated = DecompressBytes(body, cInflateLimit);
  if (inflated.size() > cInflateLimit) std::abort();
  DecodeAndCheck(inflated);
  return 0;
}
