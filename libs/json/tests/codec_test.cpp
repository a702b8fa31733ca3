#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "json/decode.hpp"

namespace {

template <class T>
std::string text_failure(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r.ok() ? std::string("<decoded>") : r.error().message();
}

template <class T>
std::string value_failure(std::string_view text) {
  auto v = json::parse(text);
  if (!v.ok()) return "<unparsable> " + v.error().message();
  auto r = json::from_value<T>(*v);
  return r.ok() ? std::string("<decoded>") : r.error().message();
}

struct FailureCase {
  std::string_view input;
  std::string expected;
};

TEST(JsonCodecTest, BooleansTakeOnlyTrueAndFalse) {
  const FailureCase cases[] = {
      {"1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {"\"true\"", "invalid type: string \"true\", expected a boolean at line 1 column 6"},
      {"null", "invalid type: null, expected a boolean at line 1 column 4"},
      {"[]", "invalid type: sequence, expected a boolean at line 1 column 0"},
      {"{}", "invalid type: map, expected a boolean at line 1 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<bool>(c.input), c.expected) << c.input;
  EXPECT_TRUE(*json::from_text<bool>(" true\n"));
}

TEST(JsonCodecTest, IntegerWidthsAreChecked) {
  EXPECT_EQ(text_failure<std::uint16_t>("65536"), "invalid value: integer `65536`, expected u16 at line 1 column 5");
  EXPECT_EQ(text_failure<std::uint16_t>("-1"), "invalid value: integer `-1`, expected u16 at line 1 column 2");
  EXPECT_EQ(text_failure<std::uint16_t>("\"7897\""), "invalid type: string \"7897\", expected u16 at line 1 column 6");
  EXPECT_EQ(text_failure<std::uint8_t>("256"), "invalid value: integer `256`, expected u8 at line 1 column 3");
  EXPECT_EQ(text_failure<std::uint64_t>("-1"), "invalid value: integer `-1`, expected u64 at line 1 column 2");
  EXPECT_EQ(text_failure<std::uint64_t>("1.5"), "invalid type: floating point `1.5`, expected u64 at line 1 column 3");
  EXPECT_EQ(text_failure<std::uint64_t>("60.0"),
            "invalid type: floating point `60.0`, expected u64 at line 1 column 4");
  EXPECT_EQ(text_failure<std::uint64_t>("2e2"),
            "invalid type: floating point `200.0`, expected u64 at line 1 column 3");
  EXPECT_EQ(text_failure<std::uint64_t>("18446744073709551616"),
            "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20");
  EXPECT_EQ(text_failure<std::uint64_t>("-0"), "invalid type: floating point `-0.0`, expected u64 at line 1 column 2");
  EXPECT_EQ(text_failure<std::int16_t>("-32769"), "invalid value: integer `-32769`, expected i16 at line 1 column 6");
  EXPECT_EQ(text_failure<std::int32_t>("2147483648"),
            "invalid value: integer `2147483648`, expected i32 at line 1 column 10");
  EXPECT_EQ(text_failure<std::int64_t>("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(text_failure<json::Usize>("-3"), "invalid value: integer `-3`, expected usize at line 1 column 2");
  EXPECT_EQ(text_failure<std::uint32_t>("4294967296"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 10");

  EXPECT_EQ(*json::from_text<std::uint16_t>("65535"), 65535);
  EXPECT_EQ(*json::from_text<std::uint16_t>("0"), 0);
  EXPECT_EQ(*json::from_text<std::int16_t>("-32768"), -32768);
  EXPECT_EQ(*json::from_text<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(*json::from_text<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(*json::from_text<std::int64_t>("9223372036854775807"), INT64_MAX);
}

TEST(JsonCodecTest, ContainersNameWhatTheyExpect) {
  using Texts = std::vector<std::string>;
  EXPECT_EQ(text_failure<Texts>("[\"a\",null]"), "invalid type: null, expected a string at line 1 column 9");
  EXPECT_EQ(text_failure<Texts>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(text_failure<Texts>("[\n  \"a\",\n  1]"),
            "invalid type: integer `1`, expected a string at line 3 column 3");
  using Ports = std::map<std::string, std::uint16_t>;
  EXPECT_EQ(text_failure<Ports>("null"), "invalid type: null, expected a map at line 1 column 4");
  EXPECT_EQ(text_failure<Ports>("{\"a\":1,\"b\":70000}"),
            "invalid value: integer `70000`, expected u16 at line 1 column 16");
  EXPECT_EQ(json::from_text<Ports>("{\"a\":1,\"a\":2}")->at("a"), 2);
  EXPECT_FALSE(json::from_text<std::optional<std::string>>("null")->has_value());
  EXPECT_EQ(**json::from_text<std::optional<std::string>>("\"x\""), "x");
}

TEST(JsonCodecTest, StringsAreDescribedWithTheirQuotesEscaped) {
  EXPECT_EQ(text_failure<bool>(R"("a\"b\\c")"),
            R"(invalid type: string "a\"b\\c", expected a boolean at line 1 column 9)");
  EXPECT_EQ(value_failure<bool>(R"("line\nnext")"), R"(invalid type: string "line\nnext", expected a boolean)");
}

TEST(JsonCodecTest, ValueFailuresCarryNoPosition) {
  EXPECT_EQ(value_failure<bool>("1"), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(value_failure<std::uint16_t>("65536"), "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(value_failure<std::uint64_t>("1.5"), "invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(value_failure<std::uint64_t>("-1"), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(value_failure<std::vector<std::string>>("[null]"), "invalid type: null, expected a string");
  using Flags = std::map<std::string, bool>;
  EXPECT_EQ(value_failure<Flags>("null"), "invalid type: null, expected a map");
}

TEST(JsonCodecTest, SyntaxFaultsAreNamedWithTheirPlace) {
  const FailureCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1}x", "trailing characters at line 1 column 8"},
      {"{\"a\":1} {}", "trailing characters at line 1 column 9"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 7"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_failure<json::JsonValue>(c.input), c.expected) << c.input;
}

TEST(JsonCodecTest, NestingDeeperThanTheLimitFails) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  EXPECT_EQ(text_failure<json::JsonValue>(deep), "recursion limit exceeded at line 1 column 128");
  const std::string fine = std::string(100, '[') + std::string(100, ']');
  QN_EXPECT_OK(json::parse(fine));
}

TEST(JsonCodecTest, ValuesKeepIntegersExactAndLastOfRepeatedKeys) {
  auto v = json::parse(R"({"big":18446744073709551615,"neg":-9223372036854775808,"f":1.0,"k":1,"k":2})");
  QN_ASSERT_OK(v) << v.error().message();
  const auto& o = v->as_object();
  EXPECT_TRUE(o.at("big").is_uint64());
  EXPECT_EQ(o.at("big").get_uint64(), UINT64_MAX);
  EXPECT_EQ(o.at("neg").get_int64(), INT64_MIN);
  EXPECT_TRUE(o.at("f").is_double());
  EXPECT_EQ(o.at("k").get_int64(), 2);
  EXPECT_EQ(o.size(), 4u);
  EXPECT_EQ(json::to_text(*v), R"({"big":18446744073709551615,"neg":-9223372036854775808,"f":1.0,"k":2})");
}

TEST(JsonCodecTest, EscapesAreResolved) {
  auto s = json::from_text<std::string>(R"("a\u00e9\ud83d\ude00\/\"\\\b\f\n\r\t")");
  QN_ASSERT_OK(s) << s.error().message();
  EXPECT_EQ(*s, "a\xc3\xa9\xf0\x9f\x98\x80/\"\\\b\f\n\r\t");
}

}  // namespace
