#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "i18n/blocks.hpp"
#include "i18n/i18n.hpp"

namespace {

constexpr const char* kKeys[] = {
    "_version",
    "core.alreadyRunning",
    "launchGuard.bundleNameError",
    "launchGuard.cancel",
    "launchGuard.canonicalizeBundleError",
    "launchGuard.createApplicationsDirError",
    "launchGuard.currentExeError",
    "launchGuard.homeDirError",
    "launchGuard.move",
    "launchGuard.moveFailed",
    "launchGuard.movePrompt",
    "launchGuard.notInBundle",
    "launchGuard.ok",
    "launchGuard.rejected",
    "launchGuard.relaunchFailed",
    "launchGuard.replaceFailed",
    "launchGuard.replacePrompt",
    "launchGuard.translocated",
    "notifications.appQuit.body",
    "notifications.appQuit.title",
    "notifications.clashModeChanged.body",
    "notifications.clashModeChanged.title",
    "notifications.dashboardToggled.body",
    "notifications.dashboardToggled.title",
    "notifications.lightweightModeEntered.body",
    "notifications.lightweightModeEntered.title",
    "notifications.profilesReactivated.body",
    "notifications.profilesReactivated.title",
    "notifications.systemProxyFailed.body",
    "notifications.systemProxyFailed.title",
    "notifications.systemProxyGuardStopped.body",
    "notifications.systemProxyGuardStopped.title",
    "notifications.systemProxyToggled.off",
    "notifications.systemProxyToggled.on",
    "notifications.systemProxyToggled.title",
    "notifications.tunModeToggled.off",
    "notifications.tunModeToggled.on",
    "notifications.tunModeToggled.title",
    "service.adminInstallPrompt",
    "service.adminUninstallPrompt",
    "tray.appLog",
    "tray.closeAllConnections",
    "tray.confDir",
    "tray.copyEnv",
    "tray.coreDir",
    "tray.coreLog",
    "tray.dashboard",
    "tray.direct",
    "tray.directMode",
    "tray.exit",
    "tray.global",
    "tray.globalMode",
    "tray.kestrinVersion",
    "tray.lightweightMode",
    "tray.logsDir",
    "tray.more",
    "tray.openDir",
    "tray.outboundModes",
    "tray.profiles",
    "tray.proxies",
    "tray.restartApp",
    "tray.restartClash",
    "tray.rule",
    "tray.ruleMode",
    "tray.systemProxy",
    "tray.tooltip.profile",
    "tray.tooltip.systemProxy",
    "tray.tooltip.tun",
    "tray.tunMode",
    "window.pageEnded.message",
    "window.pageEnded.title",
};

// Reads a carried block back as the reader of the program must see it.
std::map<std::string, std::string> entries_of(std::string_view block) {
  std::map<std::string, std::string> entries;
  std::size_t semi = block.find(';');
  std::size_t count = std::stoul(std::string(block.substr(0, semi)));
  std::size_t at = semi + 1;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t comma = block.find(',', at);
    std::size_t end = block.find(';', comma);
    std::size_t key_bytes = std::stoul(std::string(block.substr(at, comma - at)));
    std::size_t text_bytes = std::stoul(std::string(block.substr(comma + 1, end - comma - 1)));
    entries.emplace(block.substr(end + 1, key_bytes), block.substr(end + 1 + key_bytes, text_bytes));
    at = end + 1 + key_bytes + text_bytes;
  }
  EXPECT_EQ(at, block.size());
  return entries;
}

std::multiset<std::string> placeholders(const std::string& text) {
  std::multiset<std::string> names;
  for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1))
    names.insert(text.substr(open, text.find('}', open) - open + 1));
  return names;
}

TEST(TextTablesTest, EnglishBlockStartsWithCountVersionAndCoreMessage) {
  for (const i18n::LocaleBlock& locale : i18n::locale_blocks()) {
    if (locale.code != "en") continue;
    EXPECT_TRUE(locale.block.starts_with("71;8,1;_version119,169;core.alreadyRunning")) << locale.block.substr(0, 60);
    return;
  }
  FAIL() << "no en block";
}

TEST(TextTablesTest, EveryLocaleHoldsTheSameKeysWithTheEnglishPlaceholders) {
  std::map<std::string, std::map<std::string, std::string>> tables;
  for (const i18n::LocaleBlock& locale : i18n::locale_blocks()) tables.emplace(locale.code, entries_of(locale.block));
  ASSERT_EQ(tables.size(), 15u);
  const auto& english = tables.at("en");
  for (const auto& [code, table] : tables) {
    ASSERT_EQ(table.size(), 71u) << code;
    for (const char* key : kKeys) {
      auto it = table.find(key);
      ASSERT_NE(it, table.end()) << code << " lacks " << key;
      EXPECT_FALSE(it->second.empty()) << code << " " << key;
      EXPECT_EQ(placeholders(it->second), placeholders(english.at(key))) << code << " " << key;
    }
    EXPECT_EQ(table.at("_version"), "1") << code;
    EXPECT_EQ(std::count(table.at("launchGuard.rejected").begin(), table.at("launchGuard.rejected").end(), '\n'), 2)
        << code;
  }
  EXPECT_EQ(english.at("notifications.clashModeChanged.body"), "Switched to {mode}.");
  EXPECT_EQ(tables.at("zh").at("tray.restartClash"), "重启 Clash 内核");
  EXPECT_EQ(english.at("window.pageEnded.message"),
            "The window's page stopped twice within a minute. Press the button to load it again.");
  EXPECT_EQ(tables.at("zh").at("window.pageEnded.message"), "窗口页面在一分钟内两次停止运行。点击按钮重新加载。");
}

