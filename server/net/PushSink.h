#pragma once
#include <cstdint>
#include <vector>

#include "wire/Bytes.h"

// Where pushes go. Push never blocks: a console that does not read its pushes
// must not hold up the request that caused them. One call carries one push for
// every line it goes to, so that it is encoded once.
class IPushSink {
 public:
  virtual ~IPushSink() = default;
  virtual void Push(const std::vector<std::uint64_t>& aConnectionIDs, std::int32_t aCmd, const TBytes& aData) = 0;
  // The pushes handed over since the last call belong together (one change, or several
  // released at once): a sink that holds pushes back sends them now, a line's together.
  virtual void PushesDone() {}
};
