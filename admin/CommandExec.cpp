/*
 * Turns a client link into the console's request function; the returned function captures the link
 * pointer by value.
 */
#include "CommandExec.h"

#include "Exception.h"
#include "ncSources.h"

TCommandExec LinkCommandExec(TncClientSource* aClient) {
  return [aClient](int32_t aCmd, const TBytes& aData) -> TBytes {
    if (!aClient) throw EAbort();
    return aClient->ExecCommand(aCmd, aData, true);
  };
}
