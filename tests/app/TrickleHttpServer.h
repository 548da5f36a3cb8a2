#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

// What the trickling server sends for every GET: Size bytes of a fixed pattern (BodyByte), the
// first FastBytes at once, the rest one byte every Interval; with Interval 0 it stalls after
// FastBytes until Release() (then sends the rest at once) or its end.
struct TTrickleOptions {
  std::uint64_t Size = 0;
  std::uint64_t FastBytes = ~std::uint64_t(0);
  std::chrono::milliseconds Interval{0};
  bool AnnounceLength = true;  // without it, the end of the body is the end of the connection
};

// A small HTTP/1.1 server on 127.0.0.1 (port 0, reported by Port()) serving one connection at a
// time on a thread of its own, through a small buffer whatever the size.
class TTrickleHttpServer {
 public:
  explicit TTrickleHttpServer(TTrickleOptions aOptions);
  ~TTrickleHttpServer();
  int Port() const { return FPort; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/update"; }
  void Release() { FReleased = true; }
  // Bytes of bodies sent so far, over all connections.
  std::uint64_t Sent() const { return FSent; }

  static char BodyByte(std::uint64_t aIndex) { return char((aIndex * 131 + aIndex / 4099) & 0xFF); }
  // Base64 SHA-256 of the first aSize bytes of the pattern.
  static std::string BodyChecksum(std::uint64_t aSize);

 private:
  void Serve();
  void ServeOne(int aFd);
  // Waits up to aTime for the end of the server; true when it came.
  bool Stopping(std::chrono::milliseconds aTime);
  bool SendAll(int aFd, const char* aData, std::size_t aSize);

  TTrickleOptions FOptions;
  int FListen = -1;
  int FStop[2] = {-1, -1};
  int FPort = 0;
  std::atomic<bool> FReleased{false};
  std::atomic<std::uint64_t> FSent{0};
  std::thread FThread;
};
