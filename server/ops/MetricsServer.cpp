/*
 * One io_context on a thread of its own runs the acceptor and every connection. Each accepted
 * socket becomes a shared connection, kept alive only by its pending handlers. It reads until a
 * blank line ends the headers, answers from the metrics or health callback, then closes. A timer
 * armed at start bounds the whole exchange. FOpen counts live connection objects, so the acceptor
 * can refuse sockets past the limit.
 */
#include "server/ops/MetricsServer.h"

#include <memory>

#include "server/common/ServerLog.h"

class TMetricsServer::TConnection : public std::enable_shared_from_this<TConnection> {
 public:
  TConnection(TMetricsServer& aServer, asio::ip::tcp::socket aSocket, std::string aPeer)
      : FServer(aServer), FSocket(std::move(aSocket)), FTimer(aServer.FIo), FPeer(std::move(aPeer)) {
    // FOpen rises here and falls in the destructor, so it counts connection objects any handler
    // still holds, not just open sockets.
    ++FServer.FOpen;
  }
  ~TConnection() { --FServer.FOpen; }

  void Start() {
    FTimer.expires_after(FServer.FLimits.Time);
    // The timer's handler also holds the connection. Close cancels the timer, and a cancelled wait
    // arrives with an error and does nothing.
    FTimer.async_wait([self = shared_from_this()](std::error_code aError) {
      if (aError) return;
      self->Drop("not done within " + std::to_string(self->FServer.FLimits.Time.count()) + " ms");
    });
    Read();
  }

 private:
  void Read() {
    FSocket.async_read_some(asio::buffer(FChunk), [self = shared_from_this()](std::error_code aError, std::size_t aN) {
      // After a Close, a late read completion stops here instead of touching the closed socket.
      if (self->FClosed) return;
      if (aError) {
        self->Close();
        return;
      }
      self->FRequest.append(self->FChunk.data(), aN);
      const auto end = self->FRequest.find("\r\n\r\n");
      // A CRLF or a bare-LF blank line ends the headers. Until one arrives, the buffer keeps
      // growing, bounded by the size check.
      if (end == std::string::npos && self->FRequest.find("\n\n") == std::string::npos) {
        // With the default 4096-byte limit, headers still unended at 4097 bytes are dropped.
        if (self->FRequest.size() > self->FServer.FLimits.MaxRequestBytes) {
          self->Drop("request over " + std::to_string(self->FServer.FLimits.MaxRequestBytes) + " bytes");
          return;
        }
        self->Read();
        return;
      }
      // Only the bytes up to and including the CRLF blank line are measured; anything after it is
      // ignored. A blank line found at 4094 gives 4098, over 4096, so it is dropped.
      if (end != std::string::npos && end + 4 > self->FServer.FLimits.MaxRequestBytes) {
        self->Drop("request over " + std::to_string(self->FServer.FLimits.MaxRequestBytes) + " bytes");
        return;
      }
      self->Answer();
    });
  }

  void Answer() {
    const auto lineEnd = FRequest.find_first_of("\r\n");
    const std::string line = FRequest.substr(0, lineEnd);
    const auto space1 = line.find(' ');
    // With no first space, the second search starts at the line's end and finds nothing. The
    // method is then the whole line and the target empty: "GET" alone gets 404.
    const auto space2 = line.find(' ', space1 == std::string::npos ? line.size() : space1 + 1);
    const std::string method = line.substr(0, space1);
    std::string target = space1 == std::string::npos ? std::string() : line.substr(space1 + 1, space2 - space1 - 1);
    // The query string is cut off, so /metrics?x=1 is served as /metrics.
    target = target.substr(0, target.find('?'));
    std::string status = "200 OK", type = "text/plain; charset=utf-8", body;
    if (method != "GET" && method != "HEAD") {
      status = "405 Method Not Allowed";
      body = "GET /metrics or /health\n";
    } else if (target == "/metrics") {
      type = "text/plain; version=0.0.4; charset=utf-8";
      body = FServer.FMetrics();
    } else if (target == "/health") {
      const std::string reason = FServer.FHealth();
      // An empty reason means healthy. Any text turns the answer into 503 with that text as the
      // body.
      if (!reason.empty()) status = "503 Service Unavailable";
      body = (reason.empty() ? std::string("ok") : reason) + "\n";
    } else {
      status = "404 Not Found";
      body = "GET /metrics or /health\n";
    }
    FAnswer = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    if (method != "HEAD") FAnswer += body;
    asio::async_write(FSocket, asio::buffer(FAnswer),
                      [self = shared_from_this()](std::error_code, std::size_t) { self->Close(); });
  }

