#pragma once
// A console link for the server benchmarks: Twofish under aKey, commands answered on the reader's
// context, every push counted in aPushes.
#include <atomic>
#include <memory>
#include <string>

#include "CodePage.h"
#include "ncSources.h"

inline std::unique_ptr<TncClientSource> CountingConsole(int aPort, const std::string& aKey,
                                                        std::atomic<long>& aPushes) {
  auto c = std::make_unique<TncClientSource>();
  c->SetHost("127.0.0.1");
  c->SetPort(aPort);
  c->SetEncryption(etTwoFish);
  c->SetEncryptionKey(Utf8ToAnsi(aKey));
  c->SetCommandProcessorType(cpReaderContextOnly);
  c->SetCommandExecTimeout(60000);
  c->OnHandleCommand = [&aPushes](void*, TncSourceLine*, std::int32_t, const TBytes&, bool, const std::string&,
                                  const std::string&) -> TBytes {
    ++aPushes;
    return {};
  };
  c->SetActive(true);
  return c;
}
