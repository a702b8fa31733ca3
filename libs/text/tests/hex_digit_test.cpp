/*
 * Probes hex_value at the ends of its digit ranges and just outside them, such as '/' before '0'
 * and ':' after '9'.
 */
#include "text/hex_digit.hpp"

#include <gtest/gtest.h>

namespace {

TEST(HexDigitTest, DigitsOfEitherCaseAndNothingElse) {
  struct Case {
    char c;
    int value;
  };
  const Case cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1},
                        {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {'\0', -1}};
  for (const auto& c : cases) EXPECT_EQ(text::hex_value(c.c), c.value) << c.c;
}

}  // namespace
