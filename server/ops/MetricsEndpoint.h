#pragma once
#include <memory>
#include <string>

class TMetricsServer;
class TStoreHealth;

// serve --metrics HOST:PORT: the process's metrics and its health on a listener of their
// own, with the store's figures asked by a thread of their own.
class TMetricsEndpoint {
 public:
  // aStore: serve's --db; aVersion: the build's version line.
  TMetricsEndpoint(const std::string& aStore, const std::string& aVersion);
  ~TMetricsEndpoint();
  // Listens (port 0: any free one) and logs "metrics on HOST:PORT"; raises an error when it cannot.
  void Start(const std::string& aHost, int aPort);
  int BoundPort() const;
  // The consoles' listener is up: /health says ok while the store answers.
  void Serving();
  // The server stops: /health says so at once.
  void Stopping();

 private:
  std::unique_ptr<TStoreHealth> FHealth;
  std::unique_ptr<TMetricsServer> FServer;
};
