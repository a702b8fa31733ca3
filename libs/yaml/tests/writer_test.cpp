/*
 * Checks the exact text emit() produces for trees built by hand, and that parse() gets the same
 * value back from it. The text cases insert a string under one key and compare the scalar style
 * chosen for it. Other tests cover the layout of nested collections, tags, non-string keys and the
 * spelling of floats. Because whole outputs are compared, a change in indentation or quoting shows
 * up here first.
 */
#include "yaml/writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "error/testing/result_assertions.hpp"
#include "yaml/reader.hpp"

namespace yaml {
namespace {

// A failed write is reported but does not stop the test; the empty string then fails the caller's
// comparison as well.
std::string emitted(const YamlValue& value) {
  auto text = emit(value);
  QN_EXPECT_OK(text);
  return text.ok() ? *text : std::string();
}

TEST(WriterTest, BlockStyleKeepsKeyOrder) {
  Mapping dns;
  dns.insert("enable", true);
  dns.insert("nameserver", Sequence{"223.5.5.5", "https://dns.example/dns-query"});
  Mapping root;
  root.insert("mode", "rule");
  root.insert("mixed-port", 7897);
  root.insert("dns", std::move(dns));
  root.insert("proxies", Sequence{});
  root.insert("tun", Mapping{});
  root.insert("ratio", 2.0);
  root.insert("secret", "");
  // Entries come out in the order they were inserted. Dashes of a list stand at the indentation of
  // its key, while a nested mapping moves in by two. Empty collections have no block form and are
  // written as [] and {}.
  EXPECT_EQ(emitted(std::move(root)),
            "mode: rule\n"
            "mixed-port: 7897\n"
            "dns:\n"
            "  enable: true\n"
            "  nameserver:\n"
            "  - 223.5.5.5\n"
            "  - https://dns.example/dns-query\n"
            "proxies: []\n"
            "tun: {}\n"
            "ratio: 2.0\n"
            "secret: ''\n");
}

struct TextCase {
  std::string value;
  // What follows "k: " in the output, including the final line break.
  std::string emitted;
};

class WriterTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(WriterTextTest, WritesTextSoItReadsBackUnchanged) {
  Mapping root;
  root.insert("k", GetParam().value);
  std::string text = emitted(YamlValue(root));
  EXPECT_EQ(text, "k: " + GetParam().emitted);
  auto back = parse(text);
  QN_ASSERT_OK(back) << back.error().message();
  // Matching the expected text is not enough; it must also read back as the same string.
  EXPECT_EQ(*back, YamlValue(root));
}

// Text with line breaks becomes a literal block whose sign tells how it ends: `|-` for no final
// break, `|` for one, `|+` for more. If the first line starts with spaces, the header states the
// indentation, as in `|2`, or those spaces would be taken for it. Quotes appear where plain text
// would be read differently: `x #y` would lose a comment, whereas `x:y` stays plain because no
// space follows the colon.
INSTANTIATE_TEST_SUITE_P(
    Texts, WriterTextTest,
    ::testing::Values(TextCase{"line1\nline2", "|-\n  line1\n  line2\n"},
                      TextCase{"line1\nline2\n", "|\n  line1\n  line2\n"}, TextCase{"line1\n\n", "|+\n  line1\n\n"},
                      TextCase{"  indented\nnext\n", "|2\n    indented\n  next\n"}, TextCase{"a: b", "'a: b'\n"},
                      TextCase{"- item", "'- item'\n"}, TextCase{"#comment", "'#comment'\n"},
                      TextCase{" lead", "' lead'\n"}, TextCase{"it's", "it's\n"}, TextCase{"[x]", "'[x]'\n"},
                      TextCase{"tab\there", "\"tab\\there\"\n"}, TextCase{"中文节点", "中文节点\n"},
                      TextCase{"DOMAIN-SUFFIX,google.com,Proxy", "DOMAIN-SUFFIX,google.com,Proxy\n"},
                      TextCase{"true", "'true'\n"}, TextCase{"yes", "'yes'\n"}, TextCase{"0123", "'0123'\n"},
                      TextCase{"1e3", "'1e3'\n"}, TextCase{"~", "'~'\n"}, TextCase{"!tag", "'!tag'\n"},
                      TextCase{"*ref", "'*ref'\n"}, TextCase{"&a", "'&a'\n"}, TextCase{"@x", "'@x'\n"},
                      TextCase{"%x", "'%x'\n"}, TextCase{"x #y", "'x #y'\n"}, TextCase{"x:y", "x:y\n"},
                      TextCase{"key:", "'key:'\n"}, TextCase{"?", "'?'\n"}, TextCase{",x", "',x'\n"},
                      TextCase{"trailing ", "'trailing '\n"}, TextCase{"a\rb", "\"a\\rb\"\n"}));

// A whole number keeps a `.0`, since a bare 2 would be read as an integer. The expected results
// also fix where the exponent form begins: 1e15 is written out in digits and 1e16 is not, and on
// the small side 0.00001 is written out while 0.000001 becomes 1e-6.
TEST(WriterTest, FloatsAlwaysShowTheyAreFloats) {
  EXPECT_EQ(format_float(2.0), "2.0");
  EXPECT_EQ(format_float(-0.0), "-0.0");
  EXPECT_EQ(format_float(3000000000.0), "3000000000.0");
  EXPECT_EQ(format_float(1e15), "1000000000000000.0");
  EXPECT_EQ(format_float(1e16), "1e16");
  EXPECT_EQ(format_float(1e20), "1e20");
  EXPECT_EQ(format_float(1.25e20), "1.25e20");
  EXPECT_EQ(format_float(0.1), "0.1");
  EXPECT_EQ(format_float(0.0001), "0.0001");
  EXPECT_EQ(format_float(0.00001), "0.00001");
  EXPECT_EQ(format_float(0.000001), "1e-6");
  EXPECT_EQ(format_float(123.456), "123.456");
}

TEST(WriterTest, TaggedValuesAndComplexKeys) {
  Mapping root;
  root.insert("t", Tagged{"Custom", Mapping{}});
  root.insert("s", Tagged{"env", "HOME"});
  Mapping key;
  key.insert("a", 1);
  // A mapping used as a key cannot stand in front of a colon on one line in block style, so it is
  // written with `?` and its value follows on a line starting with `:`.
  root.insert(YamlValue(key), "complex");
  root.insert(1, "number key");
  std::string text = emitted(YamlValue(root));
  EXPECT_EQ(text, "t: !Custom {}\ns: !env HOME\n? a: 1\n: complex\n1: number key\n");
  auto back = parse(text);
  QN_ASSERT_OK(back) << back.error().message();
  // The integer key 1 has to come back as a number and the tags with their names, without the `!`
  // that the writer adds.
  EXPECT_TRUE(identical(*back, YamlValue(root)));
}

// The root need not be a mapping: scalars and lists are written without a key, and an empty
// collection inside a list stays on the line of its dash.
TEST(WriterTest, TopLevelScalarsAndSequences) {
  EXPECT_EQ(emitted(YamlValue()), "null\n");
  EXPECT_EQ(emitted(Sequence{1, "a", Sequence{}}), "- 1\n- a\n- []\n");
  EXPECT_EQ(emitted(Sequence{Mapping{}}), "- {}\n");
}

}  // namespace
}  // namespace yaml
