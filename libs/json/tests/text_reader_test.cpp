/*
 * Drives the reader by hand through its walking calls, checks where failures are placed, and
 * compares the unchecked skip with the checked one. The skip tests vary the padding because that
 * skip can work on 64-byte blocks, and they read on afterwards to show that the position is right.
 */
#include <gtest/gtest.h>

#include "json/failure.hpp"
#include "json/text_reader.hpp"

namespace {

TEST(TextReaderTest, WalksObjectsAndArraysByProtocol) {
  json::TextReader r(R"( {"a": [1, -2, 3.5], "b\n": {"c": null}, "d": "x"} )");
  ASSERT_EQ(r.peek(), json::Token::Object);
  r.begin_object();
  std::string_view key;
  ASSERT_TRUE(r.next_key(key));
  EXPECT_EQ(key, "a");
  r.begin_array();
  ASSERT_TRUE(r.next_element());
  // A number without a sign arrives in u, a negative integer in i and one with a fraction in f, so
  // each read looks at its own member.
  EXPECT_EQ(r.read_number().u, 1u);
  ASSERT_TRUE(r.next_element());
  EXPECT_EQ(r.read_number().i, -2);
  ASSERT_TRUE(r.next_element());
  EXPECT_EQ(r.read_number().f, 3.5);
  EXPECT_FALSE(r.next_element());
  ASSERT_TRUE(r.next_key(key));
  EXPECT_EQ(key, "b\n");
  // Passes over the whole {"c": null} value, so the next call meets the comma before "d".
  r.skip();
  ASSERT_TRUE(r.next_key(key));
  EXPECT_EQ(key, "d");
  EXPECT_EQ(r.read_string(), "x");
  EXPECT_FALSE(r.next_key(key));
  r.finish();
}

TEST(TextReaderTest, KeyFailuresArePlacedRightAfterTheKey) {
  json::TextReader r(R"({"a":1,"a":2})");
  r.begin_object();
  std::string_view key;
  ASSERT_TRUE(r.next_key(key));
  r.skip();
  ASSERT_TRUE(r.next_key(key));
  try {
    r.fail_at_key("duplicate field `a`");
    FAIL();
  } catch (const json::DecodeFailure& f) {
    // Column 10 is the closing quote of the second "a", although next_key has already gone past
    // the colon.
    EXPECT_STREQ(f.what(), "duplicate field `a` at line 1 column 10");
  }
}

// The unchecked skip ends exactly where the value ends, whatever its
// strings hold, and the reader goes on from there.
TEST(TextReaderTest, UncheckedSkipFindsTheEndByBracketsAndQuotes) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([])", R"([])"},
      {R"([1, {"a": "]}"}, [[]]])", R"([1, {"a": "]}"}, [[]]])"},
      {R"({"q\"}": "\\", "r": ["\\\"]"]})", R"({"q\"}": "\\", "r": ["\\\"]"]})"},
      {R"(["\u00e9", nul, 1x])", R"(["\u00e9", nul, 1x])"},  // inside goes unchecked
      {R"("a\"b")", R"("a\"b")"},
      {R"(12)", R"(12)"},
  };
  for (const auto& [value, skipped] : cases) {
    // The space before the comma must stay outside the returned span, also for the bare number.
    const std::string text = std::string("[ ") + value + R"( ,"next"])";
    json::TextReader r(text);
    r.begin_array();
    ASSERT_TRUE(r.next_element());
    EXPECT_EQ(r.skip_unchecked(), skipped) << value;
    ASSERT_TRUE(r.next_element());
    EXPECT_EQ(r.read_string(), "next") << value;
    EXPECT_FALSE(r.next_element());
    r.finish();
  }
}

// The skip takes 64 bytes a step: strings, escapes and brackets standing at
// any offset of a step, or across two, end the value where the checked skip
// ends it.
TEST(TextReaderTest, UncheckedSkipAgreesWithTheCheckedSkipAtEveryOffset) {
  const char* tails[] = {R"("a\"]\\", {"k": "}{"}, [[]]])", R"({"x": "[", "y": ["\\"]}, "]"])", R"("\u00e9\\\"", []])"};
  for (const char* tail : tails) {
    // The tail starts 8 + pad bytes into the value, so pads 0 to 139 place it at each of the 64
    // block offsets at least twice.
    for (std::size_t pad = 0; pad < 140; ++pad) {
      const std::string value = R"([1, ")" + std::string(pad, 'p') + R"(", )" + tail;
      const std::string text = "{\"v\": " + value + R"(, "w": [")" + std::string(pad % 70, 'q') + R"("]})";
      json::TextReader checked(text);
      json::TextReader unchecked(text);
      std::string_view key;
      checked.begin_object();
      unchecked.begin_object();
      ASSERT_TRUE(checked.next_key(key));
      ASSERT_TRUE(unchecked.next_key(key));
      const std::string_view expected = checked.raw_value();
      ASSERT_EQ(expected, value);
      EXPECT_EQ(unchecked.skip_unchecked(), expected) << pad << " " << tail;
      ASSERT_TRUE(unchecked.next_key(key));
      // The checked reader must itself step to "w" before raw_value can return that member's text.
      EXPECT_EQ(unchecked.skip_unchecked(), checked.next_key(key) ? checked.raw_value() : "") << pad;
      EXPECT_FALSE(unchecked.next_key(key));
      unchecked.finish();
    }
  }
}

TEST(TextReaderTest, UncheckedSkipStillFailsOnBrokenStructure) {
  // A wrong bracket is placed at its own byte, a text that ends too soon at its last byte. In the
  // row with 100 spaces the brace is byte 102, so it lies beyond the first 64-byte step and its
  // column must still count from the start of the text.
  const std::pair<std::string, const char*> cases[] = {
      {R"([1, 2})", "expected `,` or `]` at line 1 column 6"},
      {R"({"a": [})", "expected `,` or `]` at line 1 column 8"},
      {R"([1, "x)", "EOF while parsing a string at line 1 column 6"},
      {R"([[1])", "EOF while parsing a list at line 1 column 4"},
      {R"({"a": 1)", "EOF while parsing an object at line 1 column 7"},
      {std::string(200, '['), "recursion limit exceeded at line 1 column 128"},
      {"[" + std::string(100, ' ') + "}", "expected `,` or `]` at line 1 column 102"},
      {"[\"" + std::string(100, 'x'), "EOF while parsing a string at line 1 column 102"},
      {"[\"" + std::string(100, 'x') + "\\\"]", "EOF while parsing a string at line 1 column 105"},
  };
  for (const auto& [text, message] : cases) {
    json::TextReader r(text);
    try {
      r.skip_unchecked();
      ADD_FAILURE() << text;
    } catch (const json::DecodeFailure& f) {
      EXPECT_STREQ(f.what(), message) << text;
    }
  }
}

}  // namespace
