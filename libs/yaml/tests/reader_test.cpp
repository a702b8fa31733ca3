/*
 * Feeds short YAML texts to parse() and checks the value tree or the error that comes back.
 * Failures go through a helper that turns a parse into its message, so one string comparison
 * covers the problem, the path to it and its position. Successful parses are walked through
 * as_mapping(), get() and as_sequence() to show which node each entry landed in. The limits on
 * depth and on alias expansion are tested with texts built in loops. No state is shared between
 * the tests.
 */
#include "error/testing/result_assertions.hpp"
#include "yaml/reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace yaml {
namespace {

// A parse that succeeds gives the marker "<no error>" rather than an empty string, so a case whose
// error has vanished shows plainly in the mismatch.
std::string failure(std::string_view text, const ReadLimits& limits = {}) {
  auto value = parse(text, limits);
  if (value.ok()) return "<no error>";
  return value.error().message();
}

std::string nested(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "[";
  for (std::size_t i = 0; i < depth; ++i) text += "]";
  return text;
}

// Each case: the text, and the exact error it gives.
struct ErrorCase {
  std::string text;
  std::string message;
};

class ReaderErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Compares the whole message, so changing the wording, the path prefix or the way a position is
// printed breaks the cases below.
TEST_P(ReaderErrorTest, NamesProblemPathAndPosition) { EXPECT_EQ(failure(GetParam().text), GetParam().message); }

INSTANTIATE_TEST_SUITE_P(
    Errors, ReaderErrorTest,
    ::testing::Values(
        ErrorCase{"a: 1\na: 2\n", "duplicate entry with key \"a\" at line 2 column 1"},
        ErrorCase{"dns:\n  enable: true\n  enable: false\n",
                  "dns: duplicate entry with key \"enable\" at line 3 column 3"},
        ErrorCase{"proxies:\n- name: a\n  port: 1\n  port: 2\n",
                  "proxies[0]: duplicate entry with key \"port\" at line 4 column 3"},
        ErrorCase{"proxies:\n- {name: a, port: 1, udp: true}\n- {name: b, udp: false, udp: true}\n",
                  "proxies[1]: duplicate entry with key \"udp\" at line 3 column 25"},
        ErrorCase{"a: [[1, 2], [3]]\nb: {x: [4, 5, 6], y: {k: 1, k: 2}}\n",
                  "b.y: duplicate entry with key \"k\" at line 2 column 29"},
        ErrorCase{"1: a\n0x1: b\n", "duplicate entry with key 1 at line 2 column 1"},
        ErrorCase{"~: a\nnull: b\n", "duplicate entry with null key at line 2 column 1"},
        ErrorCase{"'true': a\n\"true\": b\n", "duplicate entry with key \"true\" at line 2 column 1"},
        ErrorCase{"a: 1\n---\nb: 2\n",
                  "deserializing from YAML containing more than one document is not supported at "
                  "line 2 column 1"},
        ErrorCase{"a: *missing\n", "a: unknown anchor at line 1 column 4"},
        ErrorCase{"a: [1, 2\n",
                  "did not find expected ',' or ']' at line 2 column 1, while parsing a flow "
                  "sequence at line 1 "
                  "column 4"},
        ErrorCase{"a: b: c\n", "mapping values are not allowed in this context at line 1 column 5"},
        ErrorCase{"key: 'open\n",
                  "found unexpected end of stream at line 2 column 1, while scanning a quoted scalar at "
                  "line 1 column 6"},
        ErrorCase{"a:\n  b: 1\n c: 2\n", "did not find expected key at line 3 column 2, while parsing a block mapping"},
        ErrorCase{"port: !!int abc\n", "port: invalid value `abc` for tag tag:yaml.org,2002:int at line 1 column 7"}));

// Blocks at the same depth one after another, small and large: each holds
// only its own entries, in order.
TEST(ReaderTest, SiblingBlocksHoldOnlyTheirOwnEntries) {
  // The first group has nine entries and the next ones have one and none, so entries left over
  // from a larger sibling would show up in a smaller one.
  std::string text =
      "groups:\n- {name: a, type: select, proxies: [p1, p2, p3], url: u, interval: 300, lazy: true,"
      " hidden: false, icon: i, tolerance: 5}\n- {name: b}\n- {}\nrules:\n";
  // A long run between small blocks: the short nested lists in `tail` must still come out right
  // after 1500 items at a shallower level.
  for (int i = 0; i < 1500; ++i) text += "- R" + std::to_string(i) + "\n";
  text += "tail: [[x], [], [y, z]]\n";
  auto value = parse(text);
  QN_ASSERT_OK(value) << value.error().message();
  const Sequence& groups = value->as_mapping().find("groups")->as_sequence();
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].as_mapping().size(), 9u);
  EXPECT_EQ(groups[0].as_mapping().find("tolerance")->to_u64(), 5u);
  EXPECT_EQ(groups[0].as_mapping().find("proxies")->as_sequence().size(), 3u);
  ASSERT_EQ(groups[1].as_mapping().size(), 1u);
  EXPECT_EQ(groups[1].as_mapping().find("name")->as_str(), "b");
  // `tolerance` is the last key of the group before; finding it here would mean the two mappings
  // had been mixed.
  EXPECT_EQ(groups[1].as_mapping().find("tolerance"), nullptr);
  EXPECT_TRUE(groups[2].as_mapping().empty());
  const Sequence& rules = value->as_mapping().find("rules")->as_sequence();
  ASSERT_EQ(rules.size(), 1500u);
  EXPECT_EQ(rules.back().as_str(), "R1499");
  const Sequence& tail = value->as_mapping().find("tail")->as_sequence();
  ASSERT_EQ(tail.size(), 3u);
  EXPECT_EQ(tail[0].as_sequence().size(), 1u);
  EXPECT_TRUE(tail[1].as_sequence().empty());
  EXPECT_EQ(tail[2].as_sequence().at(1).as_str(), "z");
}

