/*
 * Checks parse_document(), which keeps a document's scalars as written with their style, tag and
 * position, and to_value(), which resolves that tree into a value. The inputs are short texts, and
 * the expected line and column numbers count from one. Several failures are compared by their
 * message, so wording and place are part of what is checked.
 */
#include "error/testing/result_assertions.hpp"
#include "yaml/document.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace yaml {
namespace {

TEST(DocumentTest, KeepsTextStyleRepeatedKeysAndPositions) {
  auto doc = parse_document("port: 0x1ED9\nname: '7897'\nport: ~\nblock: |\n  x\n");
  QN_ASSERT_OK(doc) << doc.error().message();
  ASSERT_EQ(doc->kind, NodeKind::kMapping);
  // The repeated port stays a second entry here; to_value() is where repeats collapse.
  ASSERT_EQ(doc->entries.size(), 4u);
  const auto& [key0, port] = doc->entries[0];
  EXPECT_EQ(key0.text, "port");
  EXPECT_TRUE(port.is_plain());
  EXPECT_EQ(port.text, "0x1ED9");
  EXPECT_EQ(port.mark.line, 1u);
  // The key, its colon and the space fill columns 1 to 6.
  EXPECT_EQ(port.mark.column, 7u);
  EXPECT_EQ(doc->entries[1].second.style, ScalarStyle::kSingleQuoted);
  EXPECT_TRUE(doc->entries[2].second.is_null());
  EXPECT_EQ(doc->entries[2].first.mark.line, 3u);
  EXPECT_EQ(doc->entries[3].second.style, ScalarStyle::kLiteral);
}

TEST(DocumentTest, ExactlyOneDocument) {
  EXPECT_EQ(parse_document("").error().message(), "EOF while parsing a value");
  EXPECT_EQ(parse_document("# just a comment\n").error().message(), "EOF while parsing a value");
  auto bare = parse_document("---\n");
  QN_ASSERT_OK(bare);
  EXPECT_TRUE(bare->is_null());
  EXPECT_EQ(bare->text, "");
  EXPECT_FALSE(parse_document("a: 1\n--- \nb: 2\n").ok());
}

TEST(DocumentTest, ToValueResolvesPlainScalarsOnly) {
  auto doc = parse_document("a: 1\nb: '1'\nc: [~, 'null']\na: 2\n");
  QN_ASSERT_OK(doc);
  YamlValue value = to_value(*doc);
  // The later a wins the value but keeps the first one's place, ahead of b.
  EXPECT_EQ(*value.get("a"), YamlValue(2));
  EXPECT_EQ(value.as_mapping().at(0).key().as_str(), "a");
  EXPECT_EQ(*value.get("b"), YamlValue("1"));
  EXPECT_EQ(*value.get("c"), YamlValue(Sequence{YamlValue(), "null"}));
}

TEST(DocumentTest, AliasesAreCopies) {
  auto doc = parse_document("x: &a {k: v}\ny: *a\n");
  QN_ASSERT_OK(doc);
  EXPECT_EQ(doc->entries[1].second.kind, NodeKind::kMapping);
  EXPECT_EQ(doc->entries[1].second.entries[0].second.text, "v");
}

}  // namespace
}  // namespace yaml

namespace yaml {
namespace {

TEST(DocumentTest, SameLimitsAsTheValueReader) {
  // Ten levels of ten, a to j, would unfold to 10^10 scalars from a few hundred bytes, so the
  // parse has to stop on the amount of repetition.
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char level = 'b'; level <= 'j'; ++level) {
    std::string prev(1, char(level - 1));
    laughs += fmt::format("{0}: &{0} [*{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}]\n", level, prev);
  }
  auto doc = parse_document(laughs);
  ASSERT_FALSE(doc.ok());
  EXPECT_NE(doc.error().message().find("repetition limit exceeded"), std::string::npos);

  ReadLimits shallow;
  shallow.max_depth = 2;
  EXPECT_EQ(parse_document("a:\n  b:\n    c: 1\n", shallow).error().message(),
            "a.b: recursion limit exceeded at line 3 column 5");
  EXPECT_EQ(parse_document("a: *nothing\n").error().message(), "a: unknown anchor at line 1 column 4");
}

TEST(DocumentTest, TagsAreKeptAsResolved) {
  auto doc = parse_document("a: !!str 1\nb: !Custom x\n");
  QN_ASSERT_OK(doc);
  EXPECT_EQ(doc->entries[0].second.tag, "tag:yaml.org,2002:str");
  // Written without quotes, yet not plain, because the tag already settles its type.
  EXPECT_FALSE(doc->entries[0].second.is_plain());
  EXPECT_EQ(doc->entries[1].second.tag, "!Custom");
  YamlValue value = to_value(*doc);
  EXPECT_EQ(*value.get("a"), YamlValue("1"));
  EXPECT_EQ(value.get("b")->as_tagged().tag, "Custom");
}

}  // namespace
}  // namespace yaml
