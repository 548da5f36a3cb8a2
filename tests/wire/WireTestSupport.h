#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "Bytes.h"
#include "CodePage.h"

inline TBytes Hex(std::initializer_list<int> aBytes) {
  TBytes out;
  for (int b : aBytes) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

inline void Append(TBytes& aTo, const TBytes& aMore) { aTo.insert(aTo.end(), aMore.begin(), aMore.end()); }

inline TBytes Int32Bytes(std::int32_t aValue) {
  TBytes out(4);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(aValue) >> (8 * i));
  return out;
}

// The code page is process-wide: each test starts from a known one.
class TWireTest : public ::testing::Test {
 protected:
  void SetUp() override { SetAnsiCodePage("CP1252"); }
};

// Runs aJob and returns the text of the Exception it raises ("" when none).
template <class F>
std::string ErrorText(F&& aJob) {
  try {
    aJob();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}
