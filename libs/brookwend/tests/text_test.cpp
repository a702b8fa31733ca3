/*
 * Checks the lossy UTF-8 conversion against a table of valid, truncated, overlong and surrogate
 * input.
 */
#include <gtest/gtest.h>

#include "brookwend/text.hpp"

namespace brookwend {
namespace {

TEST(TextTest, LossyUtf8ReplacesEachByteThatStartsNoSequence) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Literals are split after some escapes because a following "b" would be read as a further hex
  // digit. A truncated sequence yields one replacement per byte.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xE4\xBD"
       "x",
       "\xEF\xBF\xBD\xEF\xBF\xBD"
       "x"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lossy_utf8(c.bytes), c.text) << c.bytes;
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.bytes)));
  }
}

}  // namespace
}  // namespace brookwend