// A document without content reads as a null value rather than as an error, whether or not a `---`
// marker is present.
TEST(ReaderTest, EmptyTextAndBareMarkerAreNull) {
  for (std::string_view text : {"", "# only a comment\n\n", "---\n", "--- ~\n"}) {
    auto value = parse(text);
    QN_ASSERT_OK(value) << text;
    EXPECT_TRUE(value->is_null()) << text;
  }
}

TEST(ReaderTest, DepthLimitCountsTheRootAsFirstLevel) {
  // With the default limits 128 open levels pass and the 129th fails. The error points at the
  // bracket that goes too deep, at column 129, and its path holds one [0] for each of the 128
  // levels already entered.
  QN_EXPECT_OK(parse(nested(128)));
  std::string path = ".";
  for (int i = 0; i < 128; ++i) path += "[0]";
  EXPECT_EQ(failure(nested(129)), path + ": recursion limit exceeded at line 1 column 129");
  ReadLimits shallow;
  shallow.max_depth = 2;
  EXPECT_EQ(failure("a:\n  b:\n    c: 1\n", shallow), "a.b: recursion limit exceeded at line 3 column 5");
}

TEST(ReaderTest, AliasesExpandAndRunawayExpansionFails) {
  auto value = parse("base: &b {type: ss, port: 1}\nnode: *b\nlist: [*b, *b]\n");
  QN_ASSERT_OK(value) << value.error().message();
  EXPECT_EQ(*value->get("node"), *value->get("base"));
  EXPECT_EQ(value->get("list")->as_sequence().size(), 2u);

  // Each level holds ten aliases to the one before: `a` has 10 items, `b` expands to 100, and `j`,
  // the tenth level, would reach 10^10. The text stays small, so the limit has to count expanded
  // nodes and not input bytes.
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char level = 'b'; level <= 'j'; ++level) {
    // The letter before `level`, so the line for `b` refers to `a`, whose anchor is already
    // defined by then.
    std::string prev(1, char(level - 1));
    laughs += fmt::format("{0}: &{0} [*{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}]\n", level, prev);
  }
  std::string message = failure(laughs);
  // Looks for part of the message only, because the path and position depend on how far the
  // expansion got before it was stopped.
  EXPECT_NE(message.find("repetition limit exceeded"), std::string::npos) << message;
}

TEST(ReaderTest, TagsOnValues) {
  // Core tags convert the scalar: `!!str` keeps 123 as text and `!!float` makes 2 a float. Other
  // tags wrap the value in a Tagged whose name lacks the leading `!`. A lone `!` adds no wrapper
  // but stops the scalar from resolving to a number.
  auto value = parse("a: !!str 123\nb: !Custom {x: 1}\nc: !env HOME\nd: !!float 2\ne: ! 12\n");
  QN_ASSERT_OK(value) << value.error().message();
  EXPECT_EQ(value->get("a")->as_str(), "123");
  ASSERT_TRUE(value->get("b")->is_tagged());
  EXPECT_EQ(value->get("b")->as_tagged().tag, "Custom");
  EXPECT_EQ(value->get("c")->as_tagged().value.as_str(), "HOME");
  EXPECT_EQ(value->get("d")->kind(), Kind::kFloat);
  EXPECT_EQ(value->get("e")->as_str(), "12");
}

TEST(ReaderTest, ErrorsCarryPositionAndPath) {
  auto value = parse("dns:\n  nameserver:\n  - a\n  - b\n  nameserver: []\n");
  ASSERT_FALSE(value.ok());
  const ReadError* error = value.error().find<ReadError>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->path, "dns");
  EXPECT_EQ(error->mark.line, 5u);
  EXPECT_EQ(error->mark.column, 3u);
  EXPECT_EQ(error->message, "duplicate entry with key \"nameserver\"");
}

}  // namespace
}  // namespace yaml
