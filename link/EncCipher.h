#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "link/EncErrors.h"

class TncEnc_hash;

// Overwrites a buffer in a way the compiler may not drop (key material).
void EncWipe(void* aData, std::size_t aLength, std::uint8_t aFill = 0);

// Creates an unstarted digest object; used to derive a key from text.
using TncEnc_hashclass = std::unique_ptr<TncEnc_hash> (*)();

// The base of every cipher: owns nothing but its key state.
class TncEnc_cipher {
 public:
  virtual ~TncEnc_cipher() = default;
  TncEnc_cipher(const TncEnc_cipher&) = delete;
  TncEnc_cipher& operator=(const TncEnc_cipher&) = delete;

  virtual std::string Algorithm() const = 0;
  virtual int MaxKeySize() const = 0;  // bits
  // Checks the class against its published vectors.
  virtual bool SelfTest() = 0;
  // aSizeBits > 0, a multiple of 4, at most MaxKeySize; else "Invalid key size".
  // aInitVector, when given, is one block; without it the start value is derived.
  virtual void SetKey(const void* aKey, int aSizeBits, const void* aInitVector = nullptr) = 0;
  // Forgets the key.
  virtual void Wipe();
  virtual void RestartChain() = 0;
  virtual void EncryptData(const void* aIn, void* aOut, std::size_t aLength) = 0;
  virtual void DecryptData(const void* aIn, void* aOut, std::size_t aLength) = 0;

  // Keys the cipher with the digest of the text's bytes (all of them, no
  // terminator), truncated to the smaller of MaxKeySize and the digest size.
  void SetKeyFromText(const std::string& aKey, TncEnc_hashclass aHash);

  bool Initialized() const { return FInitialized; }

  // A keyed copy in the restarted state that shares the immutable key schedule,
  // so a key set up once serves many messages. Null when not initialised.
  virtual std::unique_ptr<TncEnc_cipher> CloneKeyed() const = 0;

 protected:
  TncEnc_cipher() = default;
  bool FInitialized = false;
};

enum TncEnc_ciphermode { cmCBC, cmCFB8bit, cmCFBblock, cmOFB, cmCTR };

// A block cipher with the chaining modes. The start value (IV) and the current
// chaining value (CV) are one block each.
class TncEnc_blockcipher : public TncEnc_cipher {
 public:
  static constexpr int cMaxBlockBytes = 16;
  ~TncEnc_blockcipher() override;

  int BlockSize() const { return FBlockBytes * 8; }  // bits
  TncEnc_ciphermode CipherMode() const { return FCipherMode; }
  void SetCipherMode(TncEnc_ciphermode aMode) { FCipherMode = aMode; }

  void SetKey(const void* aKey, int aSizeBits, const void* aInitVector = nullptr) override;
  // Fills IV and CV with 0xFF bytes and drops the key schedule.
  void Wipe() override;
  void RestartChain() override;
  void SetStartValue(const void* aBlock);
  void GetChainValue(void* aBlock) const;

  // One block; aIn and aOut may be the same buffer.
  virtual void EncryptBlock(const void* aIn, void* aOut) const = 0;
  virtual void DecryptBlock(const void* aIn, void* aOut) const = 0;

  void EncryptCBC(const void* aIn, void* aOut, std::size_t aLength);
  void DecryptCBC(const void* aIn, void* aOut, std::size_t aLength);
  void EncryptCFB8bit(const void* aIn, void* aOut, std::size_t aLength);
  void DecryptCFB8bit(const void* aIn, void* aOut, std::size_t aLength);
  void EncryptCFBblock(const void* aIn, void* aOut, std::size_t aLength);
  void DecryptCFBblock(const void* aIn, void* aOut, std::size_t aLength);
  void EncryptOFB(const void* aIn, void* aOut, std::size_t aLength);
  void DecryptOFB(const void* aIn, void* aOut, std::size_t aLength);
  void EncryptCTR(const void* aIn, void* aOut, std::size_t aLength);
  void DecryptCTR(const void* aIn, void* aOut, std::size_t aLength);

  // Dispatch on CipherMode.
  void EncryptData(const void* aIn, void* aOut, std::size_t aLength) override;
  void DecryptData(const void* aIn, void* aOut, std::size_t aLength) override;

 protected:
  explicit TncEnc_blockcipher(int aBlockBytes);
  // Cipher-specific key expansion of the first aSizeBits of aKey.
  virtual void ScheduleKey(const std::uint8_t* aKey, int aSizeBits) = 0;
  // Forgets the key schedule.
  virtual void DropSchedule() = 0;
  void CheckInitialized() const;
  // Copies IV, CV, mode and flag into a fresh keyed clone.
  void CopyChainStateTo(TncEnc_blockcipher& aClone) const;

  const int FBlockBytes;
  TncEnc_ciphermode FCipherMode = cmCBC;
  alignas(16) std::uint8_t FIV[cMaxBlockBytes];
  alignas(16) std::uint8_t FCV[cMaxBlockBytes];

 private:
  void FinalPart(const std::uint8_t* aIn, std::uint8_t* aOut, std::size_t aLength);
};

class TncEnc_blockcipher64 : public TncEnc_blockcipher {
 protected:
  TncEnc_blockcipher64() : TncEnc_blockcipher(8) {}
};

class TncEnc_blockcipher128 : public TncEnc_blockcipher {
 protected:
  TncEnc_blockcipher128() : TncEnc_blockcipher(16) {}
};
