#pragma once
#include "wire/Bytes.h"

// Base64 of RFC 4648: the standard alphabet, "=" padding, no line breaks.
// The codec's Base64EncodeBytes / Base64DecodeBytes are these.
TBytes Base64Encode(const TBytes& aData);
// Whole groups of four characters only: the characters after the last whole
// group are ignored. A character outside the alphabet inside a group counts as 0.
TBytes Base64Decode(const TBytes& aText);
