#pragma once
#include <string>

#include "wire/Bytes.h"

// SHA-256 of aData (32 bytes).
TBytes Sha256(const TBytes& aData);
// Standard Base64 with "=" padding and no line breaks.
std::string Base64Text(const TBytes& aData);
