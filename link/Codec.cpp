/*
 * Implements the link's payload transforms over zlib, the cipher and digest classes, and Base64.
 * Compression and decompression reuse zlib streams kept per thread, one deflater per level and one
 * inflater, reset after each message so earlier calls leave no trace. EncryptBytes and
 * DecryptBytes take a keyed cipher from AcquireKeyedCipher, run it over the whole buffer and wipe
 * it on every exit; GetHash feeds the data to a fresh digest object in one call.
 */
#include "link/Codec.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "link/Base64.h"
#include "link/DebugOutput.h"
#include "link/EncCipher.h"
#include "link/EncHash.h"
#include "link/EncKeyCache.h"

namespace {

int ZlibLevel(TZCompressionLevel aLevel) {
  switch (aLevel) {
    case zcNone:
      return 0;
    case zcFastest:
      return 1;
    case zcDefault:
      return Z_DEFAULT_COMPRESSION;
    case zcMax:
      return 9;
  }
  return Z_DEFAULT_COMPRESSION;
}

// Wipes the cipher whichever way the caller leaves.
struct TWipeOnExit {
  TncEnc_cipher& Cipher;
  // Runs on return and on a throw from EncryptData or DecryptData, so the keyed state is dropped
  // on every exit.
  ~TWipeOnExit() { Cipher.Wipe(); }
};

// zlib streams kept per thread and reset after each message: a fresh stream
// allocates and clears about 256 KiB, far more than a small message costs.
// A reset stream compresses exactly as a new one; one stream per level keeps
// the parameters those of a fresh deflateInit2 at that level.
// A stream that fails to reset is ended; the next use initialises it afresh.
template <int (*End)(z_streamp), int (*ResetStream)(z_streamp)>
struct TZStream {
  z_stream Stream{};
  bool Ready = false;
  ~TZStream() {
    if (Ready) End(&Stream);
  }
  void Reset() {
    // A reset keeps the allocated window and tables; on failure the stream is ended and Ready
    // cleared, so the next ThreadDeflater or ThreadInflater call initialises it again.
    if (Ready && ResetStream(&Stream) != Z_OK) {
      End(&Stream);
      Ready = false;
    }
  }
};
using TDeflater = TZStream<deflateEnd, deflateReset>;
using TInflater = TZStream<inflateEnd, inflateReset>;

TDeflater& ThreadDeflater(TZCompressionLevel aLevel) {
  thread_local TDeflater deflaters[4];
  // Indexed by the level itself so each stream keeps the level it was initialised with; an
  // out-of-range value shares the zcDefault slot and zlib's default level.
  TDeflater& deflater = deflaters[aLevel <= zcMax ? aLevel : zcDefault];
  if (!deflater.Ready) {
    deflater.Stream = z_stream{};
    const int rc = deflateInit2(&deflater.Stream, ZlibLevel(aLevel), Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) throw EZCompressionError(deflater.Stream.msg ? deflater.Stream.msg : zError(rc));
    deflater.Ready = true;
  }
  return deflater;
}

// Used only inside DecompressBytes: it carries the reason to the catch that turns it into a debug
// line.
class TDecompressionError {
 public:
  explicit TDecompressionError(std::string aReason) : Reason(std::move(aReason)) {}
  std::string Reason;
};

TInflater& ThreadInflater() {
  thread_local TInflater inflater;
  if (!inflater.Ready) {
    inflater.Stream = z_stream{};
    // Window bits 15 alone: the zlib format only, neither gzip nor raw deflate.
    const int rc = inflateInit2(&inflater.Stream, 15);
    if (rc != Z_OK) throw TDecompressionError(inflater.Stream.msg ? inflater.Stream.msg : zError(rc));
    inflater.Ready = true;
  }
  return inflater;
}

}  // namespace

