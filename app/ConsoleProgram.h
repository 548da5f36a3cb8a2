#pragma once
#include "ConsoleWindow.h"

// The console program from start to end: the single-instance guard (none under a debugger),
// the authorization window, the event loop until the program ends. Returns the exit code.
// Needs the QApplication; main() only creates it and chooses the consoles.
int RunConsoleProgram(const TConsoleFactory& aConsoleFactory);
