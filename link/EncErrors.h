#pragma once
#include "wire/Exception.h"

// Errors of the cipher and digest classes. A block-cipher error is a cipher
// error too, so a caller may catch either level.
class EncEnc_cipher : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EncEnc_cipher"; }
};

class EncEnc_blockcipher : public EncEnc_cipher {
 public:
  using EncEnc_cipher::EncEnc_cipher;
  const char* ClassName() const override { return "EncEnc_blockcipher"; }
};

class EncEnc_hash : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EncEnc_hash"; }
};

// zlib refused to compress (its own message text is carried).
class EZCompressionError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EZCompressionError"; }
};
