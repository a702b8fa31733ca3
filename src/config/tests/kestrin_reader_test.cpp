// The two strict readers of the settings record: kestrin.yaml (inside the
// encryption scope) and a settings patch from the front end.
#include <gtest/gtest.h>

#include "config/kestrin/kestrin.hpp"
#include "config/tests/config_test_support.hpp"
#include "error/testing/result_assertions.hpp"
#include "json/decode.hpp"
#include "utils/encrypt.hpp"

namespace {

// Decryption reads the key of the data home, so these run in a temporary one.
using KestrinYamlReaderTest = config_testing::ConfigTest;

// A successful read gives the word "read", so an input that should have been refused shows up as
// an ordinary text mismatch in the tables below.
std::string failure(const Result<IKestrin>& r) { return r.ok() ? "read" : fmt::format("{:#}", r.error()); }

// Inside the encryption scope the WebDAV fields are taken as ciphertext, as they are when the
// settings file is loaded.
Result<IKestrin> read_file_text(std::string_view text) {
  return encrypt::with_encryption([&] { return IKestrin::from_yaml_text(text); });
}

// Invalid JSON fails the test itself; only refusals by the record reader come back as a result.
// There is no encryption scope, so the patch tests need no data home.
Result<IKestrin> read_patch(std::string_view text) {
  auto value = json::parse(text);
  QN_EXPECT_OK(value) << text;
  return IKestrin::deserialize_json(*value);
}

// The message is compared in full, so wording, path and position are all pinned.
struct Refusal {
  std::string_view input;
  std::string_view message;
};

TEST_F(KestrinYamlReaderTest, RefusesWithPositionAndPath) {
  const Refusal cases[] = {
      {"language: a\nlanguage: b\n", "duplicate field `language` at line 1 column 1"},
      {"language: ~\nlanguage: b\n", "duplicate field `language` at line 1 column 1"},
      {"theme_setting:\n  primary_color: a\n  primary_color: b\n",
       "theme_setting: duplicate field `primary_color` at line 2 column 3"},
      {"test_list:\n- uid: a\n  uid: b\n", "test_list[0]: duplicate field `uid` at line 2 column 3"},
      {"profile_dns_settings:\n  p1:\n    enabled: true\n    enabled: false\n",
       "profile_dns_settings.p1: duplicate field `enabled` at line 3 column 5"},
      {"kestrin_mixed_port: '7897'\n",
       "kestrin_mixed_port: invalid type: string \"7897\", expected u16 at line 1 column 21"},
      {"kestrin_mixed_port: 70000\n",
       "kestrin_mixed_port: invalid value: integer `70000`, expected u16 at line 1 column 21"},
      {"kestrin_mixed_port: -1\n", "kestrin_mixed_port: invalid value: integer `-1`, expected u16 at line 1 column 21"},
      {"kestrin_mixed_port: 07897\n",
       "kestrin_mixed_port: invalid type: string \"07897\", expected u16 at line 1 column 21"},
      {"enable_tun_mode: yes\n",
       "enable_tun_mode: invalid type: string \"yes\", expected a boolean at line 1 column 18"},
      {"enable_tun_mode: 'true'\n",
       "enable_tun_mode: invalid type: string \"true\", expected a boolean at line 1 column 18"},
      {"profile_dns_settings: ~\n",
       "profile_dns_settings: invalid type: unit value, expected a map at line 1 column 23"},
      {"profile_dns_settings:\n  p1:\n    confirmation: x\n",
       "profile_dns_settings.p1: missing field `enabled` at line 3 column 5"},
      {"profile_dns_settings:\n  p1:\n    enabled: ~\n",
       "profile_dns_settings.p1.enabled: invalid type: unit value, expected a boolean at line 3 column 14"},
      {"test_list:\n- ~\n",
       "test_list[0]: invalid type: unit value, expected struct IKestrinTestItem at line 2 column 3"},
      {"menu_order:\n- [a]\n", "menu_order[0]: invalid type: sequence, expected a string at line 2 column 3"},
      {"menu_order: a\n", "menu_order: invalid type: string \"a\", expected a sequence at line 1 column 13"},
      {"", "EOF while parsing a value"},
      {"a: 1\n---\nb: 2\n",
       "deserializing from YAML containing more than one document is not supported at line 2 column 1"},
      {"- a\n", "invalid type: sequence, expected struct IKestrin at line 1 column 1"},
      {"~\n", "invalid type: unit value, expected struct IKestrin at line 1 column 1"},
      {"''\n", "invalid type: string \"\", expected struct IKestrin at line 1 column 1"},
      {"[a]: 1\n", "invalid type: sequence, expected field identifier at line 1 column 1"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(failure(read_file_text(c.input)), c.message) << c.input;
}

TEST_F(KestrinYamlReaderTest, ReadsValuesByTheirFieldKind) {
  // Keys are case sensitive, so Language is skipped as unknown along with its value. A text field
  // takes the plain scalar 123 as "123", and quoting is what separates the text 'null' from an
  // unset field. Port 0x1ED9 is 7897 in hexadecimal, and a plus sign is accepted.
  auto r = read_file_text(
      "# a comment\n"
      "Language: de\n"
      "unknown: {a: [1, {b: 2}]}\n"
      "language: 123\n"
      "theme_mode: 'null'\n"
      "tray_event: ~\n"
      "env_type:\n"
      "start_page: null\n"
      "kestrin_mixed_port: 0x1ED9\n"
      "kestrin_port: +7899\n"
      "default_latency_timeout: -5\n"
      "enable_tun_mode: True\n"
      "menu_order: ['~', '']\n"
      "test_list:\n- {}\n- url: https://example.org\n"
      "profile_dns_settings:\n  p1: {enabled: false}\n  p1: {enabled: true}\n"
      "home_cards: {cards: [1, 2.5, yes, '3']}\n"
      "webdav_url: ''\n");
  QN_ASSERT_OK(r) << failure(r);
  EXPECT_EQ(r->language, std::optional<TriStr>("123"));
  EXPECT_EQ(r->theme_mode, std::optional<TriStr>("null"));
  EXPECT_FALSE(r->tray_event);
  EXPECT_FALSE(r->env_type);
  EXPECT_FALSE(r->start_page);
  EXPECT_EQ(r->kestrin_mixed_port, 7897);
  EXPECT_EQ(r->kestrin_port, 7899);
  EXPECT_EQ(r->default_latency_timeout, -5);
  EXPECT_EQ(r->enable_tun_mode, true);
  EXPECT_EQ(r->menu_order, (std::vector<TriStr>{"~", ""}));
  ASSERT_TRUE(r->test_list);
  ASSERT_EQ(r->test_list->size(), 2u);
  EXPECT_EQ((*r->test_list)[0], IKestrinTestItem{});
  EXPECT_EQ((*r->test_list)[1].url, std::optional<TriStr>("https://example.org"));
  // A repeated key in this map is no error, unlike a repeated record field: the last p1 wins, so
  // one entry with enabled true remains.
  ASSERT_EQ(r->profile_dns_settings.size(), 1u);
  EXPECT_TRUE(r->profile_dns_settings.at(TriStr("p1")).enabled);
  // The free-form value follows the same scalar rules: yes is text and not a boolean, and the
  // quoted '3' stays a string.
  EXPECT_EQ(json::to_text(*r->home_cards), R"({"cards":[1,2.5,"yes","3"]})");
  // An empty text in the file itself reads as unset. A WebDAV value that was saved as empty is
  // stored as ciphertext and does read back as empty.
  EXPECT_FALSE(r->webdav_url);
}

TEST_F(KestrinYamlReaderTest, ADocumentOfOnlyItsMarkerIsAnUnsetRecord) {
  // The marker alone makes a document, while an empty input is refused as end of file. Likewise
  // profile_dns_settings with nothing after its colon is an empty map, although an explicit ~
  // there is refused.
  for (std::string_view text : {"---\n", "# Tarnwell Config\n\nprofile_dns_settings:\n"}) {
    auto r = read_file_text(text);
    QN_ASSERT_OK(r) << failure(r);
    EXPECT_EQ(*r, IKestrin{}) << text;
  }
}

TEST_F(KestrinYamlReaderTest, WebDavTextsAreDecryptedOnlyInsideTheScope) {
  // Called directly, without the scope, the reader hands the text over as it stands.
  auto plain = IKestrin::from_yaml_text("webdav_url: https://dav.example.org/\n");
  QN_ASSERT_OK(plain);
  EXPECT_EQ(plain->webdav_url, std::optional<TriStr>("https://dav.example.org/"));
  // Inside the scope a text that does not decrypt is dropped, not the file.
  auto dropped = read_file_text("webdav_url: '!!!'\nlanguage: de\n");
  ASSERT_TRUE(dropped.ok()) << failure(dropped);
  EXPECT_FALSE(dropped->webdav_url);
  EXPECT_EQ(dropped->language, std::optional<TriStr>("de"));
  // Nothing in this test encrypts, so a read inside the scope is enough to create the key file.
  EXPECT_TRUE(std::filesystem::exists(home / ".encryption_key"));
}

TEST(KestrinPatchReaderTest, RefusesWithTheFirstWrongValueInKeyOrder) {
  // Patch messages carry neither path nor position. The range cases sit one step outside the
  // limit: 65536 for u16, -32769 for i16, 256 for u8 and 2147483648 for i32. Null unsets an
  // optional field but is refused as a list element, as a map entry and for profile_dns_settings
  // itself. In the case with two wrong values, kestrin_port comes first in the text, yet
  // app_log_max_size is the one reported, so the order of the text does not decide.
  const Refusal cases[] = {
      {R"({"enable_tun_mode":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"kestrin_mixed_port":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"kestrin_mixed_port":"7897"})", "invalid type: string \"7897\", expected u16"},
      {R"({"app_log_max_size":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"app_log_max_count":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"proxy_guard_duration":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"default_latency_timeout":-32769})", "invalid value: integer `-32769`, expected i16"},
      {R"({"proxy_layout_column":256})", "invalid value: integer `256`, expected u8"},
      {R"({"auto_log_clean":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"menu_order":[null]})", "invalid type: null, expected a string"},
      {R"({"language":"a\"b","theme_mode":7})", "invalid type: integer `7`, expected a string"},
      {R"({"profile_dns_settings":null})", "invalid type: null, expected a map"},
      {R"({"profile_dns_settings":{"a":{"confirmation":"x"}}})", "missing field `enabled`"},
      {R"({"profile_dns_settings":{"a":null}})", "invalid type: null, expected struct ProfileDnsSettings"},
      {R"({"profile_dns_settings":{"a":[]}})", "invalid length 0, expected struct ProfileDnsSettings with 2 elements"},
      {R"({"test_list":[null]})", "invalid type: null, expected struct IKestrinTestItem"},
      {R"({"theme_setting":5})", "invalid type: integer `5`, expected struct IKestrinTheme"},
      {R"({"theme_setting":[null,null,null,null,null,null,null,null,null,null,null]})",
       "invalid length 11, expected fewer elements in array"},
      {R"({"kestrin_port":"x","app_log_max_size":-1})", "invalid value: integer `-1`, expected u64"},
      {R"("x")", "invalid type: string \"x\", expected struct IKestrin"},
      {"null", "invalid type: null, expected struct IKestrin"},
  };
  for (const Refusal& c : cases) EXPECT_EQ(failure(read_patch(c.input)), c.message) << c.input;
}

TEST(KestrinPatchReaderTest, SetsExactlyThePresentNonNullKeys) {
  EXPECT_EQ(*read_patch("{}"), IKestrin{});
  // A null leaves the field unset, just like an absent key, so a caller cannot tell the two apart
  // in the record. The key in other letter case is ignored, not refused.
  EXPECT_EQ(*read_patch(R"({"enable_tun_mode":null,"Enable_Tun_Mode":true})"), IKestrin{});

  // The numbers are the outermost values their types accept. The empty list and the empty text
  // count as set, and the WebDAV text is plain here, so it is kept even though it would not
  // decrypt.
  auto r = read_patch(R"({"kestrin_mixed_port":0,"kestrin_port":65535,"default_latency_timeout":-32768,
      "menu_order":[],"theme_setting":{"primary_color":"#fff"},"language":"",
      "home_cards":{"a":[1,2.50,{"b":null}]},"webdav_url":"not an encrypted text"})");
  QN_ASSERT_OK(r) << failure(r);
  EXPECT_EQ(r->kestrin_mixed_port, 0);
  EXPECT_EQ(r->kestrin_port, 65535);
  EXPECT_EQ(r->default_latency_timeout, -32768);
  EXPECT_EQ(r->menu_order, std::vector<TriStr>{});
  IKestrinTheme theme;
  theme.primary_color = TriStr("#fff");
  EXPECT_EQ(r->theme_setting, theme);
  EXPECT_EQ(r->language, std::optional<TriStr>(""));
  // Nulls inside the free-form value are kept, and 2.50 is written back as 2.5.
  EXPECT_EQ(json::to_text(*r->home_cards), R"({"a":[1,2.5,{"b":null}]})");
  EXPECT_EQ(r->webdav_url, std::optional<TriStr>("not an encrypted text"));
  EXPECT_FALSE(r->enable_tun_mode);
}

TEST(KestrinPatchReaderTest, ReadsTheArrayForm) {
  // Elements are matched to fields by position: the null leaves the first field unset, 256 goes to
  // app_log_max_size and "de", the fourth, to language. Fields past the end of the array stay
  // unset. Moving a field in the record therefore changes what such a patch means.
  auto r = read_patch(R"([null, 256, 3, "de"])");
  QN_ASSERT_OK(r) << failure(r);
  EXPECT_EQ(r->app_log_max_size, 256u);
  EXPECT_EQ(r->language, std::optional<TriStr>("de"));
  EXPECT_FALSE(r->theme_mode);
}

}  // namespace
