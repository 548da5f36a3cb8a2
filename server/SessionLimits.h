#pragma once
#include <cstddef>

// How many sign-ins the store keeps and for how long. A session is attached
// while a line holds it; one whose line went stays restorable (cmdRestoreSession)
// within these bounds.
struct TSessionLimits {
  // Unattached sessions kept per account; a further one evicts the one unattached longest.
  std::size_t UnattachedPerAccount = 8;
  // An unattached session is forgotten this long after its line went.
  double UnattachedHours = 12;
};
