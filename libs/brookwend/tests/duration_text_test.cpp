/*
 * Compares duration_text with exact texts for durations from a negative value up to a minute and a
 * second.
 */
#include "brookwend/duration_text.hpp"

#include <gtest/gtest.h>

namespace brookwend {
namespace {

TEST(DurationTextTest, TheLargestUnitReachedWithoutTrailingZeros) {
  using std::chrono::nanoseconds;
  struct Case {
    nanoseconds duration;
    const char* text;
  };
  // 1'000 ns is already shown in µs; 61'000'000'001 ns stays in seconds with nine decimals, as
  // there is no minute unit; -5 is clamped to "0ns".
  for (const Case& c : {Case{nanoseconds(0), "0ns"}, Case{nanoseconds(7), "7ns"}, Case{nanoseconds(999), "999ns"},
                        Case{nanoseconds(1'000), "1µs"}, Case{nanoseconds(250'500), "250.5µs"},
                        Case{nanoseconds(12'003'000), "12.003ms"}, Case{nanoseconds(1'000'000'000), "1s"},
                        Case{nanoseconds(1'500'000'000), "1.5s"}, Case{nanoseconds(61'000'000'001), "61.000000001s"},
                        Case{nanoseconds(-5), "0ns"}}) {
    EXPECT_EQ(duration_text(c.duration), c.text) << c.duration.count();
  }
}

}  // namespace
}  // namespace brookwend
