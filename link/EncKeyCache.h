#pragma once
#include <memory>
#include <string>

#include "link/Codec.h"
#include "link/EncCipher.h"

// A cipher of the type keyed from aKey as EncryptBytes keys it (the SHA-256
// digest of the text when aHashed, else the raw bytes), in the restarted state;
// null for a type this build does not provide. Key errors propagate.
std::unique_ptr<TncEnc_cipher> KeyedCipher(TEncryptorType aType, const std::string& aKey, bool aHashed);

// The same, served from the keyed ciphers of the last few keys: a key set-up
// (a digest and a key schedule) costs more than a small message, and a schedule
// never changes once built, so each call gets its own restarted clone sharing
// it. The bytes produced are exactly those of a fresh set-up. Thread-safe; key
// texts and schedules are wiped when evicted and when the process ends.
std::unique_ptr<TncEnc_cipher> AcquireKeyedCipher(TEncryptorType aType, const std::string& aKey, bool aHashed);
