#pragma once
#include <cstdint>
#include <functional>

#include "Bytes.h"

class TncClientSource;

// How the manager console's tabs and actions send one request and wait for its answer: the link's
// synchronous command execution with the requires-result flag set. Kept as a function so tests
// can record what goes out without a server.
using TCommandExec = std::function<TBytes(int32_t aCmd, const TBytes& aData)>;

// Sends through aClient->ExecCommand(aCmd, aData, true). With no link the call ends silently
// (EAbort), as a lost line would.
TCommandExec LinkCommandExec(TncClientSource* aClient);