  void Drop(const std::string& aReason) {
    // Drop logs at most once; a timeout after the answer has closed the connection stays silent.
    if (FClosed) return;
    ServerLog(FPeer, "metrics request dropped: " + aReason);
    Close();
  }

  void Close() {
    if (FClosed) return;
    FClosed = true;
    std::error_code ignored;
    FTimer.cancel();
    FSocket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    FSocket.close(ignored);
  }

  TMetricsServer& FServer;
  asio::ip::tcp::socket FSocket;
  asio::steady_timer FTimer;
  std::string FPeer;
  std::array<char, 1024> FChunk{};
  std::string FRequest;
  std::string FAnswer;
  bool FClosed = false;
};

TMetricsServer::TMetricsServer(std::function<std::string()> aMetrics, std::function<std::string()> aHealth,
                               TMetricsLimits aLimits)
    : FMetrics(std::move(aMetrics)), FHealth(std::move(aHealth)), FLimits(aLimits), FAcceptor(FIo), FPause(FIo) {}

TMetricsServer::~TMetricsServer() { Stop(); }

void TMetricsServer::Start(const std::string& aHost, int aPort) {
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address(aHost), static_cast<unsigned short>(aPort));
  FAcceptor.open(endpoint.protocol());
  FAcceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  FAcceptor.bind(endpoint);
  FAcceptor.listen();
  FBoundPort = FAcceptor.local_endpoint().port();
  Accept();
  FThread = std::thread([this] {
    try {
      FIo.run();
    } catch (const std::exception& e) {
      ServerLog(std::string("metrics thread: ") + e.what());
    }
  });
}

void TMetricsServer::Stop() {
  // Not joinable before Start or after an earlier Stop, so the destructor's second call does
  // nothing.
  if (!FThread.joinable()) return;
  FIo.stop();
  FThread.join();
}

void TMetricsServer::Accept() {
  FAcceptor.async_accept([this](std::error_code aError, asio::ip::tcp::socket aSocket) {
    // An aborted accept ends the loop without arming another.
    if (aError == asio::error::operation_aborted) return;
    if (aError) {
      // Out of descriptors and the like: try again in a second, never spin on it.
      FPause.expires_after(std::chrono::seconds(1));
      FPause.async_wait([this](std::error_code aWait) {
        if (!aWait) Accept();
      });
      return;
    }
    {
      std::error_code ignored;
      const auto remote = aSocket.remote_endpoint(ignored);
      // The peer text only labels log lines; "unknown" when the remote endpoint cannot be read.
      const std::string peer = ignored
                                   ? std::string("unknown")
                                   : remote.address().to_string() + ":" + std::to_string(remote.port()) + " metrics";
      // Checked before a connection is made, so at most MaxConnections exist. With the limit of 8
      // and 8 open, the ninth socket is logged and closed.
      if (FOpen >= FLimits.MaxConnections) {
        ServerLog(peer, "metrics request refused: " + std::to_string(FOpen) + " scrapes open (limit " +
                            std::to_string(FLimits.MaxConnections) + ")");
        aSocket.close(ignored);
      } else {
        std::make_shared<TConnection>(*this, std::move(aSocket), peer)->Start();
      }
    }
    // Accepting is re-armed after every socket, admitted or refused.
    Accept();
  });
}
