#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "wire/Bytes.h"

// A manager's shop push as a snapshot that is cheap to take and costly to finish: the record
// without its shift's transactions, already encoded, and the transactions' encoded images in
// shared pieces. The transactions are the record's last field (the shift is the shop's last,
// they are the shift's last), so the finished image is the head, its two counts patched, with
// the pieces appended: byte for byte what encoding the whole record gives. Taken under the
// store's mutex; Build runs without it.
struct TManagerShopPush {
  TBytes Head;                   // the record encoded with no transactions
  std::size_t ShiftCountAt = 0;  // where the shift's byte count sits in Head
  std::int32_t RowCount = 0;
  std::vector<std::shared_ptr<const TBytes>> Rows;  // each: the encoded transactions, in order
  TBytes OpenRows;                                  // the newest transactions, not yet in a shared piece

  TBytes Build() const;
};
