#pragma once
#include <cstddef>
#include <string>

#include "Bytes.h"

// One plain HTTP(S) GET into memory, as the update download needs it. Any failure — no
// connection, an error status of the server, a body larger than aMaxSize — raises Exception
// with a text that says what went wrong (for a status: the server's status line).
TBytes HttpGet(const std::string& aUrl, std::size_t aMaxSize);
