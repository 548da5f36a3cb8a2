/*
 * Hashes and encodes bytes with Crypto++.
 */
#include "server/store/Digest.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/sha.h>

TBytes Sha256(const TBytes& aData) {
  TBytes out(CryptoPP::SHA256::DIGESTSIZE);
  CryptoPP::SHA256().CalculateDigest(out.data(), aData.data(), aData.size());
  return out;
}

std::string Base64Text(const TBytes& aData) {
  std::string out;
  // The false turns off line breaks; the source owns the encoder and sink and pumps every byte
  // before returning.
  CryptoPP::StringSource src(aData.data(), aData.size(), true,
                             new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false));
  return out;
}
