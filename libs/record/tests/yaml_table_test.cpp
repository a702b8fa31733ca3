#include <string>

#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "sample_records.hpp"

namespace {

using sample::PrfExtra;
using sample::Settings;

std::string settings_failure(std::string_view text) {
  auto r = record::from_yaml_text<Settings>(text);
  return r.ok() ? std::string("<decoded>") : r.error().message();
}

struct Case {
  std::string_view input;
  std::string_view reason;
};

TEST(YamlTableTest, SettingsFileReasons) {
  const Case cases[] = {
      {"", "EOF while parsing a value"},
      {"- a\n", "invalid type: sequence, expected struct IKestrin at line 1 column 1"},
      {"~\n", "invalid type: unit value, expected struct IKestrin at line 1 column 1"},
      {"app_log_level: a\napp_log_level: b\n", "duplicate field `app_log_level` at line 1 column 1"},
      {"app_log_level:\napp_log_level: b\n", "duplicate field `app_log_level` at line 1 column 1"},
      {"kestrin_mixed_port: '7897'\n",
       "kestrin_mixed_port: invalid type: string \"7897\", expected u16 at line 1 column 21"},
      {"kestrin_mixed_port: 70000\n",
       "kestrin_mixed_port: invalid value: integer `70000`, expected u16 at line 1 column 21"},
      {"kestrin_mixed_port: -1\n", "kestrin_mixed_port: invalid value: integer `-1`, expected u16 at line 1 column 21"},
      {"kestrin_mixed_port: 07897\n",
       "kestrin_mixed_port: invalid type: string \"07897\", expected u16 at line 1 column 21"},
      {"app_log_max_size: 1.5e9\n",
       "app_log_max_size: invalid type: floating point `1500000000.0`, expected u64 at line 1 column 19"},
      {"app_log_max_size: 1_000\n",
       "app_log_max_size: invalid type: string \"1_000\", expected u64 at line 1 column 19"},
      {"app_log_max_size: 0x-1\n", "app_log_max_size: invalid type: string \"0x-1\", expected u64 at line 1 column 19"},
      {"enable_tun_mode: yes\n",
       "enable_tun_mode: invalid type: string \"yes\", expected a boolean at line 1 column 18"},
      {"enable_tun_mode: 'true'\n",
       "enable_tun_mode: invalid type: string \"true\", expected a boolean at line 1 column 18"},
      {"app_log_level: [a]\n", "app_log_level: invalid type: sequence, expected a string at line 1 column 16"},
      {"profile_dns_settings: ~\n",
       "profile_dns_settings: invalid type: unit value, expected a map at line 1 column 23"},
      {"profile_dns_settings:\n  u1:\n    confirmation: x\n",
       "profile_dns_settings.u1: missing field `enabled` at line 3 column 5"},
      {"profile_dns_settings:\n  u1:\n    enabled: ~\n",
       "profile_dns_settings.u1.enabled: invalid type: unit value, expected a boolean at line 3 column 14"},
      {"test_list:\n  - ~\n",
       "test_list[0]: invalid type: unit value, expected struct IKestrinTestItem at line 2 column 5"},
      {"theme_setting:\n  primary_color: [1]\n",
       "theme_setting.primary_color: invalid type: sequence, expected a string at line 2 column 18"},
      {"? [a]\n: 1\n", "invalid type: sequence, expected field identifier at line 1 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_failure(c.input), c.reason) << c.input;
}

TEST(YamlTableTest, SettingsFileValues) {
  auto s = record::from_yaml_text<Settings>(
      "# Tarnwell Config\n\n"
      "app_log_level: 123\n"
      "Language: de\n"
      "unknown:\n  deep: [1, {a: b}]\n"
      "kestrin_mixed_port: 0x1ED9\n"
      "kestrin_port: +5\n"
      "app_log_max_size: +0x10\n"
      "auto_log_clean: -0b11\n"
      "enable_tun_mode: True\n"
      "default_latency_timeout: -32768\n"
      "menu_order:\n  - ~\n  -\n  - x\n"
      "test_list:\n  -\n  - uid: '1'\n"
      "theme_setting: {}\n"
      "home_cards:\n  a: [1, 2.5, '3', ~]\n"
      "profile_dns_settings:\n  u1:\n    enabled: true\n  u1:\n    enabled: false\n    confirmation: d\n");
  QN_ASSERT_OK(s) << s.error().message();
  EXPECT_EQ(s->app_log_level, TriStr("123"));
  EXPECT_EQ(s->kestrin_mixed_port, 7897);
  EXPECT_EQ(s->kestrin_port, 5);
  EXPECT_EQ(s->app_log_max_size, 16u);
  EXPECT_EQ(s->auto_log_clean, -3);
  EXPECT_EQ(s->enable_tun_mode, true);
  EXPECT_EQ(s->default_latency_timeout, -32768);
  ASSERT_TRUE(s->menu_order.has_value());
  EXPECT_EQ(*s->menu_order, (std::vector<TriStr>{"~", "", "x"}));
  ASSERT_EQ(s->test_list->size(), 2u);
  EXPECT_FALSE((*s->test_list)[0].uid.has_value());
  EXPECT_EQ((*s->test_list)[1].uid, TriStr("1"));
  ASSERT_TRUE(s->theme_setting.has_value());
  EXPECT_FALSE(s->theme_setting->primary_color.has_value());
  EXPECT_EQ(json::to_text(*s->home_cards), R"({"a":[1,2.5,"3",null]})");
  ASSERT_EQ(s->profile_dns_settings.size(), 1u);
  EXPECT_FALSE(s->profile_dns_settings.at("u1").enabled);
  EXPECT_EQ(s->profile_dns_settings.at("u1").confirmation, TriStr("d"));
}

TEST(YamlTableTest, NullFormsLeaveOptionalFieldsUnset) {
  for (std::string_view text : {"app_log_level: ~\n", "app_log_level: null\n", "app_log_level: NULL\n",
                                "app_log_level:\n", "---\n", "profile_dns_settings:\n"}) {
    auto s = record::from_yaml_text<Settings>(text);
    QN_ASSERT_OK(s) << text << s.error().message();
    EXPECT_FALSE(s->app_log_level.has_value()) << text;
    EXPECT_TRUE(s->profile_dns_settings.empty()) << text;
  }
  auto quoted = record::from_yaml_text<Settings>("app_log_level: 'null'\n");
  QN_ASSERT_OK(quoted);
  EXPECT_EQ(quoted->app_log_level, TriStr("null"));
}

TEST(YamlTableTest, RequiredKeysOfNestedRecords) {
  struct Holder {
    std::optional<PrfExtra> extra;
    static const record::Table<Holder>& record_table() {
      static const record::Table<Holder> table{{.name = "PrfItem"}, {record::field<&Holder::extra>("extra")}};
      return table;
    }
  };
  auto empty = record::from_yaml_text<Holder>("extra: {}\n");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "extra: missing field `upload` at line 1 column 8");
  auto partial = record::from_yaml_text<Holder>("extra:\n  upload: 1\n  download: 2\n");
  ASSERT_FALSE(partial.ok());
  EXPECT_EQ(partial.error().message(), "extra: missing field `total` at line 2 column 3");
  auto unset = record::from_yaml_text<Holder>("extra: ~\n");
  QN_ASSERT_OK(unset);
  EXPECT_FALSE(unset->extra.has_value());
}

TEST(YamlTableTest, SettingsAreWrittenInDeclarationOrder) {
  Settings s;
  s.app_log_level = TriStr("7897");
  s.kestrin_mixed_port = 7897;
  s.menu_order = std::vector<TriStr>{"a", "yes"};
  s.home_cards = *json::parse(R"({"b":[1,2.5]})");
  s.profile_dns_settings["u"] = sample::ProfileDnsSettings{true, TriStr("d")};
  auto text = record::to_yaml_text(s);
  QN_ASSERT_OK(text) << text.error().message();
  EXPECT_EQ(*text,
            "app_log_level: '7897'\n"
            "app_log_max_size: null\n"
            "app_log_max_count: null\n"
            "enable_tun_mode: null\n"
            "menu_order:\n- a\n- 'yes'\n"
            "profile_dns_settings:\n  u:\n    enabled: true\n    confirmation: d\n"
            "theme_setting: null\n"
            "home_cards:\n  b:\n  - 1\n  - 2.5\n"
            "default_latency_timeout: null\n"
            "proxy_layout_column: null\n"
            "test_list: null\n"
            "auto_log_clean: null\n"
            "kestrin_mixed_port: 7897\n"
            "kestrin_port: null\n");
  auto back = record::from_yaml_text<Settings>(*text);
  QN_ASSERT_OK(back) << back.error().message();
  EXPECT_EQ(back->app_log_level, TriStr("7897"));
  EXPECT_EQ(back->menu_order, s.menu_order);
  EXPECT_EQ(json::to_text(*back), json::to_text(s));
}

}  // namespace
