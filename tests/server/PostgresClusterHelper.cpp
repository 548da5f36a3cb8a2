// Starts a PostgreSQL cluster of its own, prints "<postmaster pid> <folder>" and waits to be killed:
// the test kills it with SIGKILL and watches the postmaster go.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "PostgresCluster.h"

int main() {
  try {
    TPostgresCluster cluster;
    cluster.Start();
    std::printf("%d %s\n", int(cluster.PostmasterPid()), cluster.Dir().c_str());
    std::fflush(stdout);
    for (;;) pause();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
