/*
 * Non-template helpers of the handlers namespace: a command's printable name, the token of a bare
 * TConnectionSecurity request, and journaling of a refused attempt.
 */
#include "server/handlers/HandlerRecords.h"

#include "server/common/ServerLog.h"
#include "server/store/AuditJournal.h"
#include "wire/Commands.h"
#include "wire/Records.h"

namespace handlers {
std::string NameOf(std::int32_t aCmd) {
  const char* n = CommandName(aCmd);
  // Falls back to "command N" when CommandName gives null or an empty name.
  return n && *n ? std::string(n) : "command " + std::to_string(aCmd);
}

std::string TokenOf(const TBytes& aData) { return Decode<TConnectionSecurity>(aData).sSecurityToken; }

void JournalRefused(TAuditJournal& aJournal, const std::string& aLogin, const std::string& aPeer,
                    const std::string& aWhat, std::chrono::steady_clock::time_point aNow) {
  // Only std::exception is caught and logged, so a failed journal write leaves the refusal answer
  // unchanged; other exception types still propagate.
  try {
    aJournal.Refused(aLogin, aPeer, aWhat, aNow);
  } catch (const std::exception& e) {
    ServerLog("cannot journal a refused attempt: " + std::string(e.what()));
  }
}
}  // namespace handlers
