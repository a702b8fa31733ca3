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
  EXPECT_EQ(r.read_number().u, 1u);
  ASSERT_TRUE(r.next_element());
  EXPECT_EQ(r.read_number().i, -2);
  ASSERT_TRUE(r.next_element());
  EXPECT_EQ(r.read_number().f, 3.5);
  EXPECT_FALSE(r.next_element());
  ASSERT_TRUE(r.next_key(key));
  EXPECT_EQ(key, "b\n");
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
    EXPECT_STREQ(f.what(), "duplicate field `a` at line 1 column 10");
  }
}

}  // namespace
