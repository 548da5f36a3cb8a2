#pragma once
#include <QString>

#include "Bytes.h"

// Stores a downloaded settings file: nothing at all for empty bytes; otherwise the bytes go to a
// temporary file beside the target, are flushed to disk and renamed over it, so an existing file
// is either replaced whole or left as it was; then the last-write time is set to aLocalTime
// (local time). Errors raise Exception with the path in the text.
void WriteSettingsFile(const TBytes& aBytes, const QString& aFileName, TDateTime aLocalTime);
