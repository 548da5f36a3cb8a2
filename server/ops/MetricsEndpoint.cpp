/*
 * Builds a metrics server with two callbacks. A scrape of /metrics renders the process-wide
 * metrics and hands the text to the store health's Render; /health answers the health's reason.
 * Serving and Stopping only pass the listener's state on to the health.
 */
#include "server/ops/MetricsEndpoint.h"

#include "server/common/ServerLog.h"
#include "server/ops/MetricsServer.h"
#include "server/ops/ServerMetrics.h"
#include "server/ops/StoreHealth.h"

TMetricsEndpoint::TMetricsEndpoint(const std::string& aStore, const std::string& aVersion)
    : FHealth(std::make_unique<TStoreHealth>(aStore)) {
  ServerMetrics().SetBuildVersion(aVersion);
  FServer = std::make_unique<TMetricsServer>(
      [health = FHealth.get()] {
        std::string text = ServerMetrics().Render();
        health->Render(text);
        return text;
      },
      [health = FHealth.get()] { return health->Reason(); });
}

TMetricsEndpoint::~TMetricsEndpoint() {
  // Both callbacks hold a raw pointer to the health, so the server and its thread must be gone
  // before FHealth is destroyed.
  FServer.reset();  // no scrape asks the health any more
}

void TMetricsEndpoint::Start(const std::string& aHost, int aPort) {
  FServer->Start(aHost, aPort);
  ServerLog("metrics on " + aHost + ":" + std::to_string(FServer->BoundPort()) + " (/metrics, /health)");
}

int TMetricsEndpoint::BoundPort() const { return FServer->BoundPort(); }

void TMetricsEndpoint::Serving() { FHealth->Listening(); }

void TMetricsEndpoint::Stopping() { FHealth->Stopping(); }
