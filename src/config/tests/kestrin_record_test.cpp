/*
 * Checks the settings record IKestrin: what its default template holds, how unset or unknown
 * values fall back, and what a patch does to a record. The language tests go from preferred
 * locales to a short code, first directly and then through the environment variables that feed the
 * template. The patch tests apply a patch to a default template, with patch_from turning JSON into
 * a patch in which an absent key leaves the field unset. The test that changes environment
 * variables puts them back, since the whole process shares them.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/environment.hpp"
#include "config/kestrin/kestrin.hpp"
#include "config/kestrin/ui_language.hpp"
#include "error/testing/result_assertions.hpp"
#include "json/decode.hpp"
#include "platform/ui_languages.hpp"

namespace {

// The JSON text goes into both failure messages, because a test may build several patches through
// this helper.
IKestrin patch_from(std::string_view json_text) {
  auto value = json::parse(json_text);
  QN_EXPECT_OK(value) << json_text;
  auto patch = IKestrin::deserialize_json(*value);
  QN_EXPECT_OK(patch) << json_text;
  return *patch;
}

// The second choice is not tried when the first is unsupported: fr-FR followed by en-US gives zh,
// not en. Letter case and the separator do not matter, as RU gives ru and de_DE gives de. For
// Chinese the script or region decides: zh-Hant and zh-HK give zhtw, zh-CN gives zh.
TEST(KestrinLanguageTest, PicksTheLocaleOfThePreferredLanguage) {
  struct Case {
    std::vector<std::string> preferred;
    std::string_view language;
  };
  const Case cases[] = {
      {{"en-US"}, "en"},      {{"pt-BR"}, "pt"},   {{"de_DE"}, "de"},     {{"ja-JP"}, "jp"},          {{"zh-CN"}, "zh"},
      {{"zh-Hans-CN"}, "zh"}, {{"zh-HK"}, "zhtw"}, {{"zh-Hant"}, "zhtw"}, {{"zh-Hant-TW"}, "zhtw"},   {{"fr-FR"}, "zh"},
      {{"sr-Latn-RS"}, "zh"}, {{}, "zh"},          {{""}, "zh"},          {{"fr-FR", "en-US"}, "zh"}, {{"RU"}, "ru"},
  };
  for (const Case& c : cases) {
    // One case has an empty list, so the label must check before it takes the first entry.
    EXPECT_EQ(kestrin::language_for(c.preferred), c.language) << (c.preferred.empty() ? "" : c.preferred[0]);
  }
}

TEST(KestrinLanguageTest, ThePlatformReadsTheGettextVariables) {
  const char* saved[] = {std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                         std::getenv("LANG")};
  // Changing the environment may invalidate the pointers getenv returned, so the values are copied
  // before the first change. Afterwards the pointers are only compared with null, which tells an
  // unset variable from an empty one.
  const std::string kept[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : "",
                              saved[3] ? saved[3] : ""};
  // The colon separates two choices, kept in order, and the underscore becomes a hyphen. The
  // template then takes its language from pt-BR.
  platform::set_environment_variable("LANGUAGE", "pt_BR:en");
  EXPECT_EQ(platform::preferred_ui_languages(), (std::vector<std::string>{"pt-BR", "en"}));
  EXPECT_EQ(*IKestrin::default_template().language, TriStr("pt"));
  // LANGUAGE has to go first, so that the next list comes from LC_ALL.
  platform::unset_environment_variable("LANGUAGE");
  // The codeset and the modifier are dropped, which leaves de-DE.
  platform::set_environment_variable("LC_ALL", "de_DE.UTF-8@euro");
  EXPECT_EQ(platform::preferred_ui_languages(), std::vector<std::string>{"de-DE"});
  // The C locale names no language, so the list is empty and the template falls back to zh.
  platform::set_environment_variable("LC_ALL", "C");
  EXPECT_TRUE(platform::preferred_ui_languages().empty());
  EXPECT_EQ(*IKestrin::default_template().language, TriStr("zh"));
  const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  // The checks above are non-fatal EXPECTs, so a failed one still reaches this restore and later
  // tests see the old environment.
  for (int i = 0; i < 4; ++i) {
    if (saved[i]) {
      platform::set_environment_variable(names[i], kept[i]);
    } else {
      platform::unset_environment_variable(names[i]);
    }
  }
}

TEST(KestrinDefaultsTest, TemplateSets49FieldsAndLeavesTheRestUnset) {
  const std::string json = IKestrin::to_json_text(IKestrin::default_template());
  auto value = json::parse(json);
  QN_ASSERT_OK(value);
  std::size_t set = 0;
  // Unset fields that are still written appear as null, so only non-null members count as set.
  // With 63 members and 49 set, 14 are null. A new field or a changed default shifts these totals.
  for (const auto& member : value->as_object()) set += member.value().is_null() ? 0 : 1;
  EXPECT_EQ(set, 49u);
  EXPECT_EQ(value->as_object().size(), 63u);  // 57 always written, 6 left out while unset
}

// Names match whatever their case. An unset level and an unknown one such as "verbose" both give
// Info, while "silent" turns logging off.
TEST(KestrinDefaultsTest, LogLevelFromTheSettings) {
  const std::pair<std::optional<std::string_view>, LogLevelFilter> cases[] = {
      {std::nullopt, LogLevelFilter::Info}, {"WARN", LogLevelFilter::Warn},   {"verbose", LogLevelFilter::Info},
      {"silent", LogLevelFilter::Off},      {"Error", LogLevelFilter::Error}, {"debug", LogLevelFilter::Debug},
      {"trace", LogLevelFilter::Trace},     {"info", LogLevelFilter::Info},
  };
  for (const auto& [level, filter] : cases) {
    IKestrin k;
    if (level) k.app_log_level = TriStr(*level);
    EXPECT_EQ(IKestrin::get_log_level(k), filter) << level.value_or("unset");
  }
}

// A name that is not recognised is never passed through: the path to sh comes back as
// kestrin-mihomo, just like an unset name.
TEST(KestrinDefaultsTest, OnlyTheTwoShippedCoresAreEverNamed) {
  const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
      {std::nullopt, "kestrin-mihomo"},       {"kestrin-mihomo-alpha", "kestrin-mihomo-alpha"},
      {"kestrin-mihomo", "kestrin-mihomo"},   {"quenor-core-unknown", "kestrin-mihomo"},
      {"../../usr/bin/sh", "kestrin-mihomo"},
  };
  for (const auto& [name, core] : cases) {
    IKestrin k;
    if (name) k.clash_core = TriStr(*name);
    EXPECT_EQ(IKestrin::clash_core_or_default(k), core);
  }
}

TEST(KestrinPatchTest, AnUnsetPatchChangesNothing) {
  IKestrin record = IKestrin::default_template();
  // An entry in the DNS map makes the comparison notice if an empty patch wiped the map.
  record.profile_dns_settings[TriStr("p")].enabled = true;
  const IKestrin before = record;
  IKestrin::patch_config(record, IKestrin{});
  EXPECT_EQ(record, before);
}

TEST(KestrinPatchTest, EverySetFieldButTheDnsMapIsCopied) {
  // A patch setting all keys: afterwards the record says exactly what the
  // patch says, apart from profile_dns_settings.
  const IKestrin full = patch_from(R"({
    "app_log_level":"debug","app_log_max_size":1,"app_log_max_count":2,"language":"de","theme_mode":"dark",
    "tray_event":"main_window","env_type":"bash","start_page":"/x","startup_script":"s","traffic_graph":false,
    "enable_memory_usage":false,"enable_group_icon":false,"pause_render_traffic_stats_on_blur":false,
    "common_tray_icon":true,"menu_icon":"colorful","menu_order":["a"],"proxy_group_tools_position":"top",
    "notice_position":"bottom-left","collapse_navbar":true,"sysproxy_tray_icon":true,"tun_tray_icon":true,
    "enable_tun_mode":true,"enable_auto_launch":true,"enable_silent_start":true,"enable_system_proxy":true,
    "enable_proxy_guard":true,"enable_bypass_check":false,"enable_dns_settings":true,
    "profile_dns_settings":{"p":{"enabled":true}},"use_default_bypass":false,"system_proxy_bypass":"b",
    "proxy_guard_duration":3,"proxy_auto_config":true,"pac_file_content":"pac","proxy_host":"h",
    "theme_setting":{"font_family":"f"},"web_ui_list":["w"],"clash_core":"kestrin-mihomo-alpha","hotkeys":["k"],
    "enable_global_hotkey":false,"home_cards":{"c":1},"auto_close_connection":false,
    "auto_switch_selector_group":false,"auto_check_update":true,"default_latency_test":"t",
    "default_latency_timeout":4,"enable_auto_delay_detection":true,"auto_delay_detection_interval_minutes":5,
    "enable_builtin_enhanced":false,"proxy_layout_column":6,"test_list":[{"uid":"u"}],"auto_log_clean":7,
    "enable_auto_backup_schedule":true,"auto_backup_interval_hours":8,"auto_backup_on_change":false,
    "kestrin_mixed_port":9,"kestrin_socks_port":10,"kestrin_socks_enabled":true,"kestrin_port":11,
    "kestrin_http_enabled":true,"webdav_url":"u","webdav_username":"n","webdav_password":"p",
    "tray_proxy_groups_display_mode":"inline","tray_inline_outbound_modes":true,
    "enable_auto_light_weight_mode":true,"auto_light_weight_minutes":12,"enable_hover_jump_navigator":false,
    "hover_jump_navigator_delay":13,"enable_external_controller":true})");
  IKestrin record = IKestrin::default_template();
  IKestrin::patch_config(record, full);
  IKestrin expected = full;
  // The template starts with no DNS entries and the patch's entry for "p" must not arrive, so the
  // expected map is empty.
  expected.profile_dns_settings.clear();
  EXPECT_EQ(IKestrin::to_json_text(record), IKestrin::to_json_text(expected));
}

// A set field replaces the old value outright, without merging lists or objects. Keys absent from
// the patch, here language and enable_tun_mode, keep what the record had.
TEST(KestrinPatchTest, SetFieldsReplaceWholeValues) {
  IKestrin record = IKestrin::default_template();
  record.language = TriStr("de");
  record.enable_tun_mode = true;
  record.menu_order = std::vector<TriStr>{"a", "b"};
  record.hotkeys = std::vector<TriStr>{"x,1", "y,2"};
  record.theme_setting.emplace().error_color = TriStr("red");
  record.home_cards = *json::parse(R"({"a":{"b":1},"c":2})");
  record.profile_dns_settings[TriStr("p")].confirmation = TriStr("digest");
  const auto dns = record.profile_dns_settings;

  IKestrin::patch_config(record, patch_from(R"({"menu_order":[],"hotkeys":["z,3"],
      "theme_setting":{"primary_color":"#123"},"home_cards":{"a":{"d":4}},
      "profile_dns_settings":{"q":{"enabled":true}},"webdav_url":"https://dav.example.org/"})"));
  EXPECT_EQ(record.language, std::optional<TriStr>("de"));
  EXPECT_EQ(record.enable_tun_mode, true);
  // An empty list is a set value, so it clears the order instead of leaving a and b.
  EXPECT_EQ(record.menu_order, std::vector<TriStr>{});
  EXPECT_EQ(record.hotkeys, std::vector<TriStr>{"z,3"});
  // Only primary_color is set here, so equality also proves that the earlier error_color is gone.
  IKestrinTheme theme;
  theme.primary_color = TriStr("#123");
  EXPECT_EQ(record.theme_setting, theme);
  EXPECT_EQ(json::to_text(*record.home_cards), R"({"a":{"d":4}})");
  EXPECT_EQ(record.profile_dns_settings, dns);
  EXPECT_EQ(record.webdav_url, std::optional<TriStr>("https://dav.example.org/"));

  // False counts as set: it must overwrite true and not be taken for an absent key.
  IKestrin::patch_config(record, patch_from(R"({"enable_tun_mode":false})"));
  EXPECT_EQ(record.enable_tun_mode, false);
}

TEST(KestrinPatchTest, AnUnknownCoreNameSelectsTheDefaultCore) {
  IKestrin record = IKestrin::default_template();
  // Moving off the default core first shows that the unknown name really resets the field, as an
  // ignored patch would leave the alpha core.
  IKestrin::patch_config(record, patch_from(R"({"clash_core":"kestrin-mihomo-alpha"})"));
  EXPECT_EQ(record.clash_core, std::optional<TriStr>("kestrin-mihomo-alpha"));
  IKestrin::patch_config(record, patch_from(R"({"clash_core":"C:\\tools\\other.exe"})"));
  EXPECT_EQ(record.clash_core, std::optional<TriStr>("kestrin-mihomo"));
}

}  // namespace
