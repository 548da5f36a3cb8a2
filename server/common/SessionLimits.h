#pragma once
#include <cstddef>

// How many sign-ins the store keeps and for how long. A session is attached
// while a line holds it; one whose line went stays restorable (cmdRestoreSession)
// within these bounds.
struct TSessionLimits {
  // Unattached sessions kept per account whose console let go of its line; a further one
  // evicts the one unattached longest. Sessions whose line ended with its server's run
  // (a restart) are not counted: each stands for a console working at the stop, and their
  // number is bounded by the lines that run held.
  std::size_t UnattachedPerAccount = 8;
  // An unattached session is forgotten this long after its line went.
  double UnattachedHours = 12;
};
