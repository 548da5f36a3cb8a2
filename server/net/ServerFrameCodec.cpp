/*
 * Converts between commands and frames. Encode serializes the command, compresses it at the
 * fastest level, enciphers it with Twofish and puts the frame header in front. DecodeWith undoes
 * these steps in reverse under a size limit and turns every failure into EUnreadableFrame. The
 * three-argument Decode lets a line use either the current key or the retiring one, and reports
 * which key read the frame.
 */
#include "server/net/ServerFrameCodec.h"

#include <algorithm>

#include "link/Codec.h"

TServerFrameCodec::TServerFrameCodec(std::string aKey, std::size_t aMaxInflatedSize, std::string aRetiringKey)
    : FKey(std::move(aKey)), FMaxInflatedSize(aMaxInflatedSize), FRetiringKey(std::move(aRetiringKey)) {}

TBytes TServerFrameCodec::Encode(const TncCommand& aCommand, bool aRetiring) const {
  // With no retiring key set, aRetiring is ignored and the current key is used.
  const std::string& key = aRetiring && HasRetiringKey() ? FRetiringKey : FKey;
  const TBytes body = EncryptBytes(CompressBytes(aCommand.ToBytes(), zcFastest), key, etTwoFish, true, false);
  const auto header = ncFrameHeader(body.size());
  TBytes frame(header.begin(), header.end());
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

TncCommand TServerFrameCodec::Decode(const TBytes& aBody, std::size_t aMaxInflatedSize) const {
  return DecodeWith(aBody, FKey, aMaxInflatedSize);
}

TncCommand TServerFrameCodec::Decode(const TBytes& aBody, std::size_t aMaxInflatedSize, bool& aRetiring) const {
  if (!HasRetiringKey()) {
    aRetiring = false;
    return DecodeWith(aBody, FKey, aMaxInflatedSize);
  }
  // The key the line used last first: a line keeps its key, so the other is tried once at most.
  const bool first = aRetiring;
  std::string error;
  // With aRetiring true, the retiring key is tried first and the current key second; with false,
  // the other way round.
  for (const bool retiring : {first, !first}) {
    try {
      TncCommand command = DecodeWith(aBody, retiring ? FRetiringKey : FKey, aMaxInflatedSize);
      aRetiring = retiring;
      return command;
    } catch (const std::exception& e) {
      // Only the current key's failure is kept for the message thrown when both keys fail.
      if (!retiring) error = e.what();  // what is said is what the key in force found
    }
  }
  throw EUnreadableFrame(error);
}

TncCommand TServerFrameCodec::DecodeWith(const TBytes& aBody, const std::string& aKey,
                                         std::size_t aMaxInflatedSize) const {
  // The tighter of the caller's limit and the codec's own limit.
  const std::size_t limit = std::min(aMaxInflatedSize, FMaxInflatedSize);
  const TBytes deciphered = DecryptBytes(aBody, aKey, etTwoFish, true, false);
  const TBytes inflated = DecompressBytes(deciphered, limit);
  // A non-empty body that inflates to nothing is treated as a failure; an empty body passes
  // through to FromBytes.
  if (inflated.empty() && !deciphered.empty())
    throw EUnreadableFrame("decompression failed (corrupt, wrong key or over " + std::to_string(limit) +
                           " bytes inflated)");
  TncCommand command;
  try {
    command.FromBytes(inflated);
  } catch (const std::exception& e) {
    // Parse errors are wrapped so that callers catch one exception type for every unreadable
    // frame.
    throw EUnreadableFrame(std::string("undecodable message: ") + e.what());
  }
  return command;
}
