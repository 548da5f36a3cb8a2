/*
 * Configures a client link the way the console does and connects it; SetActive comes last so every
 * setting is in place before the connection opens.
 */
#include "ConsoleLink.h"

#include "Codec.h"

void ConnectLikeTheConsole(TncClientSource& aLink, int aPort, const std::string& aKey, IncMainThreadInvoker& aInvoker,
                           std::uint32_t aExecTimeout) {
  aLink.SetHost("127.0.0.1");
  aLink.SetPort(aPort);
  aLink.SetEncryption(etTwoFish);
  aLink.SetEncryptionKey(aKey);
  aLink.SetMainThreadInvoker(&aInvoker);
  aLink.SetReaderUseMainThread(true);
  aLink.SetCommandProcessorType(cpReaderContextOnly);
  if (aExecTimeout != 0) aLink.SetCommandExecTimeout(aExecTimeout);
  aLink.SetActive(true);
}
