/*
 * Finishes a manager shop push. It copies the head, rewrites the shift's byte count and the
 * transaction count in place as native int32 values, then appends the shared pieces and the open
 * rows in order.
 */
#include "server/push/ManagerShopPush.h"

#include <cstring>
#include <stdexcept>

namespace {
void Patch(TBytes& aBytes, std::size_t aAt, std::size_t aValue) {
  // Throws length_error for a slot past the end or a value above int32 range.
  if (aAt + 4 > aBytes.size() || aValue > 0x7fffffff) throw std::length_error("manager shop push too long");
  const auto v = static_cast<std::int32_t>(aValue);
  std::memcpy(aBytes.data() + aAt, &v, sizeof v);
}
}  // namespace

TBytes TManagerShopPush::Build() const {
  std::size_t rows = OpenRows.size();
  for (const auto& r : Rows) rows += r->size();
  TBytes out;
  out.reserve(Head.size() + rows);
  out = Head;
  std::int32_t shiftSize = 0;
  std::memcpy(&shiftSize, out.data() + ShiftCountAt, sizeof shiftSize);
  // The shift's byte count grows by every appended row byte.
  Patch(out, ShiftCountAt, static_cast<std::size_t>(shiftSize) + rows);
  // The transaction count is the head's last four bytes.
  Patch(out, out.size() - 4, static_cast<std::size_t>(RowCount));
  for (const auto& r : Rows) out.insert(out.end(), r->begin(), r->end());
  out.insert(out.end(), OpenRows.begin(), OpenRows.end());
  return out;
}
