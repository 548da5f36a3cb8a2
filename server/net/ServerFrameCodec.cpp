#include "ServerFrameCodec.h"

#include <algorithm>

#include "Codec.h"

TServerFrameCodec::TServerFrameCodec(std::string aKey, std::size_t aMaxInflatedSize)
    : FKey(std::move(aKey)), FMaxInflatedSize(aMaxInflatedSize) {}

TBytes TServerFrameCodec::Encode(const TncCommand& aCommand) const {
  const TBytes body = EncryptBytes(CompressBytes(aCommand.ToBytes(), zcFastest), FKey, etTwoFish, true, false);
  const auto header = ncFrameHeader(body.size());
  TBytes frame(header.begin(), header.end());
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

TncCommand TServerFrameCodec::Decode(const TBytes& aBody, std::size_t aMaxInflatedSize) const {
  const std::size_t limit = std::min(aMaxInflatedSize, FMaxInflatedSize);
  const TBytes deciphered = DecryptBytes(aBody, FKey, etTwoFish, true, false);
  const TBytes inflated = DecompressBytes(deciphered, limit);
  if (inflated.empty() && !deciphered.empty())
    throw EUnreadableFrame("decompression failed (corrupt, wrong key or over " + std::to_string(limit) +
                           " bytes inflated)");
  TncCommand command;
  try {
    command.FromBytes(inflated);
  } catch (const std::exception& e) {
    throw EUnreadableFrame(std::string("undecodable message: ") + e.what());
  }
  return command;
}
