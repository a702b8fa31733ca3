/*
 * Checks the application configuration from three sides: the settings handed to each plugin, the
 * JSON document made from the whole configuration, and the validation that rejects bad values.
 * Tests that need an update key either make one for the run or read the one in the default
 * configuration, and both kinds go through the same decoder.
 */
#include "app/context/app_config.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "app/context/testing/update_key_pair.hpp"
#include "app/context/update_key.hpp"
#include "error/testing/result_assertions.hpp"
#include "utils/base64.hpp"

namespace app_context {
namespace {

// Serialized text is compact and keeps the quotes around strings, which is why the expected values
// below carry their own. Comparing text also pins the order of object keys.
std::string text(const boost::json::value& value) { return boost::json::serialize(value); }

TEST(AppConfigTest, PluginBlocksCarryTheSchemesEndpointsAndKeyOfTheConfiguration) {
  auto key = testing::make_update_key_pair();
  AppConfig config = app_config_with_update_key(key.pubkey);

  EXPECT_EQ(text(plugin_settings(config, "deep-link")), R"({"desktop":{"schemes":["quenor"]}})");
  EXPECT_EQ(text(plugin_settings(config, "updater")),
            R"({"endpoints":[],"pubkey":")" + key.pubkey + R"(","windows":{"installMode":"passive"}})");
  // A plugin without settings answers null rather than an empty object.
  EXPECT_TRUE(plugin_settings(config, "autostart").is_null());
  EXPECT_TRUE(plugin_settings(config, "clipboard-manager").is_null());
}

TEST(AppConfigTest, DocumentDeclaresNoWindowNoPolicyAndThreeCapabilities) {
  boost::json::value doc = to_json(default_app_config());

  EXPECT_EQ(text(doc.at("productName")), R"("Quenor")");
  EXPECT_EQ(text(doc.at("version")), R"("2.6.0")");
  EXPECT_EQ(text(doc.at("identifier")), R"("app.quenor.desktop")");
  EXPECT_EQ(text(doc.at("app").at("windows")), "[]");
  EXPECT_TRUE(doc.at("app").at("security").at("csp").is_null());
  EXPECT_EQ(text(doc.at("app").at("security").at("capabilities")),
            R"(["desktop-capability","desktop-windows-capability","migrated"])");
  EXPECT_EQ(text(doc.at("app").at("security").at("ipcPattern")), R"("direct")");
  EXPECT_EQ(text(doc.at("bundle").at("externalBinaries")),
            R"(["sidecar/kestrin-mihomo","sidecar/kestrin-mihomo-alpha"])");
  EXPECT_EQ(text(doc.at("plugins").at("updater").at("endpoints")), "[]");
}

TEST(AppConfigTest, ReleaseKeyDecodesToATwoLineMinisignFile) {
  std::string pubkey = default_app_config().updater.pubkey;
  // The file is 113 bytes: a 55-character comment, a 56-character key line and two newlines.
  // Base64 turns that into 38 groups of four, 152 characters.
  ASSERT_EQ(pubkey.size(), 152u);
  auto file = base64::decode(pubkey);
  QN_ASSERT_OK(file);
  std::string lines(file->begin(), file->end());
  EXPECT_TRUE(lines.starts_with("untrusted comment: minisign public key C644AFC5D4923EEF\n"));
  // Two newlines, one of them the last character, mean two complete lines with nothing after them.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
  EXPECT_EQ(lines.back(), '\n');

  auto key = decode_update_key(pubkey);
  QN_ASSERT_OK(key);
  // The decoder drops the "untrusted comment: " prefix and keeps the rest of the line.
  EXPECT_EQ(key->untrusted_comment, "minisign public key C644AFC5D4923EEF");
}

TEST(AppConfigTest, KeyMadeForThisRunDecodesToItsParts) {
  auto pair = testing::make_update_key_pair();
  ASSERT_EQ(pair.pubkey.size(), 152u);

  auto key = decode_update_key(pair.pubkey);
  QN_ASSERT_OK(key);
  EXPECT_EQ(key->key_id, pair.key_id);
  EXPECT_EQ(key->key, pair.public_key);
  QN_EXPECT_OK(validate(app_config_with_update_key(pair.pubkey)));
}

TEST(AppConfigTest, ValidationNamesTheBadSetting) {
  auto pair = testing::make_update_key_pair();
  // Valid Base64 of a file with its comment line but no key line, so it passes the Base64 check
  // and fails on the line count. The 21 bytes leave out the literal's closing zero.
  std::string one_line = base64::encode(std::span(reinterpret_cast<const std::uint8_t*>("untrusted comment: x\n"), 21));
  struct Case {
    // A plain function pointer takes lambdas without captures, so a value made at run time reaches
    // them through the second argument.
    void (*change)(AppConfig&, const std::string&);
    std::string extra;
    std::string message;
  } cases[] = {
      {[](AppConfig& c, const std::string&) { c.version = "2.6"; }, "", "the version is not a semantic version: 2.6"},
      {[](AppConfig& c, const std::string&) { c.dev_url = "localhost 3000"; }, "",
       "the development address is not a URL: localhost 3000"},
      {[](AppConfig& c, const std::string&) { c.updater.pubkey = "not base64"; }, "", "the update key is not Base64"},
      {[](AppConfig& c, const std::string& extra) { c.updater.pubkey = extra; }, one_line,
       "the update key is not a two-line minisign public-key file"},
  };
  for (const Case& test : cases) {
    // Each case starts from a valid configuration and spoils one setting, so the message can come
    // from that setting alone.
    AppConfig config = app_config_with_update_key(pair.pubkey);
    test.change(config, test.extra);
    Status status = validate(config);
    ASSERT_FALSE(status.ok()) << test.message;
    EXPECT_EQ(status.error().message(), test.message);
  }
}

}  // namespace
}  // namespace app_context
