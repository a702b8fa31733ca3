#include "utils/mask_url.hpp"

#include <gtest/gtest.h>

namespace {

struct MaskCase {
  const char* input;
  const char* masked;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class MaskUrlTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskUrlTest, MasksSecretsAndKeepsTheRest) { EXPECT_EQ(help::mask_url(GetParam().input), GetParam().masked); }

INSTANTIATE_TEST_SUITE_P(
    Urls, MaskUrlTest,
    ::testing::Values(
        MaskCase{"https://example.com/abcdefghijklmnop", "https://example.com/abcdefghijklmnop"},
        MaskCase{"https://example.com/abcdefghijklmnopq", "https://example.com/***"},
        MaskCase{"https://example.com/api/v1/abcdefghijklmnopqrstuvwxyz/sub", "https://example.com/api/v1/***/sub"},
        MaskCase{"https://example.com/sub?a=1&flag&x=", "https://example.com/sub?a=***&***&x=***"},
        MaskCase{"https://example.com/sub?token=abc", "https://example.com/sub?token=***"},
        MaskCase{"https://example.com/sub?", "https://example.com/sub?"},
        MaskCase{"https://a-very-long-subscription-host.example.com:8443/s",
                 "https://a-very-long-subscription-host.example.com:8443/s"},
        MaskCase{"example.com/abcdefghijklmnopqrstu?key=value", "example.com/abcdefghijklmnopqrstu?key=***"},
        MaskCase{"https://user:pa55@example.com/sub", "https://***@example.com/sub"},
        MaskCase{"https://user:p@ss@example.com", "https://***@example.com"},
        MaskCase{"https://example.com/sub#token", "https://example.com/sub#***"},
        MaskCase{"https://example.com/sub?a=1#frag?b=2", "https://example.com/sub?a=***#***"},
        MaskCase{"https://example.com/#", "https://example.com/#"},
        MaskCase{"https://example.com", "https://example.com"}, MaskCase{"", ""}));

TEST(MaskLongSegmentsTest, ReplacesOnlyPiecesOf17BytesOrMore) {
  std::vector<std::string_view> pieces{"", "short", "abcdefghijklmnop", "abcdefghijklmnopq"};
  EXPECT_EQ(help::mask_long_segments(pieces), (std::vector<std::string>{"", "short", "abcdefghijklmnop", "***"}));
}

TEST(MaskUrlsInTextTest, MasksEveryUrlUpToItsDelimiter) {
  struct Case {
    const char* text;
    const char* masked;
  };
  const Case cases[] = {
      {"no links here", "no links here"},
      {"failed (https://example.com/sub?token=abc) twice", "failed (https://example.com/sub?token=***) twice"},
      {"got https://example.com/a, retrying", "got https://example.com/a, retrying"},
      {"got https://example.com/a?t=1, retrying", "got https://example.com/a?t=*** retrying"},
      {"[http://h/abcdefghijklmnopqrstu] and \"https://h/?k=v\"", "[http://h/***] and \"https://h/?k=***\""},
      {"tab\thttps://h/?k=v\tend", "tab\thttps://h/?k=***\tend"},
      {"wide https://h/?k=v\u3000end", "wide https://h/?k=***\u3000end"},
      {"https://a/?k=1 https://b/?k=2", "https://a/?k=*** https://b/?k=***"},
  };
  for (const auto& c : cases) EXPECT_EQ(help::mask_urls_in_text(c.text), c.masked) << c.text;
}

}  // namespace
