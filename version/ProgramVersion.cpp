#include "ProgramVersion.h"

#include "ProgramRevision.h"

namespace {
// One literal in the executable: packaging and test tools can find it there.
const char cProgramVersion[] = SHOP_PROJECT_VERSION " (" SHOP_SOURCE_REVISION ")";
}  // namespace

const char* ProgramVersion() { return cProgramVersion; }

std::string ProgramVersionLine(const std::string& aProgram) { return aProgram + " " + cProgramVersion; }
