#pragma once
#include <functional>
#include <string>

// The debugger output channel: one line per diagnostic the user does not see.
// By default each line goes to stderr; tests install a capture.
void DebugOutput(const std::string& aLine);

using TDebugOutputSink = std::function<void(const std::string&)>;
// Replaces the sink (an empty function restores stderr); returns the previous one.
TDebugOutputSink SetDebugOutputSink(TDebugOutputSink aSink);
