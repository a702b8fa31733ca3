/*
 * Takes a generated subscription through parse, merge, emit and parse again, and checks that
 * nothing changes on the way. The suite parses the text once and the tests share that tree through
 * read-only accessors, so they do not depend on their order. One test compares whole trees and
 * texts, the other looks at single scalars whose type is easily lost in writing.
 */
#include <gtest/gtest.h>

#include <string>

#include "error/testing/result_assertions.hpp"
#include "yaml/merge.hpp"
#include "yaml/reader.hpp"
#include "yaml/testing/subscription_generator.hpp"
#include "yaml/writer.hpp"

namespace yaml {
namespace {

class SubscriptionRoundTripTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto value = parse(testing::generate_subscription());
    QN_ASSERT_OK(value) << value.error().message();
    // Merging happens before the tree is stored, so the tests compare against a value in which
    // `<<` entries are already expanded.
    QN_ASSERT_OK(apply_merge(*value));
    original_ = new YamlValue(std::move(*value));
  }
  static void TearDownTestSuite() {
    delete original_;
    original_ = nullptr;
  }
  static const YamlValue& original() { return *original_; }
  static const YamlValue& proxy(std::size_t i) { return original().get("proxies")->as_sequence().at(i); }

 private:
  static inline YamlValue* original_ = nullptr;
};

TEST_F(SubscriptionRoundTripTest, ValueTreeSurvivesWriteAndRead) {
  // The exact counts tie this test to the generator: changing the number of proxies, rules or
  // groups there means changing them here.
  ASSERT_EQ(original().get("proxies")->as_sequence().size(), 3000u);
  ASSERT_EQ(original().get("rules")->as_sequence().size(), 50000u);
  ASSERT_EQ(original().get("proxy-groups")->as_sequence().size(), 29u);

  auto written = emit(original());
  QN_ASSERT_OK(written) << written.error().message();
  auto reread = parse(*written);
  QN_ASSERT_OK(reread) << reread.error().message();
  EXPECT_TRUE(identical(*reread, original()));

  // Writing the reread tree must give the same bytes, so the output is stable after the first
  // write.
  auto rewritten = emit(*reread);
  QN_ASSERT_OK(rewritten);
  EXPECT_EQ(*rewritten, *written);
}

TEST_F(SubscriptionRoundTripTest, ScalarsKeepTheirMeaning) {
  auto reread = parse(*emit(original()));
  QN_ASSERT_OK(reread);
  const YamlValue& root = *reread;
  EXPECT_EQ(*root.get("mixed-port"), YamlValue(7897));
  // A bare `*` would start an alias, so this value survives only if the writer quotes it.
  EXPECT_EQ(*root.get("bind-address"), YamlValue("*"));
  EXPECT_EQ(*root.get("secret"), YamlValue(""));
  EXPECT_EQ(*root.get("external-controller"), YamlValue("127.0.0.1:9097"));
  EXPECT_TRUE(root.get("dns")->get("nameserver-policy")->get("geosite:cn,private")->is_sequence());
  EXPECT_EQ(*root.get("dns")->get("nameserver-policy")->get("+.example.com"), YamlValue("10.0.0.53"));

  const auto& proxies = root.get("proxies")->as_sequence();
  EXPECT_TRUE(proxies[0].get("password")->is_string());  // a quoted number
  EXPECT_TRUE(proxies[0].get("port")->is_integer());
  // An id made of digits, or of digits around an `e`, would turn into a number if it were written
  // without quotes.
  EXPECT_TRUE(proxies[3].get("reality-opts")->get("short-id")->is_string());
  EXPECT_TRUE(proxies[4].get("password")->is_string());
  EXPECT_TRUE(proxies[7].get("obfs-param")->is_null());
  EXPECT_EQ(*proxies[7].get("protocol-param"), YamlValue(""));
  EXPECT_EQ(*proxies[8].get("smux")->get("ratio"), YamlValue(1.5));
  EXPECT_EQ(*proxies[8].get("smux")->get("enabled"), YamlValue(false));
  EXPECT_EQ(*proxy(0).get("name"), *proxies[0].get("name"));

  const auto& groups = root.get("proxy-groups")->as_sequence();
  // The merge key was replaced by the entries it stood for, and the writer must not bring it back.
  EXPECT_FALSE(groups[1].as_mapping().contains("<<"));
  EXPECT_EQ(*groups[1].get("interval"), YamlValue(300));
  EXPECT_EQ(*groups[1].get("type"), YamlValue("url-test"));
  EXPECT_EQ(root.get("rules")->as_sequence().back(), YamlValue("MATCH,🚀 节点选择"));
}

}  // namespace
}  // namespace yaml
