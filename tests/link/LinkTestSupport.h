#pragma once
// Shared pieces of the link tests: a plain UI thread and a scripted TCP peer. Everything runs
// over real sockets on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "Bytes.h"
#include "MainThreadInvoker.h"
#include "TestPorts.h"
#include "TestWait.h"

// A UI thread for tests: runs posted jobs one at a time, like an event loop.
class TTestMainThread : public IncMainThreadInvoker {
 public:
  TTestMainThread() : FThread([this] { Loop(); }) {}
  ~TTestMainThread() override {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
  }
  bool RunAndWait(const std::function<void()>& aJob) override {
    if (IsMainThread()) {
      aJob();
      return true;
    }
    auto done = std::make_shared<std::promise<bool>>();
    auto future = done->get_future();
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (FStop) return false;
      FJobs.push_back([aJob, done] {
        aJob();
        done->set_value(true);
      });
      FCancels.push_back([done] { done->set_value(false); });
      // notified under the lock: a caller may be an orphaned reader that must not
      // touch this object once its job has run
      FChanged.notify_all();
    }
    return future.get();
  }
  bool IsMainThread() const override { return std::this_thread::get_id() == FThread.get_id(); }

  // Runs aJob on the UI thread and returns its result; its error is rethrown here.
  template <typename F>
  auto Call(F aJob) -> decltype(aJob()) {
    using R = decltype(aJob());
    std::packaged_task<R()> task(std::move(aJob));
    auto future = task.get_future();
    Post([&task] { task(); });
    return future.get();
  }
  // Called on the UI thread inside a job: waits until another thread has handed a job over to it
  // (queued behind the running one); false when none came within aTimeout.
  bool WaitForQueuedJob(std::chrono::milliseconds aTimeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(FLock);
    return FChanged.wait_for(lock, aTimeout, [this] { return !FJobs.empty(); });
  }
  void Post(std::function<void()> aJob) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FJobs.push_back(std::move(aJob));
      FCancels.push_back(nullptr);
    }
    FChanged.notify_all();
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(FLock);
        FChanged.wait(lock, [this] { return FStop || !FJobs.empty(); });
        if (FJobs.empty()) return;
        if (FStop) {
          // pending hand-overs are cancelled at shutdown
          for (auto& cancel : FCancels)
            if (cancel) cancel();
          FJobs.clear();
          FCancels.clear();
          return;
        }
        job = std::move(FJobs.front());
        FJobs.pop_front();
        FCancels.pop_front();
      }
      job();
    }
  }
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<std::function<void()>> FJobs;
  std::deque<std::function<void()>> FCancels;
  bool FStop = false;
  std::thread FThread;
};

// A scripted TCP peer: listens on 127.0.0.1 (port 0: the system picks), accepts connections
// and lets the test write and read exact bytes.
class TRawPeer {
 public:
  explicit TRawPeer(const char* aAddress = "127.0.0.1") {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, aAddress, &a.sin_addr);
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 16) != 0)
      throw std::runtime_error("test peer cannot listen");
    socklen_t len = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
  }
  ~TRawPeer() {
    CloseClient();
    ::close(FListen);
  }
  int Port() const { return FPort; }
  // Accepts the next connection (waits up to aMs); false on time-out.
  bool Accept(int aMs = 5000) {
    pollfd p{FListen, POLLIN, 0};
    if (::poll(&p, 1, aMs) <= 0) return false;
    CloseClient();
    FClient = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    int one = 1;
    ::setsockopt(FClient, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return FClient >= 0;
  }
  void Write(const TBytes& aBytes) {
    std::size_t done = 0;
    while (done < aBytes.size()) {
      ssize_t n = ::send(FClient, aBytes.data() + done, aBytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("test peer cannot write");
      done += static_cast<std::size_t>(n);
    }
  }
  // Reads exactly aCount bytes (waits up to aMs); fewer on time-out or close.
  TBytes Read(std::size_t aCount, int aMs = 5000) {
    TBytes out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
    while (out.size() < aCount) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) break;
      pollfd p{FClient, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) break;
      std::uint8_t buf[65536];
      ssize_t n = ::recv(FClient, buf, std::min(sizeof buf, aCount - out.size()), 0);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
  // Reads one whole frame (header and body) as sent by the link.
  TBytes ReadFrame(int aMs = 5000) {
    TBytes header = Read(8, aMs);
    if (header.size() < 8) return header;
    std::uint32_t size =
        header[4] | (header[5] << 8) | (header[6] << 16) | (static_cast<std::uint32_t>(header[7]) << 24);
    TBytes body = Read(size, aMs);
    header.insert(header.end(), body.begin(), body.end());
    return header;
  }
  void CloseClient() {
    if (FClient >= 0) ::close(FClient);
    FClient = -1;
  }
  int Client() const { return FClient; }

 private:
  int FListen = -1;
  int FClient = -1;
  int FPort = 0;
};

// A frame as the link writes it when neither compression nor encryption is on.
inline TBytes PlainFrame(const TBytes& aBody) {
  const auto n = static_cast<std::uint32_t>(aBody.size());
  TBytes frame{
      0xFF, 0xFF, 0xFF, 0x3F, std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
  frame.insert(frame.end(), aBody.begin(), aBody.end());
  return frame;
}