TBytes CompressBytes(const TBytes& aData, TZCompressionLevel aLevel) {
  if (aData.empty()) return {};
  // avail_in is a uInt, so a larger input cannot be handed over in one call.
  if (aData.size() > UINT_MAX) throw EZCompressionError("payload too large");
  TDeflater& deflater = ThreadDeflater(aLevel);
  z_stream& stream = deflater.Stream;
  // deflateBound gives room for the whole stream, so the single deflate call with Z_FINISH must
  // reach Z_STREAM_END; any other code is an error.
  TBytes out(deflateBound(&stream, static_cast<uLong>(aData.size())));
  stream.next_in = const_cast<Bytef*>(aData.data());
  stream.avail_in = static_cast<uInt>(aData.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  // Taken before Reset, which clears stream.msg.
  const std::string message = rc == Z_STREAM_END ? std::string() : stream.msg ? stream.msg : zError(rc);
  // total_out counts only this message because the stream is fresh or was reset.
  out.resize(stream.total_out);
  deflater.Reset();
  if (rc != Z_STREAM_END) throw EZCompressionError(message);
  return out;
}

TBytes DecompressBytes(const TBytes& aData, std::size_t aMaxSize) {
  if (aData.empty()) return {};
  std::string reason;
  try {
    if (aData.size() > UINT_MAX) throw TDecompressionError("input too large");
    TInflater& inflater = ThreadInflater();
    z_stream& stream = inflater.Stream;
    struct TResetOnExit {
      TInflater& Inflater;
      ~TResetOnExit() { Inflater.Reset(); }
    } reset{inflater};
    // One byte of room past aMaxSize tells an exact fit from an overflow; SIZE_MAX has no byte to
    // add.
    const std::size_t cap = aMaxSize == SIZE_MAX ? SIZE_MAX : aMaxSize + 1;
    // Four times the input, at least 1024, at most cap, then doubled: 100 input bytes under the
    // default limit start at 1024.
    TBytes out(std::min(cap, std::max<std::size_t>(aData.size() * 4, 1024)));
    stream.next_in = const_cast<Bytef*>(aData.data());
    stream.avail_in = static_cast<uInt>(aData.size());
    std::size_t produced = 0;
    for (;;) {
      if (produced == out.size()) {
        // One byte past the limit proves the message is larger than allowed.
        if (out.size() >= cap)
          throw TDecompressionError("inflated data exceeds " + std::to_string(aMaxSize) + " bytes");
        out.resize(std::min(cap, out.size() * 2));
      }
      const std::size_t room = std::min<std::size_t>(out.size() - produced, UINT_MAX);
      stream.next_out = out.data() + produced;
      stream.avail_out = static_cast<uInt>(room);
      const int rc = inflate(&stream, Z_NO_FLUSH);
      produced += room - stream.avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc == Z_OK) continue;
      // Z_BUF_ERROR means no progress; with the input used up the stream is truncated, otherwise
      // the output was full.
      if (rc == Z_BUF_ERROR && stream.avail_in == 0) throw TDecompressionError("unexpected end of stream");
      if (rc == Z_BUF_ERROR) continue;  // output full: grow
      throw TDecompressionError(stream.msg ? stream.msg : zError(rc));
    }
    // A stream ending on the spare byte is still too large: aMaxSize 1000 with 1001 bytes produced
    // is refused.
    if (produced > aMaxSize) throw TDecompressionError("inflated data exceeds " + std::to_string(aMaxSize) + " bytes");
    out.resize(produced);
    return out;
  } catch (const TDecompressionError& e) {
    reason = e.Reason;
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "unknown error";
  }
  DebugOutput("Decompression Failed: " + reason);
  return {};
}

TBytes EncryptBytes(const TBytes& aData, const std::string& aKey, TEncryptorType aType, bool aEncryptOnHashedKey,
                    bool aBase64Output) {
  std::unique_ptr<TncEnc_cipher> cipher = AcquireKeyedCipher(aType, aKey, aEncryptOnHashedKey);
  // Without a cipher the data passes through unchanged, not Base64-encoded even when asked.
  if (!cipher) return aData;
  TWipeOnExit wipe{*cipher};
  TBytes result(aData.size());
  if (!aData.empty()) cipher->EncryptData(aData.data(), result.data(), aData.size());
  if (aBase64Output) result = Base64Encode(result);
  return result;
}

TBytes DecryptBytes(const TBytes& aData, const std::string& aKey, TEncryptorType aType, bool aEncryptOnHashedKey,
                    bool aBase64Input) {
  std::unique_ptr<TncEnc_cipher> cipher = AcquireKeyedCipher(aType, aKey, aEncryptOnHashedKey);
  if (!cipher) return aData;
  TWipeOnExit wipe{*cipher};
  // Base64 decoding comes first, the reverse of EncryptBytes, and the cipher then works in place
  // on the decoded copy.
  TBytes result = aBase64Input ? Base64Decode(aData) : aData;
  if (!result.empty()) cipher->DecryptData(result.data(), result.data(), result.size());
  return result;
}

TBytes GetHash(const TBytes& aData, int aHashAlgorithm, bool aBase64Output) {
  std::unique_ptr<TncEnc_hash> hash = CreateHash(aHashAlgorithm);
  if (!hash) return {};
  // HashSize is in bits: 256 gives a 32-byte digest.
  TBytes digest(hash->HashSize() / 8);
  hash->Start();
  hash->Feed(aData.data(), aData.size());
  hash->Finish(digest.data());
  if (!aBase64Output) return digest;
  TBytes text = Base64Encode(digest);
  // The raw digest is wiped once only its text remains.
  EncWipe(digest.data(), digest.size(), 0xFF);
  return text;
}

TBytes Base64EncodeBytes(const TBytes& aData) { return Base64Encode(aData); }
TBytes Base64DecodeBytes(const TBytes& aData) { return Base64Decode(aData); }
