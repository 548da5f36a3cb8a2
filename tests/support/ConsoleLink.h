#pragma once
#include <cstdint>
#include <string>

#include "MainThreadInvoker.h"
#include "ncSources.h"

// Sets up a console's link to a server on 127.0.0.1 as the console program runs it: Twofish with
// aKey, the reader handing every read and push to the UI thread through aInvoker; then connects.
// aExecTimeout 0 keeps the link's own command timeout.
void ConnectLikeTheConsole(TncClientSource& aLink, int aPort, const std::string& aKey, IncMainThreadInvoker& aInvoker,
                           std::uint32_t aExecTimeout = 0);
