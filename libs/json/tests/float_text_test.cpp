/*
 * Holds a table of doubles against two renderings of each: the JSON one, which turns to an
 * exponent for very large and very small values, and the message one, which writes plain decimals
 * throughout.
 */
#include <gtest/gtest.h>

#include "json/float_text.hpp"

namespace {

struct FloatCase {
  double value;
  const char* json;
  const char* message;
};

TEST(FloatTextTest, ShortestDigitsInBothForms) {
  // 1e15 and 1e16 stand on either side of the upper switch to an exponent, 0.0001 and 1e-7 around
  // the lower one.
  const FloatCase cases[] = {
      {1.5, "1.5", "1.5"},
      {2.0, "2.0", "2.0"},
      {0.0, "0.0", "0.0"},
      {-0.0, "-0.0", "-0.0"},
      {0.1, "0.1", "0.1"},
      {1e20, "1e20", "100000000000000000000.0"},
      {1e16, "1e16", "10000000000000000.0"},
      {1e15, "1000000000000000.0", "1000000000000000.0"},
      {123456.789, "123456.789", "123456.789"},
      {1e-7, "1e-7", "0.0000001"},
      {0.0001, "0.0001", "0.0001"},
      {1.5e-7, "1.5e-7", "0.00000015"},
      {-2.5e30, "-2.5e30", "-2500000000000000000000000000000.0"},
      {18446744073709551616.0, "1.8446744073709552e19", "18446744073709552000.0"},
      {3000000000.0, "3000000000.0", "3000000000.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::float_json_text(c.value), c.json) << c.json;
    EXPECT_EQ(json::float_message_text(c.value), c.message) << c.message;
  }
}

}  // namespace
