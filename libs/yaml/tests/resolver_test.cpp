/*
 * Pins down which type a plain scalar resolves to and how the writer spells that value. Each table
 * row goes through resolve_plain(), then emit(), then parse(), so resolver, writer and reader have
 * to agree with one another. A change to the rules for numbers or reserved words in one of them
 * usually needs the same change in the others. A separate test checks that quoted and block
 * scalars bypass this resolution.
 */
#include "yaml/resolver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "error/testing/result_assertions.hpp"
#include "yaml/reader.hpp"
#include "yaml/writer.hpp"

namespace yaml {
namespace {

// Each case: a plain scalar as written, the kind it reads as, and how the
// writer puts that value back.
struct PlainCase {
  std::string text;
  Kind kind;
  // Without the line break that emit() puts at the end; the test adds it.
  std::string emitted;
};

class PlainScalarTest : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainScalarTest, ReadsAsKindAndWritesBack) {
  const PlainCase& c = GetParam();
  // Calls the resolver directly, without the scanner, so a row can hold text that would not be a
  // plain scalar in a document.
  YamlValue value = resolve_plain(c.text);
  EXPECT_EQ(value.kind(), c.kind) << c.text;
  auto text = emit(value);
  QN_ASSERT_OK(text);
  EXPECT_EQ(*text, c.emitted + "\n") << c.text;
  auto back = parse(*text);
  QN_ASSERT_OK(back);
  // The `.NaN` row passes only because YamlValue equality treats two NaN values as equal, unlike
  // `==` on doubles.
  EXPECT_EQ(*back, value) << c.text;
}

// The rows sit at the edges of the rules. 18446744073709551615 is 2^64-1, the largest kUInt, and
// one more becomes a float. 1e400 is too large for a double and stays text, while 1e-400 shrinks
// to 0.0. `-0` is the unsigned 0, and 0x1ED9 is 4096+3584+208+9 = 7897. Words such as `yes` and
// digits such as `0123` are text here, yet they are written in quotes, so that readers with other
// rules also take them as text.
INSTANTIATE_TEST_SUITE_P(
    Resolver, PlainScalarTest,
    ::testing::Values(
        PlainCase{"", Kind::kNull, "null"}, PlainCase{"~", Kind::kNull, "null"}, PlainCase{"null", Kind::kNull, "null"},
        PlainCase{"Null", Kind::kNull, "null"}, PlainCase{"NULL", Kind::kNull, "null"},
        PlainCase{"nULL", Kind::kString, "nULL"}, PlainCase{"true", Kind::kBool, "true"},
        PlainCase{"True", Kind::kBool, "true"}, PlainCase{"TRUE", Kind::kBool, "true"},
        PlainCase{"False", Kind::kBool, "false"}, PlainCase{"yes", Kind::kString, "'yes'"},
        PlainCase{"No", Kind::kString, "'No'"}, PlainCase{"on", Kind::kString, "'on'"},
        PlainCase{"OFF", Kind::kString, "'OFF'"}, PlainCase{"y", Kind::kString, "'y'"},
        PlainCase{"0", Kind::kUInt, "0"}, PlainCase{"7897", Kind::kUInt, "7897"}, PlainCase{"+5", Kind::kUInt, "5"},
        PlainCase{"-1", Kind::kInt, "-1"}, PlainCase{"-0", Kind::kUInt, "0"}, PlainCase{"0x1ED9", Kind::kUInt, "7897"},
        PlainCase{"0x10", Kind::kUInt, "16"}, PlainCase{"-0x10", Kind::kInt, "-16"},
        PlainCase{"0o17", Kind::kUInt, "15"}, PlainCase{"0b101", Kind::kUInt, "5"},
        PlainCase{"0x-1", Kind::kString, "0x-1"}, PlainCase{"0x", Kind::kString, "0x"},
        PlainCase{"0123", Kind::kString, "'0123'"}, PlainCase{"08", Kind::kString, "'08'"},
        PlainCase{"-007", Kind::kString, "'-007'"}, PlainCase{"1_000", Kind::kString, "'1_000'"},
        PlainCase{"1:20", Kind::kString, "'1:20'"}, PlainCase{"190:20:30", Kind::kString, "'190:20:30'"},
        PlainCase{"18446744073709551615", Kind::kUInt, "18446744073709551615"},
        PlainCase{"-9223372036854775808", Kind::kInt, "-9223372036854775808"},
        PlainCase{"18446744073709551616", Kind::kFloat, "1.8446744073709552e19"}, PlainCase{"1.5", Kind::kFloat, "1.5"},
        PlainCase{"2.0", Kind::kFloat, "2.0"}, PlainCase{"1.", Kind::kFloat, "1.0"},
        PlainCase{".5", Kind::kFloat, "0.5"}, PlainCase{"-.5", Kind::kFloat, "-0.5"},
        PlainCase{"1e3", Kind::kFloat, "1000.0"}, PlainCase{"3e9", Kind::kFloat, "3000000000.0"},
        PlainCase{"1e20", Kind::kFloat, "1e20"}, PlainCase{"1E+20", Kind::kFloat, "1e20"},
        PlainCase{"1.5e-7", Kind::kFloat, "1.5e-7"}, PlainCase{"0.0001", Kind::kFloat, "0.0001"},
        PlainCase{"01.5", Kind::kFloat, "1.5"}, PlainCase{".inf", Kind::kFloat, ".inf"},
        PlainCase{"-.Inf", Kind::kFloat, "-.inf"}, PlainCase{".NaN", Kind::kFloat, ".nan"},
        PlainCase{"1e400", Kind::kString, "1e400"}, PlainCase{"1e-400", Kind::kFloat, "0.0"},
        PlainCase{"-1e-9999", Kind::kFloat, "-0.0"}, PlainCase{"5e-324", Kind::kFloat, "5e-324"},
        PlainCase{"2.2250738585072014e-308", Kind::kFloat, "2.2250738585072014e-308"},
        PlainCase{"inf", Kind::kString, "inf"}, PlainCase{"nan", Kind::kString, "nan"},
        PlainCase{"1.2.3", Kind::kString, "1.2.3"}, PlainCase{"1_000.5", Kind::kString, "'1_000.5'"},
        PlainCase{"1:20.5", Kind::kString, "'1:20.5'"}, PlainCase{"1.0e+3x", Kind::kString, "1.0e+3x"},
        PlainCase{"<<", Kind::kString, "'<<'"}, PlainCase{"=", Kind::kString, "'='"},
        PlainCase{"DIRECT", Kind::kString, "DIRECT"}, PlainCase{"ss", Kind::kString, "ss"},
        PlainCase{"MATCH,DIRECT", Kind::kString, "MATCH,DIRECT"}, PlainCase{"nameserver", Kind::kString, "nameserver"},
        PlainCase{"192.168.1.1", Kind::kString, "192.168.1.1"}));

// Shares the suite name with the fixture above without a clash, since the parameterized tests are
// registered under the `Resolver/` prefix.
TEST(PlainScalarTest, QuotedScalarsStayText) {
  auto value = parse("a: '7897'\nb: \"true\"\nc: 'null'\nd: ''\ne: |\n  1\n");
  QN_ASSERT_OK(value) << value.error().message();
  // The texts in quotes would resolve to an integer, a bool and a null if they were plain.
  for (const auto& entry : value->as_mapping()) {
    EXPECT_TRUE(entry.value.is_string()) << entry.key().as_str();
  }
  EXPECT_EQ(value->get("c")->as_str(), "null");
  // A literal block keeps its final line break, so the value is "1\n", and it is not resolved to
  // the number 1.
  EXPECT_EQ(value->get("e")->as_str(), "1\n");
}

}  // namespace
}  // namespace yaml
