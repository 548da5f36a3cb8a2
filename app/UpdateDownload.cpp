/*
 * Streams a GET body straight into a file descriptor while hashing it with SHA-256, under limits
 * on size, total time, connect time and minimum rate, with a progress function that can cancel.
 * Three libcurl callbacks share one TTransfer: WriteBody writes and hashes, ReadHeader keeps the
 * last status line, and TransferInfo calls the progress function. After the transfer, the recorded
 * flags are turned into exceptions in a fixed priority. DownloadUpdateFile writes into a hidden
 * temporary file beside the target, checks its size and checksum, sets its mode, flushes it to
 * disk, renames it over the target, then flushes the folder.
 */
#include "UpdateDownload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "Codec.h"
#include "EncHash.h"
#include "FileBytes.h"

namespace {

using TClock = std::chrono::steady_clock;

std::string ErrorText(int aError) { return std::strerror(aError); }

// "10 min", "90 s" or "1500 ms".
std::string DurationText(std::chrono::milliseconds aTime) {
  const auto ms = aTime.count();
  // 600000 gives "10 min", 90000 gives "90 s" and 1500 gives "1500 ms"; 0 gives "0 s", because the
  // first test needs ms > 0.
  if (ms > 0 && ms % 60000 == 0) return std::to_string(ms / 60000) + " min";
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

// The callbacks set these flags; the code after curl_easy_perform reads them to choose the
// exception.
struct TTransfer {
  CURL* Curl = nullptr;
  int Fd = -1;
  const THttpDownloadLimits* Limits = nullptr;
  const THttpProgress* Progress = nullptr;
  std::unique_ptr<TncEnc_hash> Hash;
  std::uint64_t Received = 0;
  bool TooLarge = false;
  bool HttpError = false;
  bool Cancelled = false;
  int WriteError = 0;
  std::exception_ptr ProgressError;
  std::string StatusLine;
};

size_t WriteBody(char* aData, size_t aSize, size_t aCount, void* aUser) {
  auto* t = static_cast<TTransfer*>(aUser);
  const size_t n = aSize * aCount;
  long status = 0;
  curl_easy_getinfo(t->Curl, CURLINFO_RESPONSE_CODE, &status);
  // Checked on each chunk, so no byte of an error page reaches the file or the hash.
  if (status >= 400) {
    t->HttpError = true;  // the server's error page is no update
    return 0;
  }
  if (t->Received + n > t->Limits->MaxSize) {
    t->TooLarge = true;
    return 0;  // aborts the transfer
  }
  if (!WriteAll(t->Fd, aData, n)) {
    // If errno is still 0 after a failed write, EIO is stored instead, because a zero WriteError
    // would count as no failure.
    t->WriteError = errno ? errno : EIO;
    return 0;
  }
  // Only bytes already written are hashed, so the checksum describes exactly the file's content.
  t->Hash->Feed(aData, n);
  t->Received += n;
  return n;
}

size_t ReadHeader(char* aData, size_t aSize, size_t aCount, void* aUser) {
  auto* t = static_cast<TTransfer*>(aUser);
  const size_t n = aSize * aCount;
  std::string line(aData, n);
  if (line.rfind("HTTP/", 0) == 0) {  // the last status line wins (after redirects)
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    t->StatusLine = line;
  }
  return n;
}

int TransferInfo(void* aUser, curl_off_t aTotal, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<TTransfer*>(aUser);
  // Without a progress function, returning 0 lets the transfer continue.
  if (!*t->Progress) return 0;
  try {
    // An unknown length arrives as 0 or negative and is passed on as 0.
    if ((*t->Progress)(t->Received, aTotal > 0 ? std::uint64_t(aTotal) : 0)) return 0;
    t->Cancelled = true;
  } catch (...) {
    // An exception must not cross libcurl's C frames, so it is stored here and rethrown after
    // perform.
    t->ProgressError = std::current_exception();
  }
  return 1;  // aborts the transfer
}

}  // namespace

THttpDownloaded HttpDownloadToFd(const std::string& aUrl, int aFd, const THttpDownloadLimits& aLimits,
                                 const THttpProgress& aProgress) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // The handle is freed on every exit path, including a throw.
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw Exception("Cannot create the HTTP client");
  TTransfer transfer;
  transfer.Curl = curl.get();
  transfer.Fd = aFd;
  transfer.Limits = &aLimits;
  transfer.Progress = &aProgress;
  transfer.Hash = CreateHash(haSHA256);
  transfer.Hash->Start();
  char error[CURL_ERROR_SIZE] = {0};
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
  for (const char* header :
       {"Content-Type: application/octet-stream; charset=utf-8", "Content-Encoding: utf-8", "Accept-Charset: utf-8"})
    headers.reset(curl_slist_append(headers.release(), header));
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, aUrl.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(aLimits.ConnectTimeout.count()));
  // TIMEOUT_MS bounds the whole transfer, connecting included, which is what Deadline means.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(aLimits.Deadline.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, aLimits.MinRate);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(aLimits.MinRateTime.count()));
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(aLimits.MaxSize));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ReadHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, TransferInfo);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // Without this, libcurl never calls TransferInfo.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  const auto started = TClock::now();
  const CURLcode result = curl_easy_perform(c);
  const auto elapsed = TClock::now() - started;
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t announced = -1;
  // -1 when no length was announced; it is used only in messages.
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);

  // Callback flags come before result: every abort from a callback makes libcurl report a generic
  // error code.
  if (transfer.ProgressError) std::rethrow_exception(transfer.ProgressError);
  if (transfer.Cancelled) throw EDownloadCancelled();
  if (transfer.WriteError)
    throw EDownloadSaveError("Cannot write the downloaded file: " + ErrorText(transfer.WriteError));
  // A status of 400 or more with CURLE_OK covers an error reply with an empty body, where
  // WriteBody never ran.
  if (transfer.HttpError || (result == CURLE_OK && status >= 400))
    throw Exception(transfer.StatusLine.empty() ? "HTTP error " + std::to_string(status) : transfer.StatusLine);
  if (transfer.TooLarge || result == CURLE_FILESIZE_EXCEEDED)
    throw Exception("The file is larger than " + std::to_string(aLimits.MaxSize) + " bytes");
  const std::string got = std::to_string(transfer.Received) +
                          (announced >= 0 ? " of " + std::to_string(announced) : std::string()) + " bytes received";
  // libcurl's low-speed abort also gives CURLE_OPERATION_TIMEDOUT, and the "too slow" wording of
  // its error text tells it apart from the overall deadline.
  const bool tooSlow = std::strstr(error, "too slow") != nullptr;
  // libcurl's clock may round the deadline off by a millisecond or so.
  if (result == CURLE_OPERATION_TIMEDOUT && !tooSlow && elapsed + std::chrono::milliseconds(100) >= aLimits.Deadline)
    throw Exception("The download did not finish within " + DurationText(aLimits.Deadline) + " (" + got + ")");
  if (result == CURLE_OPERATION_TIMEDOUT && tooSlow)
    throw Exception("The download was slower than " + std::to_string(aLimits.MinRate) + " bytes/s for " +
                    DurationText(aLimits.MinRateTime) + " (" + got + ")");
  // Other timeouts, such as a connect timeout, end here with libcurl's own text.
  if (result != CURLE_OK) throw Exception(error[0] ? error : curl_easy_strerror(result));

  THttpDownloaded done;
  done.Size = transfer.Received;
  // The digest takes HashSize()/8 bytes, and its Base64 text is the checksum compared later.
  TBytes digest(std::size_t(transfer.Hash->HashSize() / 8));
  transfer.Hash->Finish(digest.data());
  const TBytes text = Base64EncodeBytes(digest);
  done.Checksum.assign(text.begin(), text.end());
  return done;
}

