/*
 * Writes random values as text, parses them back and expects the same value and the same text
 * again. A second test runs a fixed list of inputs, well formed and broken, through both this
 * parser and Boost.JSON and expects them to agree on acceptance.
 */
#include <random>
#include <string>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "json/decode.hpp"

namespace {

// Random values of every kind, strings with escapes and multi-byte text,
// numbers at the edges of their forms.
json::JsonValue random_value(std::mt19937_64& rng, int depth) {
  // Kinds 6 and up are containers. From depth 4 on they are no longer drawn, which ends the
  // recursion.
  const int kind = static_cast<int>(rng() % (depth > 3 ? 6 : 8));
  switch (kind) {
    case 0:
      return nullptr;
    case 1:
      return rng() % 2 == 0;
    case 2:
      // Shifting by 0 to 63 bits spreads the magnitudes from full width down to 0 or -1.
      return static_cast<std::int64_t>(rng()) >> (rng() % 64);
    case 3:
      return static_cast<std::uint64_t>(rng());
    case 4: {
      const double magnitudes[] = {1e-300, 1e-7, 0.5, 1.0, 3e9, 1e17, 1e300};
      // The quotient stays within about 1003 either way, so even times 1e300 the value is finite;
      // an infinity would be written as null and not read back equal.
      return static_cast<double>(static_cast<std::int64_t>(rng() % 2000001) - 1000000) / 997.0 * magnitudes[rng() % 7];
    }
    case 5: {
      static const std::string pieces[] = {
          "a", "\"", "\\", "\n", "\t", std::string(1, '\x01'), "/", "\xc3\xa9", "\xf0\x9f\x98\x80", " ", "\x7f"};
      std::string s;
      for (std::uint64_t n = rng() % 8; n > 0; --n) s += pieces[rng() % 11];
      return json::JsonValue(s);
    }
    case 6: {
      json::JsonArray a;
      for (std::uint64_t n = rng() % 5; n > 0; --n) a.push_back(random_value(rng, depth + 1));
      return a;
    }
    default: {
      json::JsonObject o;
      for (std::uint64_t n = rng() % 5; n > 0; --n) {
        o.insert_or_assign("k" + std::to_string(rng() % 6), random_value(rng, depth + 1));
      }
      return o;
    }
  }
}

TEST(JsonRoundTripTest, WrittenTextReadsBackAsTheSameValue) {
  std::mt19937_64 rng(20261222);
  for (int i = 0; i < 2000; ++i) {
    const json::JsonValue v = random_value(rng, 0);
    const std::string text = json::to_text(v);
    auto ours = json::parse(text);
    QN_ASSERT_OK(ours) << text << ": " << ours.error().message();
    EXPECT_EQ(*ours, v) << text;
    // 0.0 and -0.0 compare equal as doubles but are written differently, so the text is compared
    // too.
    EXPECT_EQ(json::to_text(*ours), text);
  }
}

TEST(JsonRoundTripTest, AcceptsExactlyWhatAStrictParserAccepts) {
  const char* inputs[] = {"0",           "-0",          "1e5", "1E+5",      "-1.5e-3", "[]",       "{}",
                          "[1,[2,[3]]]", "\"\\u0041\"", " 1 ", "01",        "1.",      ".5",       "+1",
                          "[1,]",        "{\"a\":1,}",  "'a'", "[1 2]",     "tru",     "nulll",    "\"a",
                          "{\"a\"}",     "1 2",         "-",   "\"\\u12\"", "NaN",     "[\"\t\"]", "{\"a\":1}garbage"};
  for (const char* input : inputs) {
    boost::system::error_code ec;
    boost::json::parse(input, ec);
    EXPECT_EQ(json::parse(input).ok(), !ec) << input;
  }
}

}  // namespace
