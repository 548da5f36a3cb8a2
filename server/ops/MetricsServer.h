#pragma once
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

// What one scrape may take: a scrape is an outside input like any other.
struct TMetricsLimits {
  std::size_t MaxRequestBytes = 4096;    // the request line and headers
  std::chrono::milliseconds Time{5000};  // to send the request and take the answer
  int MaxConnections = 8;                // open at once; more are closed at once
};

// The operator's HTTP listener (serve --metrics HOST:PORT): GET /metrics answers the
// exposition aMetrics renders (Prometheus text format 0.0.4), GET /health 200 "ok" while
// aHealth says nothing, else 503 and its one-line reason. One thread of its own runs it,
// so a scrape never waits for the consoles' network thread or a worker, nor they for it;
// a request over the limits is dropped and logged. HTTP/1.1, one request per connection.
class TMetricsServer {
 public:
  TMetricsServer(std::function<std::string()> aMetrics, std::function<std::string()> aHealth,
                 TMetricsLimits aLimits = TMetricsLimits());
  ~TMetricsServer();
  TMetricsServer(const TMetricsServer&) = delete;
  TMetricsServer& operator=(const TMetricsServer&) = delete;

  // Listens on aHost:aPort (0: any free port); raises an error when it cannot.
  void Start(const std::string& aHost, int aPort);
  void Stop();
  int BoundPort() const { return FBoundPort; }

 private:
  class TConnection;
  void Accept();

  std::function<std::string()> FMetrics;
  std::function<std::string()> FHealth;
  TMetricsLimits FLimits;
  int FOpen = 0;  // connections open (the thread's own); outlives FIo, whose handlers hold connections
  asio::io_context FIo;
  asio::ip::tcp::acceptor FAcceptor;
  asio::steady_timer FPause;
  std::atomic<int> FBoundPort{0};
  std::thread FThread;
};