TEST(TextTablesTest, SupportedLocalesInByteOrder) {
  EXPECT_EQ(i18n::supported_locales(), (std::vector<std::string_view>{"ar", "de", "en", "es", "fa", "id", "jp", "ko",
                                                                      "pt", "ru", "tr", "tt", "vi", "zh", "zhtw"}));
}

TEST(TranslateTest, LooksUpEnglishBeforeAnythingSetsTheLocale) {
  EXPECT_EQ(i18n::current_locale(), "en");
  EXPECT_EQ(i18n::translate("tray.exit"), "Exit");
  EXPECT_EQ(i18n::translate("tray.kestrinVersion"), "Kestrin Version");
}

TEST(TranslateTest, UnknownKeyComesBackInEveryLocale) {
  for (std::string_view code : i18n::supported_locales()) {
    i18n::set_locale(code);
    EXPECT_EQ(i18n::translate("no.such.key"), "no.such.key") << code;
  }
}

TEST(TranslateTest, FallsBackByCuttingTheLocaleThenToChinese) {
  struct Case {
    const char* locale;
    const char* exit;
  };
  const Case cases[] = {
      {"zhtw", "結束"},       {"zh", "退出"},
      {"en-us", "Exit"},      {"de-x-foo", "Beenden"},
      {"zh-hant-tw", "退出"}, {"fr", "退出"},
      {"en-gb-x-x", "Exit"},  {"ru", "Выход"},
      {"", "退出"},           {"en-a-very-long-locale-tag-past-the-inline-copy", "Exit"},
  };
  for (const Case& c : cases) {
    i18n::set_locale(c.locale);
    EXPECT_EQ(i18n::translate("tray.exit"), c.exit) << c.locale;
    EXPECT_EQ(i18n::current_locale(), c.locale);
  }
}

TEST(TranslateTest, AnotherThreadSeesTheChangeAtItsNextLookup) {
  std::promise<void> changed;
  std::promise<std::string> before;
  std::promise<std::string> after;
  std::thread reader([&] {
    before.set_value(std::string(i18n::translate("tray.more")));
    changed.get_future().wait();
    after.set_value(std::string(i18n::translate("tray.more")));
  });
  EXPECT_EQ(before.get_future().get(), "More");
  i18n::set_locale("ru");
  changed.set_value();
  EXPECT_EQ(after.get_future().get(), "Ещё");
  reader.join();
}

TEST(NormalizeLocaleTest, MapsTagsToSupportedCodes) {
  struct Case {
    std::optional<std::string_view> tag;
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {"zh_CN", "zh"},
      {"zh-Hant-TW", "zhtw"},
      {"ja-JP", "jp"},
      {"en-US", "en"},
      {"pt-BR", "pt"},
      {"tt-RU", "tt"},
      {"EN", "en"},
      {"fr-FR", std::nullopt},
      {"ZH_tw", "zhtw"},
      {"zh-SG", "zh"},
      {"jp-JP", "jp"},
      {"zh-HK", "zhtw"},
      {"de-DE", "de"},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"\xE2\x84\xAAO", "ko"},
  };
  for (const Case& c : cases) EXPECT_EQ(i18n::normalize_locale(c.tag), c.code) << c.tag.value_or("(none)");
}

TEST(ApplyLanguageTest, UnsupportedOrEmptyLanguageSelectsChinese) {
  i18n::apply_language("fr");
  EXPECT_EQ(i18n::current_locale(), "zh");
  i18n::apply_language("en-US");
  EXPECT_EQ(i18n::current_locale(), "en");
  i18n::apply_language("");
  EXPECT_EQ(i18n::current_locale(), "zh");
  i18n::apply_language("ja_JP");
  EXPECT_EQ(i18n::translate("tray.exit"), "終了");
}

TEST(StartupLocaleTest, SettingsThenSystemThenChinese) {
  EXPECT_EQ(i18n::startup_locale(std::nullopt, "de-DE"), "de");
  EXPECT_EQ(i18n::startup_locale(std::nullopt, "fr-FR"), "zh");
  EXPECT_EQ(i18n::startup_locale("en", "de-DE"), "en");
  EXPECT_EQ(i18n::startup_locale("fr", "ja_JP"), "jp");
  EXPECT_EQ(i18n::startup_locale(std::nullopt, std::nullopt), "zh");
}

}  // namespace
