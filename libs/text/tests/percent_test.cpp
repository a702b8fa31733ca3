/*
 * Checks percent decoding and ASCII lowering on small inputs, including broken escapes and
 * non-ASCII bytes.
 */
#include <gtest/gtest.h>

#include "text/ascii.hpp"
#include "text/percent.hpp"

namespace text {
namespace {

TEST(PercentTest, DecodesEscapesAndLeavesTheRest) {
  struct Case {
    std::string_view in;
    PlusIsSpace plus;
    std::string out;
  };
  // A failed escape passes on only its "%", so "%zz%41" still decodes the later "%41" to A. A
  // decoded "%2B" stays a plus even when plus means space.
  const Case cases[] = {
      {"My%20Profile.yaml", PlusIsSpace::No, "My Profile.yaml"},
      {"%e8%AE%A2", PlusIsSpace::No, "\xE8\xAE\xA2"},
      {"100%", PlusIsSpace::No, "100%"},
      {"%4", PlusIsSpace::No, "%4"},
      {"%zz%41", PlusIsSpace::No, "%zzA"},
      {"a+b", PlusIsSpace::No, "a+b"},
      {"a+b%2B", PlusIsSpace::Yes, "a b+"},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus), c.out) << c.in;
}

TEST(PercentTest, LowersOnlyAsciiCapitals) { EXPECT_EQ(lower_ascii("HTTP=\xC3\x89"), "http=\xC3\x89"); }

}  // namespace
}  // namespace text
