#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "json/decode.hpp"
#include "json/writer.hpp"

namespace {

TEST(JsonWriterTest, EscapesExactlyTheShortFormsAndControlCharacters) {
  const std::string raw = std::string("q\"b\\s/\b\f\n\r\t") + '\x01' + '\x1f' + '\x7f' + "\xc3\xa9<>&";
  EXPECT_EQ(json::to_text(json::JsonValue(raw)), "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9<>&\"");
}

// Long strings are scanned many bytes at a time; a byte to escape at any
// offset is still escaped, and bytes next to the limits are not.
TEST(JsonWriterTest, EveryOffsetOfAByteToEscapeIsSeen) {
  const std::pair<char, std::string> specials[] = {{'"', "\\\""},       {'\\', "\\\\"}, {'\x01', "\\u0001"},
                                                   {'\x1f', "\\u001f"}, {' ', " "},     {'\x7f', "\x7f"},
                                                   {'\xff', "\xff"}};
  for (const auto& [c, escaped] : specials) {
    for (std::size_t at = 0; at < 40; ++at) {
      std::string raw(40, 'a');
      raw[at] = c;
      const std::string expected = "\"" + std::string(at, 'a') + escaped + std::string(39 - at, 'a') + "\"";
      EXPECT_EQ(json::to_text(json::JsonValue(raw)), expected) << at << " " << static_cast<int>(c);
    }
  }
}

// Short texts take a path of their own (with their comma and key, in one
// piece); every length, on either side of its limits, with a byte to escape
// anywhere or none, is written as the plain rule says.
TEST(JsonWriterTest, TextsOfEveryLengthAreWrittenAlikeWithCommasAndKeys) {
  const auto escaped = [](const std::string& raw) {
    std::string out = "\"";
    for (char c : raw) {
      if (c == '"')
        out += "\\\"";
      else if (c == '\\')
        out += "\\\\";
      else if (c == '\x01')
        out += "\\u0001";
      else
        out += c;
    }
    return out + "\"";
  };
  const std::string long_key(30, 'k');
  for (std::size_t length = 0; length <= 64; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      for (char special : {'"', '\\', '\x01', '\xe9'}) {
        std::string raw(length, 'a');
        if (at < length) raw[at] = special;
        std::string out;
        json::Writer w(out);
        w.begin_array();
        w.string("x");
        w.string(raw);
        w.begin_object();
        w.member_string(json::written_key_text("k"), raw);
        w.member_string(json::written_key_text(long_key), raw);
        w.end_object();
        w.string(raw);
        w.end_array();
        const std::string text = escaped(raw);
        EXPECT_EQ(out, "[\"x\"," + text + ",{\"k\":" + text + ",\"" + long_key + "\":" + text + "}," + text + "]")
            << length << " " << at << " " << static_cast<int>(special);
      }
    }
  }
}

TEST(JsonWriterTest, SortedOrderReachesEveryDepth) {
  auto v = json::parse(R"({"b":{"z":1,"a":[{"y":true,"x":null}]},"a":2.5,"B":"k"})");
  QN_ASSERT_OK(v);
  EXPECT_EQ(json::to_text(*v, json::KeyOrder::Sorted), R"({"B":"k","a":2.5,"b":{"a":[{"x":null,"y":true}],"z":1}})");
  EXPECT_EQ(json::to_text(*v), R"({"b":{"z":1,"a":[{"y":true,"x":null}]},"a":2.5,"B":"k"})");
}

TEST(JsonWriterTest, FloatsKeepAFractionAndNonFiniteBecomesNull) {
  json::JsonArray a{2.0, 1e20, 0.5, -0.0, std::numeric_limits<double>::infinity()};
  EXPECT_EQ(json::to_text(json::JsonValue(a)), "[2.0,1e20,0.5,-0.0,null]");
}

}  // namespace