void DownloadUpdateFile(const std::string& aUrl, const std::string& aTargetPath, const std::string& aChecksum,
                        const THttpDownloadLimits& aLimits, const THttpProgress& aProgress) {
  const auto slash = aTargetPath.find_last_of('/');
  // "/opt/app/upd" gives folder "/opt/app" and name "upd"; "/upd" gives "/" and "upd"; "upd" gives
  // "." and "upd".
  const std::string folder = slash == std::string::npos ? "." : aTargetPath.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? aTargetPath : aTargetPath.substr(slash + 1);
  // Putting the file in the target's own folder keeps the rename on one file system; mkostemp
  // replaces the XXXXXX to make the name unique.
  std::string temp = folder + "/." + name + ".download-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw EDownloadSaveError("Cannot create a file in " + folder + ": " + ErrorText(errno));
  // Whatever goes wrong, no partial file stays behind and the target is untouched.
  struct TTemp {
    std::string Path;
    int Fd;
    ~TTemp() {
      if (Fd >= 0) close(Fd);
      if (!Path.empty()) unlink(Path.c_str());
    }
  } guard{temp, fd};

  const THttpDownloaded done = HttpDownloadToFd(aUrl, fd, aLimits, aProgress);
  // Nothing to save would leave whatever an earlier run left under the target name.
  if (done.Size == 0) throw Exception("The downloaded file is empty");
  // The file is run by the updater: it must be the one announced over the enciphered link.
  if (done.Checksum != aChecksum)
    throw Exception("The checksum of the downloaded file (" + done.Checksum + ") differs from the announced one (" +
                    aChecksum + ")");
  // The mode is set before the rename, so the target never appears without execute permission.
  if (fchmod(fd, 0755) != 0) throw EDownloadSaveError("Cannot set the mode of " + temp + ": " + ErrorText(errno));
  if (fsync(fd) != 0) throw EDownloadSaveError("Cannot write " + temp + ": " + ErrorText(errno));
  // Cleared before close, so the guard never closes the descriptor a second time, even when close
  // fails.
  guard.Fd = -1;
  if (close(fd) != 0) throw EDownloadSaveError("Cannot write " + temp + ": " + ErrorText(errno));
  if (rename(temp.c_str(), aTargetPath.c_str()) != 0)
    throw EDownloadSaveError("Cannot save " + aTargetPath + ": " + ErrorText(errno));
  // After the rename, the temporary path names nothing, so clearing it keeps the destructor from
  // unlinking anything.
  guard.Path.clear();
  // Flushing the folder makes the rename itself durable; a failure here is ignored because the
  // file is already in place.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
}
