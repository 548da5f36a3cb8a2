// The wire's doubles and the books' hundredths: the one way across and back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "server/store/Money.h"
#include "server/store/ServerStore.h"

TEST(Money, AnAmountCrossesToTheWireAsTheDoubleItsTextReadsAsAndComesBackWhole) {
  // Every amount up to 1 000.00, then a spread up to the largest an amount may be.
  std::vector<std::int64_t> amounts;
  for (std::int64_t c = 0; c <= 100'000; ++c) amounts.push_back(c);
  for (std::int64_t c = cMaxAmountCents; c > 100'000; c = c / 7 * 3 + 1) amounts.push_back(c);
  for (std::int64_t c : amounts) {
    const std::string text = CentsText(TCents{c});
    const double wire = WireFromCents(TCents{c});
    ASSERT_EQ(wire, std::strtod(text.c_str(), nullptr)) << text;
    ASSERT_EQ(CentsFromWire(wire, TCents{0}, "amount").Value, c) << text;
    ASSERT_EQ(CentsText(TCents{-c}), c == 0 ? "0.00" : "-" + text);
  }
  EXPECT_EQ(CentsText(TCents{7}), "0.07");
  EXPECT_EQ(CentsText(TCents{-115}), "-1.15");
  EXPECT_EQ(CentsText(TCents{99'999'999'999'999}), "999999999999.99");
}
