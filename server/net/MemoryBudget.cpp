#include "server/net/MemoryBudget.h"

bool TMemoryBudget::Take(std::int64_t aBytes) {
  if (FUsed > 0 && FUsed + aBytes > FLimit) return false;
  FUsed += aBytes;
  return true;
}

void TMemoryBudget::Give(std::int64_t aBytes) {
  FUsed -= aBytes;
  if (FUsed < 0) FUsed = 0;
  if (FWaking) return;  // a retry gave something back: the loop below goes on
  FWaking = true;
  // Each retry either takes its share or waits again (at the back of its group).
  std::size_t turns = FWaiting.Size();
  std::function<void()> retry;
  while (turns-- > 0 && FUsed < FLimit && FWaiting.Pop(retry)) retry();
  FWaking = false;
}

void TMemoryBudget::Wait(const std::string& aGroup, std::function<void()> aRetry) {
  FWaiting.Push(aGroup, std::move(aRetry));
}
