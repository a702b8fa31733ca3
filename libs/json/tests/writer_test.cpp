#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "json/decode.hpp"

namespace {

TEST(JsonWriterTest, EscapesExactlyTheShortFormsAndControlCharacters) {
  const std::string raw = std::string("q\"b\\s/\b\f\n\r\t") + '\x01' + '\x1f' + '\x7f' + "\xc3\xa9<>&";
  EXPECT_EQ(json::to_text(json::JsonValue(raw)), "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9<>&\"");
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
