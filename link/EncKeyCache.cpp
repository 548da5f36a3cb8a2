#include "link/EncKeyCache.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "link/EncCiphers.h"
#include "link/EncHash.h"

namespace {

std::unique_ptr<TncEnc_hash> CreateSha256() { return std::make_unique<TncEnc_sha256>(); }

class TKeyedCipherCache {
 public:
  ~TKeyedCipherCache() {
    std::lock_guard<std::mutex> lock(FLock);
    while (!FEntries.empty()) Evict();
  }

  std::unique_ptr<TncEnc_cipher> Acquire(TEncryptorType aType, const std::string& aKey, bool aHashed) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      for (std::size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i]->Matches(aType, aKey, aHashed)) {
          std::unique_ptr<TncEnc_cipher> clone = FEntries[i]->Keyed->CloneKeyed();
          std::rotate(FEntries.begin(), FEntries.begin() + i, FEntries.begin() + i + 1);
          return clone;
        }
    }
    // The set-up runs outside the lock: the other keys stay served meanwhile.
    std::unique_ptr<TncEnc_cipher> keyed = KeyedCipher(aType, aKey, aHashed);
    if (!keyed) return nullptr;
    std::unique_ptr<TncEnc_cipher> clone = keyed->CloneKeyed();
    auto entry = std::make_unique<TEntry>(TEntry{aType, aHashed, aKey, std::move(keyed)});
    std::lock_guard<std::mutex> lock(FLock);
    for (const auto& e : FEntries)
      if (e->Matches(aType, aKey, aHashed)) {  // another thread set it up first
        Wipe(*entry);
        return clone;
      }
    FEntries.insert(FEntries.begin(), std::move(entry));
    if (FEntries.size() > cCapacity) Evict();
    return clone;
  }

 private:
  static constexpr std::size_t cCapacity = 4;

  // Held by pointer so that a key text is never moved and left behind in memory.
  struct TEntry {
    TEncryptorType Type;
    bool Hashed;
    std::string Key;
    std::unique_ptr<TncEnc_cipher> Keyed;
    bool Matches(TEncryptorType aType, const std::string& aKey, bool aHashed) const {
      return Type == aType && Hashed == aHashed && Key == aKey;
    }
  };

  static void Wipe(TEntry& aEntry) {
    EncWipe(aEntry.Key.data(), aEntry.Key.size());
    aEntry.Keyed->Wipe();
  }

  // Drops the least recently used entry (FLock held).
  void Evict() {
    Wipe(*FEntries.back());
    FEntries.pop_back();
  }

  std::mutex FLock;
  std::vector<std::unique_ptr<TEntry>> FEntries;  // most recently used first
};

}  // namespace

std::unique_ptr<TncEnc_cipher> KeyedCipher(TEncryptorType aType, const std::string& aKey, bool aHashed) {
  std::unique_ptr<TncEnc_cipher> cipher = CreateCipher(aType);
  if (!cipher) return nullptr;
  if (aHashed) {
    cipher->SetKeyFromText(aKey, &CreateSha256);
  } else {
    // The raw key bytes, no more than the cipher takes; an empty key fails in SetKey.
    const long long bits = std::min<long long>(8LL * static_cast<long long>(aKey.size()), cipher->MaxKeySize());
    cipher->SetKey(aKey.data(), static_cast<int>(bits));
  }
  return cipher;
}

std::unique_ptr<TncEnc_cipher> AcquireKeyedCipher(TEncryptorType aType, const std::string& aKey, bool aHashed) {
  static TKeyedCipherCache cache;
  return cache.Acquire(aType, aKey, aHashed);
}
