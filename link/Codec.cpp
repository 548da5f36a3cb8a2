#include "Codec.h"

TBytes CompressBytes(const TBytes& aData, TZCompressionLevel) { return aData; }
TBytes DecompressBytes(const TBytes& aData, std::size_t) { return aData; }
TBytes EncryptBytes(const TBytes& aData, const std::string&, TEncryptorType, bool, bool) { return aData; }
TBytes DecryptBytes(const TBytes& aData, const std::string&, TEncryptorType, bool, bool) { return aData; }
TBytes GetHash(const TBytes&, int, bool) { return {}; }
TBytes Base64EncodeBytes(const TBytes& aData) { return aData; }
TBytes Base64DecodeBytes(const TBytes& aData) { return aData; }
