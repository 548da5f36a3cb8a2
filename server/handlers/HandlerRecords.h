#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "wire/Bytes.h"
#include "wire/Serializer.h"

class TAuditJournal;

// What the command handlers share: records decoded from a request and encoded for an answer,
// a command's name for the log, and a refused attempt put into the journal.
namespace handlers {
std::string NameOf(std::int32_t aCmd);

template <class T>
T Decode(const TBytes& aData) {
  return TSerializer::FromBytes<T>(aData);
}

template <class T>
TBytes Encode(const T& aRecord) {
  return TSerializer::ToBytes(aRecord);
}

// The token of a request that is a bare TConnectionSecurity.
std::string TokenOf(const TBytes& aData);

// A refused attempt goes into the journal; a journal that cannot take it does not
// change the answer (the log has the attempt).
void JournalRefused(TAuditJournal& aJournal, const std::string& aLogin, const std::string& aPeer,
                    const std::string& aWhat, std::chrono::steady_clock::time_point aNow);
}  // namespace handlers
