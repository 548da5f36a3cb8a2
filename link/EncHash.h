#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "link/EncErrors.h"

namespace CryptoPP {
class HashTransformation;
}

// The base of every digest.
class TncEnc_hash {
 public:
  virtual ~TncEnc_hash() = default;
  TncEnc_hash(const TncEnc_hash&) = delete;
  TncEnc_hash& operator=(const TncEnc_hash&) = delete;

  virtual std::string Algorithm() const = 0;
  virtual int HashSize() const = 0;  // bits
  // Checks the class against its published vectors.
  virtual bool SelfTest() = 0;
  virtual void Start() = 0;
  // Writes HashSize/8 bytes to aDigest, then wipes. "Hash not initialized" before Start.
  virtual void Finish(void* aDigest) = 0;
  virtual void Wipe() = 0;
  // "Hash not initialized" before Start.
  virtual void Feed(const void* aData, std::size_t aLength) = 0;

  bool Initialized() const { return FInitialized; }

 protected:
  TncEnc_hash() = default;
  bool FInitialized = false;
};

// A digest computed by the crypto library; the state lives only between Start
// and Finish/Wipe and is wiped when released.
class TncEnc_libhash : public TncEnc_hash {
 public:
  ~TncEnc_libhash() override;
  bool SelfTest() override;
  void Start() override;
  void Finish(void* aDigest) override;
  void Wipe() override;
  void Feed(const void* aData, std::size_t aLength) override;

 protected:
  struct TVector {
    const char* Message;
    const char* DigestHex;
  };
  TncEnc_libhash(std::unique_ptr<CryptoPP::HashTransformation> (*aCreate)(), TVector aVector);

 private:
  std::unique_ptr<CryptoPP::HashTransformation> (*FCreate)();
  TVector FVector;
  std::unique_ptr<CryptoPP::HashTransformation> FState;
};

#define NC_DECLARE_HASH(Name)                \
  class Name final : public TncEnc_libhash { \
   public:                                   \
    Name();                                  \
    std::string Algorithm() const override;  \
    int HashSize() const override;           \
  };

NC_DECLARE_HASH(TncEnc_sha1)
NC_DECLARE_HASH(TncEnc_sha256)
NC_DECLARE_HASH(TncEnc_sha384)
NC_DECLARE_HASH(TncEnc_sha512)
NC_DECLARE_HASH(TncEnc_ripemd128)
NC_DECLARE_HASH(TncEnc_ripemd160)
NC_DECLARE_HASH(TncEnc_md4)
NC_DECLARE_HASH(TncEnc_md5)
NC_DECLARE_HASH(TncEnc_tiger)

#undef NC_DECLARE_HASH

// The digest object for a GetHash number, or null for a number this build
// does not provide (HAVAL, numbers outside 1..10).
std::unique_ptr<TncEnc_hash> CreateHash(int aHashAlgorithm);
