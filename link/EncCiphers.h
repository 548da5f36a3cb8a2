#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "link/EncCipher.h"

// An expanded key of the crypto library: immutable once built, so keyed
// clones of a cipher may share it across threads. Released means wiped.
class TncEnc_keyschedule {
 public:
  virtual ~TncEnc_keyschedule() = default;
  virtual void Encrypt(const std::uint8_t* aIn, std::uint8_t* aOut) const = 0;
  virtual void Decrypt(const std::uint8_t* aIn, std::uint8_t* aOut) const = 0;
};

// A block cipher whose single-block transform is the crypto library's; the
// chaining stays ours (TncEnc_blockcipher).
template <class TBase>
class TncEnc_libcipher : public TBase {
 public:
  void EncryptBlock(const void* aIn, void* aOut) const override {
    this->CheckInitialized();
    FSchedule->Encrypt(static_cast<const std::uint8_t*>(aIn), static_cast<std::uint8_t*>(aOut));
  }
  void DecryptBlock(const void* aIn, void* aOut) const override {
    this->CheckInitialized();
    FSchedule->Decrypt(static_cast<const std::uint8_t*>(aIn), static_cast<std::uint8_t*>(aOut));
  }

 protected:
  void DropSchedule() override { FSchedule.reset(); }

  template <class TSelf>
  std::unique_ptr<TncEnc_cipher> CloneAs() const {
    if (!this->FInitialized) return nullptr;
    auto clone = std::make_unique<TSelf>();
    clone->FSchedule = FSchedule;
    this->CopyChainStateTo(*clone);
    return clone;
  }

  std::shared_ptr<const TncEnc_keyschedule> FSchedule;
};

#define NC_DECLARE_BLOCKCIPHER(Name, Base)                              \
  class Name final : public Base {                                      \
   public:                                                              \
    std::string Algorithm() const override;                             \
    int MaxKeySize() const override;                                    \
    bool SelfTest() override;                                           \
    std::unique_ptr<TncEnc_cipher> CloneKeyed() const override;         \
                                                                        \
   protected:                                                           \
    void ScheduleKey(const std::uint8_t* aKey, int aSizeBits) override; \
  };

NC_DECLARE_BLOCKCIPHER(TncEnc_twofish, TncEnc_libcipher<TncEnc_blockcipher128>)
NC_DECLARE_BLOCKCIPHER(TncEnc_rijndael, TncEnc_libcipher<TncEnc_blockcipher128>)
NC_DECLARE_BLOCKCIPHER(TncEnc_cast256, TncEnc_libcipher<TncEnc_blockcipher128>)
NC_DECLARE_BLOCKCIPHER(TncEnc_blowfish, TncEnc_libcipher<TncEnc_blockcipher64>)
NC_DECLARE_BLOCKCIPHER(TncEnc_cast128, TncEnc_libcipher<TncEnc_blockcipher64>)
NC_DECLARE_BLOCKCIPHER(TncEnc_idea, TncEnc_libcipher<TncEnc_blockcipher64>)

class TncEnc_customdes : public TncEnc_libcipher<TncEnc_blockcipher64> {};
NC_DECLARE_BLOCKCIPHER(TncEnc_des, TncEnc_customdes)
NC_DECLARE_BLOCKCIPHER(TncEnc_3des, TncEnc_customdes)

#undef NC_DECLARE_BLOCKCIPHER

// RC4, the stream cipher: the keystream restarts from the key on RestartChain.
class TncEnc_rc4 final : public TncEnc_cipher {
 public:
  TncEnc_rc4();
  ~TncEnc_rc4() override;
  std::string Algorithm() const override;
  int MaxKeySize() const override;
  bool SelfTest() override;
  void SetKey(const void* aKey, int aSizeBits, const void* aInitVector = nullptr) override;
  void Wipe() override;
  void RestartChain() override;
  void EncryptData(const void* aIn, void* aOut, std::size_t aLength) override;
  void DecryptData(const void* aIn, void* aOut, std::size_t aLength) override;
  std::unique_ptr<TncEnc_cipher> CloneKeyed() const override;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// The cipher object for a TEncryptorType value, unkeyed, or null for a type
// this build does not provide (and for 0 and numbers above 19).
std::unique_ptr<TncEnc_cipher> CreateCipher(int aEncryptorType);
