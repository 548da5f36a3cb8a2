#pragma once
// Shared pieces of the "Shifts" and "Games history" page tests.
#include <gtest/gtest.h>

#include <cstdint>

#include "Bytes.h"
#include "NumberFormat.h"
#include "Platform.h"

// Restores the process-wide separators a test changes.
class TSeparatorGuard {
 public:
  TSeparatorGuard() : FSaved(FormatSettings()) {}
  ~TSeparatorGuard() { FormatSettings() = FSaved; }

 private:
  TFormatSettings FSaved;
};

// A command a page sent through its command exec.
struct TSentRequest {
  int32_t Cmd;
  TBytes Data;
};

// "Get Info" without a current shop: one "Attention" warning box that asks for a shop.
inline void ExpectChooseShopWarning(const TMessageBoxRecorder& aBoxes) {
  ASSERT_EQ(aBoxes.Count(), 1u);
  EXPECT_EQ(aBoxes.Last().Text, "Please, choose shop in the treeview.");
  EXPECT_EQ(aBoxes.Last().Caption, "Attention");
  EXPECT_EQ(aBoxes.Last().Icon, miWarning);
}
