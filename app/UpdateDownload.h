#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "Exception.h"

// The console's update download: one plain HTTP(S) GET streamed into a file through a small
// buffer, whatever the file's size, under an overall deadline and a minimum rate, and cancellable.

struct THttpDownloadLimits {
  // Larger bodies fail (the announced length as well as the bytes received).
  std::uint64_t MaxSize = 512u * 1024u * 1024u;
  // The whole transfer, connecting included.
  std::chrono::milliseconds Deadline{std::chrono::minutes(10)};
  // Slower than MinRate bytes per second for MinRateTime fails.
  long MinRate = 1024;
  std::chrono::seconds MinRateTime{60};
  std::chrono::milliseconds ConnectTimeout{std::chrono::seconds(30)};
};

// Called on the downloading thread whenever data arrived and about once a second meanwhile:
// the bytes received so far and the length the server announced (0 when it announced none).
// Answering false cancels the download.
using THttpProgress = std::function<bool(std::uint64_t aReceived, std::uint64_t aTotal)>;

// The download was cancelled through the progress function.
class EDownloadCancelled : public Exception {
 public:
  EDownloadCancelled() : Exception("The download was cancelled") {}
  const char* ClassName() const override { return "EDownloadCancelled"; }
};

// The downloaded bytes could not be written to the local file (not a fault of the download).
class EDownloadSaveError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EDownloadSaveError"; }
};

struct THttpDownloaded {
  std::uint64_t Size = 0;
  std::string Checksum;  // Base64 SHA-256 of the bytes received
};

// GETs aUrl and writes the body to the open file aFd as it arrives. Any failure — no connection,
// an error status of the server (its status line is the text), a body larger than the limit, the
// deadline, a rate below the minimum — raises Exception with a text that says what went wrong;
// a failed write raises EDownloadSaveError, a cancel EDownloadCancelled. What was written before
// a failure stays in the file.
THttpDownloaded HttpDownloadToFd(const std::string& aUrl, int aFd, const THttpDownloadLimits& aLimits,
                                 const THttpProgress& aProgress);

// Downloads aUrl into aTargetPath (mode 0755, replacing a file there) when its bytes are not
// empty and match aChecksum (Base64 SHA-256); otherwise aTargetPath is left as it was. The bytes
// go to a temporary file beside the target, flushed to disk before it is renamed into place.
// Failures as HttpDownloadToFd; an empty file or another checksum raise Exception.
void DownloadUpdateFile(const std::string& aUrl, const std::string& aTargetPath, const std::string& aChecksum,
                        const THttpDownloadLimits& aLimits, const THttpProgress& aProgress);
