/*
 * Downloads a URL completely into memory with libcurl, over HTTP or HTTPS only, following at most
 * five redirects. The body size is capped both by the announced length and by the bytes actually
 * received. WriteBody and ReadHeader share one TTransfer: one appends the body and flags an
 * oversize, the other keeps the last status line. After the transfer, the outcome is checked in
 * order: oversize, libcurl failure, then an HTTP status of 400 or more.
 */
#include "HttpGet.h"

#include <curl/curl.h>
#include <mutex>

#include "Exception.h"

namespace {

// Reaches both callbacks through WRITEDATA and HEADERDATA.
struct TTransfer {
  TBytes Body;
  std::size_t MaxSize = 0;
  bool TooLarge = false;
  std::string StatusLine;
};

size_t WriteBody(char* aData, size_t aSize, size_t aCount, void* aUser) {
  auto* t = static_cast<TTransfer*>(aUser);
  const size_t n = aSize * aCount;
  // For example, with MaxSize 1000, 900 bytes held and a chunk of 200: 1100 > 1000, so the
  // transfer is flagged and stopped.
  if (t->Body.size() + n > t->MaxSize) {
    t->TooLarge = true;
    return 0;  // aborts the transfer
  }
  t->Body.insert(t->Body.end(), reinterpret_cast<uint8_t*>(aData), reinterpret_cast<uint8_t*>(aData) + n);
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

}  // namespace

TBytes HttpGet(const std::string& aUrl, std::size_t aMaxSize) {
  static std::once_flag init;
  // curl_global_init must run once per process before any handle is made; call_once also guards it
  // across threads.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) throw Exception("Cannot create the HTTP client");
  TTransfer transfer;
  transfer.MaxSize = aMaxSize;
  // libcurl writes a detail here on failure; zeroed so that an empty text means no detail.
  char error[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/octet-stream; charset=utf-8");
  headers = curl_slist_append(headers, "Content-Encoding: utf-8");
  headers = curl_slist_append(headers, "Accept-Charset: utf-8");
  curl_easy_setopt(curl, CURLOPT_URL, aUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled download ends instead of blocking the console for ever.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 120L);
  // Refuses early when the server announces a larger length; WriteBody covers servers that
  // announce none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(aMaxSize));
  // Without signals, libcurl's timeouts do not interfere with other threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  const CURLcode result = curl_easy_perform(curl);
  long status = 0;
  // Read before the handle is freed.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  // Tested first: an abort from WriteBody makes libcurl report a generic write error, which would
  // otherwise hide the size message.
  if (transfer.TooLarge || result == CURLE_FILESIZE_EXCEEDED)
    throw Exception("The file is larger than " + std::to_string(aMaxSize) + " bytes");
  if (result != CURLE_OK) throw Exception(error[0] ? error : curl_easy_strerror(result));
  // The text is the server's own status line, such as "HTTP/1.1 404 Not Found".
  if (status >= 400)
    throw Exception(transfer.StatusLine.empty() ? "HTTP error " + std::to_string(status) : transfer.StatusLine);
  return std::move(transfer.Body);
}
