#include "utils/short_id.hpp"

#include <gtest/gtest.h>

#include "yaml/reader.hpp"

namespace help {
namespace {

TEST(ShortIdTest, QuotesHexRunsThatEndCleanly) {
  struct Case {
    std::string text;
    std::string repaired;
  };
  for (const Case& c : {
           Case{"short-id: 0123\n", "short-id: \"0123\"\n"},
           Case{"{short-id: 1e10, x: 1}", "{short-id: \"1e10\", x: 1}"},
           Case{"{short-id: 1e10}", "{short-id: \"1e10\"}"},
           Case{"short-id:\t\t00ff", "short-id:\t\t\"00ff\""},
           Case{"short-id: 0x1F\n", "short-id: 0x1F\n"},
           Case{"short-id: 12ab.cd\n", "short-id: 12ab.cd\n"},
           Case{"short-id: '0123'\n", "short-id: '0123'\n"},
           Case{"short-id: 12 # note\n", "short-id: \"12\" # note\n"},
           Case{"my-short-id: 77\n", "my-short-id: \"77\"\n"},
           Case{"a: 1\nb:\n  short-id: 5\n  c:\n    short-id: 6",
                "a: 1\nb:\n  short-id: \"5\"\n  c:\n    short-id: \"6\""},
       }) {
    EXPECT_EQ(quote_numeric_short_ids(c.text), c.repaired) << c.text;
  }
}

TEST(ShortIdTest, FindsNumbersUnderShortIdAtAnyDepth) {
  EXPECT_TRUE(has_numeric_short_id(*yaml::parse("p:\n- reality-opts: {short-id: 123}\n")));
  EXPECT_TRUE(has_numeric_short_id(*yaml::parse("short-id: 1.5\n")));
  EXPECT_FALSE(has_numeric_short_id(*yaml::parse("short-id: '123'\n")));
  EXPECT_FALSE(has_numeric_short_id(*yaml::parse("t: !x {short-id: 1}\n")));
  EXPECT_FALSE(has_numeric_short_id(*yaml::parse("short: 1\n")));
}

TEST(ShortIdTest, AgreementAllowsOnlyShortIdToTurnIntoText) {
  auto numeric = *yaml::parse("a: [1, {short-id: 123, b: x}]\n");
  EXPECT_TRUE(same_except_short_id(numeric, *yaml::parse("a: [1, {short-id: '123', b: x}]\n")));
  EXPECT_FALSE(same_except_short_id(numeric, *yaml::parse("a: [1, {short-id: '123', b: y}]\n")));
  EXPECT_FALSE(same_except_short_id(numeric, *yaml::parse("a: [1, {b: x, short-id: '123'}]\n")));
  EXPECT_FALSE(same_except_short_id(*yaml::parse("k: 1\n"), *yaml::parse("k: '1'\n")));
}

}  // namespace
}  // namespace help
