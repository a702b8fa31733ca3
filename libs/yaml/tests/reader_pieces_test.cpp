// A large document is read in pieces on several threads; the value must be
// the one a single pass reads, and whatever a piece cannot read alone is
// read whole.
#include <gtest/gtest.h>

#include <string>

#include "error/testing/result_assertions.hpp"
#include "yaml/piecewise_reader.hpp"
#include "yaml/reader.hpp"
#include "yaml/testing/subscription_generator.hpp"

namespace yaml {
namespace {

// Enough items that the sequence is cut into several runs.
std::string items(std::string_view indent, std::size_t count, std::string_view extra = "") {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += std::string(indent) + "- DOMAIN-SUFFIX,site" + std::to_string(i) + ".example,Proxy\n";
    if (i % 97 == 0)
      out += std::string(indent) + "- name: n" + std::to_string(i) + "\n" + std::string(indent) + "  text: |\n" +
             std::string(indent) + "    two\n" + std::string(indent) + "    lines\n";
    if (i % 1000 == 0) out += "# a comment at the margin\n";
    if (i == count / 2) out += extra;
  }
  return out;
}

void expect_same_as_one_pass(const std::string& text) {
  std::optional<YamlValue> pieces = detail::parse_in_pieces(text, {});
  ASSERT_TRUE(pieces.has_value());
  Result<YamlValue> whole = detail::parse_whole(text, {});
  QN_ASSERT_OK(whole);
  EXPECT_TRUE(*pieces == *whole);
}

TEST(ReaderPiecesTest, GeneratedSubscriptionReadsAsInOnePass) {
  expect_same_as_one_pass(testing::scaled_subscription(3000));
}

TEST(ReaderPiecesTest, SequencesAtTheMarginOrIndentedAreCutAndJoined) {
  expect_same_as_one_pass("# head\nmode: rule\nrules: # the rules\n" + items("", 40000) + "dns:\n  enable: true\n");
  expect_same_as_one_pass("rules:\n" + items("  ", 40000) + "proxies: []\n");
  std::string crlf = "rules:\r\n";
  for (int i = 0; i < 40000; ++i) crlf += "- MATCH,P" + std::to_string(i) + "\r\n";
  expect_same_as_one_pass(crlf);
}

// Each of these needs the whole document to read as it does: the pieces
// give up and parse() reads it in one pass, errors and all.
TEST(ReaderPiecesTest, WhatAPieceCannotReadAloneIsReadWhole) {
  std::string long_rules = items("", 30000);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"anchor in another entry", "base: &b {a: 1}\nrules:\n" + long_rules + "other: *b\n"},
      {"anchor in an earlier run", "rules:\n- &first MATCH,A\n" + long_rules + "- *first\n"},
      {"repeated top-level key", "rules:\n" + long_rules + "mode: a\nmode: b\n"},
      {"document marker", "---\nrules:\n" + long_rules},
      {"root sequence", "- a\n" + long_rules},
      {"flow list at the margin", "rules: [\nMATCH,A\n]\n" + long_rules},
      {"quoted text across the margin", "rules:\n" + long_rules + "note: \"one\nnext: two\"\n"},
      {"plain text at the margin", "rules:\n" + items("", 30000, "stray\n")},
      {"broken item", "rules:\n" + items("", 30000, "- [unclosed\n")},
      {"quoted item across an item line", "rules:\n" + items("", 30000, "- \"one\n- two\"\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(detail::parse_in_pieces(c.text, {}).has_value());
    Result<YamlValue> read = parse(c.text);
    Result<YamlValue> whole = detail::parse_whole(c.text, {});
    ASSERT_EQ(read.ok(), whole.ok());
    if (read.ok()) {
      EXPECT_TRUE(*read == *whole);
    } else {
      EXPECT_EQ(read.error().message(), whole.error().message());
    }
  }
}

}  // namespace
}  // namespace yaml
