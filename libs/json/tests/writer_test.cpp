#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "json/decode.hpp"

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
