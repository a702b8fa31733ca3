// The tray as a person sees it: the client's status-notifier item on the
// session bus of dbus-run-session, shown by the stand-in tray host, which
// reads the menu over D-Bus and clicks its entries. Texts in a locale,
// every entry's id, clicks reaching their actions, refreshes changing what
// the host shows, and the program's first start with and without a host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <mutex>
#include <thread>

#include "app/desktop.hpp"
#include "app/gtk/testing/gtk_display.hpp"
#include "app/gtk/testing/tray_host.hpp"
#include "app/tests/client_process.hpp"
#include "config/config.hpp"
#include "core/manager/lifecycle/tests/lifecycle_fixture.hpp"
#include "core/notify/handle.hpp"
#include "core/runstate/run_state.hpp"
#include "core/tray/actions.hpp"
#include "core/tray/tray.hpp"
#include "i18n/i18n.hpp"
#include "platform/image.hpp"
#include "platform/linux/gtk_loop.hpp"
#include "platform/tray.hpp"
#include "runtime/testing/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using app_testing::TrayHost;
using ::testing::Contains;

// Puts menus, icons and titles on the session bus and checks them through a tray host that reads
// them back as JSON. The fixture's tests run the tray in the test process, either made directly on
// the platform's host or through the global tray and its refreshes; the program tests start the
// client as a process of its own. Expected menus are derived from the model and compared with the
// host's menu once its ids are removed. Changes reach the host with a delay, so the checks poll
// with a time limit. Trays made directly are created, changed and dropped through the GTK loop's
// invoke.
auto* const display = ::testing::AddGlobalTestEnvironment(new app_testing::GtkDisplay);

// What a tray host shows of the model's entries: kind, text and states; a
// submenu without entries is a plain entry to it.
boost::json::array as_shown(const std::vector<platform::MenuItem>& items) {
  boost::json::array shown;
  for (const platform::MenuItem& item : items) {
    const bool separator = item.kind == platform::MenuItemKind::Separator;
    std::string kind = "item";
    if (separator) kind = "separator";
    if (item.kind == platform::MenuItemKind::Check) kind = "check";
    if (item.kind == platform::MenuItemKind::Submenu && !item.items.empty()) kind = "submenu";
    // A separator counts as enabled and without text, whatever the model says, and only a check
    // entry can be checked. An unequal default here would make the comparison with the host's menu
    // fail.
    boost::json::object entry{{"kind", kind},
                              {"text", separator ? std::string() : item.text},
                              {"enabled", separator || item.enabled},
                              {"checked", kind == "check" && item.checked}};
    // Nested entries are added only for a submenu that has some, so an empty one carries no
    // "items" key, just as a plain entry.
    if (kind == "submenu") entry["items"] = as_shown(item.items);
    shown.push_back(std::move(entry));
  }
  return shown;
}

// The host's entries without its own ids and shortcuts.
boost::json::array without_ids(const boost::json::array& items) {
  // The ids are the host's own numbers and as_shown writes no shortcuts, so both must go before
  // the two arrays can be equal. The removal repeats at each depth.
  boost::json::array out;
  for (const boost::json::value& value : items) {
    // A copy, so the caller's menu keeps its ids for later clicks.
    boost::json::object entry = value.as_object();
    entry.erase("id");
    entry.erase("shortcut");
    if (const boost::json::value* inner = entry.if_contains("items")) entry["items"] = without_ids(inner->as_array());
    out.push_back(std::move(entry));
  }
  return out;
}

// Each clickable model entry beside the host entry at its place.
void leaves(const std::vector<platform::MenuItem>& model, const boost::json::array& host,
            std::vector<std::pair<std::string, std::int64_t>>& out) {
  // Pairs entries by position alone, so the result is right only if both menus have the same
  // entries in the same order; the caller compares them first. The walk ends with the shorter
  // list.
  for (std::size_t i = 0; i < model.size() && i < host.size(); ++i) {
    const platform::MenuItem& item = model[i];
    const boost::json::object& entry = host[i].as_object();
    // A submenu is not clickable itself and only its entries are collected. An empty one has no
    // "items" on the host's side and adds nothing.
    if (item.kind == platform::MenuItemKind::Submenu) {
      if (const boost::json::value* inner = entry.if_contains("items")) leaves(item.items, inner->as_array(), out);
      continue;
    }
    if (item.kind == platform::MenuItemKind::Separator || !item.enabled) continue;
    out.emplace_back(item.id, entry.at("id").to_number<std::int64_t>());
  }
}

// Fills only the member names and the chosen member; the other fields keep their defaults, so no
// delay is set.
mihomo::Proxy group(std::vector<std::string> all, std::string now) {
  mihomo::Proxy proxy;
  proxy.all = std::move(all);
  proxy.now = std::move(now);
  return proxy;
}

// Makes a PNG of one opaque colour whose red value and size tell it from other pictures. Each
// pixel takes four bytes, so a 3 by 2 picture has rows of 12 bytes and 24 bytes in all.
std::string png_of(std::uint32_t width, std::uint32_t height, std::uint8_t red) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {red, 0x20, 0x40, 0xff});
  // The pixbuf uses the memory of `rgba` without copying it, so the vector must stay alive and
  // unchanged until the pixbuf is released.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                               static_cast<int>(height), static_cast<int>(width * 4), nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  // The saved bytes are allocated by GLib; they are copied into the string before g_free releases
  // them.
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

// Adds a tray host and the shell's desktop to the lifecycle fixture, and helpers that wait for
// what the host shows.
class TrayIndicatorTest : public manager_testing::LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    // Without a display `host` stays empty, so each test has to call QN_REQUIRE_DISPLAY() before
    // it uses it.
    if (!app_testing::GtkDisplay::available()) return;
    write_file(root / "platform" / "hooks" / "desktop-standin", "");
    runtime::RuntimeHandle::set_global(rt->handle());
    // Operations refresh the tray through the shell's desktop.
    handle::Handle::global().set_desktop(app::make_headless_desktop());
    host.emplace();
  }
  // The tray, the handle, the locale and the run state are shared by the whole process, so what
  // one test leaves in them would reach the next. The base fixture is taken down last because it
  // was set up first.
  void TearDown() override {
    tray::Tray::global().set_host(nullptr);
    handle::Handle::global().set_desktop(nullptr);
    i18n::set_locale("en");
    handle::Handle::global().set_mihomo(nullptr);
    runstate::RunState::global().revoke_sidecar();
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::unknown());
    host.reset();
    LifecycleTest::TearDown();
  }

  // Edits the draft and applies it, but refreshes nothing: the test has to run the icon and
  // tooltip updates itself before the host can show the change.
  void settings(std::function<void(IKestrin&)> change) {
    run([change]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft([&](IKestrin& record) { change(record); });
      layer.apply();
    });
  }
  // The client's tray on the desktop's host, with its own click intakes.
  void show_tray() {
    // The global tray gets its host first, is then created on it, and last goes through one
    // refresh of its parts.
    Result<std::shared_ptr<platform::TrayHost>> desktop = platform::make_desktop_tray_host();
    QN_ASSERT_OK(desktop);
    tray::Tray::global().set_host(*desktop);
    QN_ASSERT_OK(run([]() -> runtime::Task<Status> {
      co_return co_await tray::Tray::global().create_tray_from_handle(false, tray::on_tray_icon_event,
                                                                      tray::on_menu_event);
    }));
    QN_ASSERT_OK(run([]() -> runtime::Task<Status> { co_return co_await tray::Tray::global().update_part(); }));
  }
  // The host's menu once `shows` holds of it.
  boost::json::object menu_when(std::function<bool(const boost::json::object&)> shows) {
    // Returns the last menu read even when the time ran out, so the caller still has to check it
    // and can print it on failure.
    boost::json::object menu;
    runtime::testing::holds_within(5s, [&] {
      menu = host->menu();
      // An error reply counts as not ready yet. It is tested first because the conditions may read
      // "items" with at(), which throws when the key is absent.
      return !menu.contains("error") && shows(menu);
    });
    return menu;
  }
  // Clicks the entry at `path` of the menu shown now, as a person would:
  // clicks closer than the tray's 300 ms apart count as one.
  void click(const std::vector<std::string>& path) {
    // Leaves 350 ms between clicks, 50 ms more than the tray's limit. Before the first click
    // last_click_ is the clock's epoch, so normally nothing is waited for.
    std::this_thread::sleep_until(last_click_ + 350ms);
    // The id is looked up anew for each click, since a menu made of other entries gets other ids.
    std::optional<std::int64_t> id = TrayHost::find(host->menu(), path);
    ASSERT_TRUE(id) << path.back();
    last_click_ = std::chrono::steady_clock::now();
    EXPECT_EQ(host->click(*id), (boost::json::object{{"clicked", *id}}));
  }
  // The picture the host shows, loaded as it loads it: the icon name in the
  // item's theme folder.
  platform::RgbaImage shown_icon() {
    boost::json::object item = host->item();
    const std::filesystem::path file = std::filesystem::path(std::string(item.at("icon_theme_path").as_string())) /
                                       (std::string(item.at("icon_name").as_string()) + ".png");
    Result<platform::RgbaImage> picture = platform::decode_image(read_file(file));
    // A picture that cannot be decoded fails here and gives an empty image, so the caller's size
    // checks fail too instead of reading a bad result.
    EXPECT_TRUE(picture.ok()) << file;
    return picture.ok() ? *picture : platform::RgbaImage{};
  }

  // Optional so that it can start after the display check and so that a test can remove it to have
  // no host on the bus.
  std::optional<TrayHost> host;

 private:
  std::chrono::steady_clock::time_point last_click_;
};

TEST_F(TrayIndicatorTest, TheHostShowsEveryEntryWithItsTextStateAndId) {
  QN_REQUIRE_DISPLAY();
  ASSERT_TRUE(host->ready());
  i18n::set_locale("zh");
  IKestrin settings;
  // Each hotkey is an action and its keys, parted by the first comma. "quit,Ctrl+Shift+Q" is
  // expected on the exit entry as "Control+Shift+q", and "clash_mode_rule,Alt+F2" on the rule
  // entry as "Alt+F2".
  settings.hotkeys = std::vector<TriStr>{TriStr("quit,Ctrl+Shift+Q"), TriStr("clash_mode_rule,Alt+F2")};
  IProfiles profiles;
  profiles.current = TriStr("b");
  profiles.items.emplace();
  for (const char* uid : {"a", "b"}) {
    PrfItem item;
    item.uid = TriStr(uid);
    item.name = TriStr(std::string("profile_") + uid);
    profiles.items->push_back(item);
  }
  mihomo::Proxies proxies;
  proxies.proxies["my_group"] = group({"node_1", "node 2"}, "node 2");
  proxies.proxies["Auto"] = group({"node_1"}, "node_1");
  // The inputs take the addresses of `settings` and `profiles`, so both must outlive the building
  // of the menu.
  tray::MenuInputs inputs{{"global_x", true, true, false, true}, &settings, &profiles, std::nullopt, proxies, false};
  const tray::BuiltMenu built = tray::create_tray_menu(inputs);

  // The menu callback refers to `lock` and `clicked`; they are declared before `tray` so that they
  // outlive it even when the test ends early.
  std::mutex lock;
  std::vector<std::string> clicked;
  std::shared_ptr<platform::Tray> tray;
  Result<std::shared_ptr<platform::TrayHost>> desktop = platform::make_desktop_tray_host();
  QN_ASSERT_OK(desktop);
  platform::gtk::invoke([&] {
    platform::TrayOptions options;
    options.id = "quenor-tray";
    options.icon = platform::RgbaImage{1, 1, {0, 0, 0, 0xff}};
    options.on_menu_event = [&](std::string_view id) {
      std::lock_guard guard(lock);
      clicked.emplace_back(id);
    };
    Result<std::shared_ptr<platform::Tray>> created = (*desktop)->create(std::move(options));
    QN_ASSERT_OK(created);
    tray = *created;
    QN_EXPECT_OK(tray->set_menu(built.menu));
  });
  // A failed assertion in the lambda leaves only the lambda, so the test itself has to stop here
  // when no tray was made.
  ASSERT_TRUE(tray);

  const boost::json::array expected = as_shown(built.menu.items);
  // Polls until the host's menu equals the model's. The assertion after it repeats the comparison
  // because menu_when gives no sign of a timeout.
  const boost::json::object menu =
      menu_when([&](const boost::json::object& m) { return without_ids(m.at("items").as_array()) == expected; });
  ASSERT_EQ(without_ids(menu.at("items").as_array()), expected) << boost::json::serialize(menu);
  const boost::json::object* dashboard = TrayHost::entry(menu, {"仪表板"});
  ASSERT_NE(dashboard, nullptr);
  EXPECT_NE(TrayHost::entry(menu, {"出站模式 (规则)", "规则模式"}), nullptr);
  // The entry joins the node's name and its delay; no delay was given for node_1, so it reads
  // "-ms".
  EXPECT_NE(TrayHost::entry(menu, {"代理", "my_group", "node_1   | -ms"}), nullptr);
  EXPECT_NE(TrayHost::entry(menu, {"订阅", "profile_b"}), nullptr);
  // Shortcuts were taken out of the comparison above, so they are checked on their own.
  EXPECT_EQ(TrayHost::entry(menu, {"退出"})->at("shortcut"), (boost::json::array{"Control+Shift+q"}));
  EXPECT_EQ(TrayHost::entry(menu, {"出站模式 (规则)", "规则模式"})->at("shortcut"), (boost::json::array{"Alt+F2"}));

  std::vector<std::pair<std::string, std::int64_t>> entries;
  leaves(built.menu.items, menu.at("items").as_array(), entries);
  std::vector<std::string> ids;
  for (const auto& [id, host_id] : entries) {
    ids.push_back(id);
    // These clicks go to the host without a pause: this tray's callback just records each id, so
    // the wait in click() is not needed.
    EXPECT_EQ(host->click(host_id), (boost::json::object{{"clicked", host_id}}));
  }
  // A node's id is built from its group and its name: "my_group" and "node_1" give
  // "proxy_my_group_node_1". The two ids named here also make sure that the list of clicked
  // entries is not empty.
  EXPECT_THAT(ids, Contains("proxy_my_group_node_1"));
  EXPECT_THAT(ids, Contains("tray_exit"));
  // A click is answered before its callback need have run, so the test waits for as many ids as it
  // clicked and then compares them in order.
  EXPECT_TRUE(runtime::testing::holds_within(5s, [&] {
    std::lock_guard guard(lock);
    return clicked.size() >= ids.size();
  }));
  std::lock_guard guard(lock);
  EXPECT_EQ(clicked, ids);
  // A click shows no change of its own: the menu set last says what is checked.
  EXPECT_EQ(without_ids(host->menu().at("items").as_array()), expected);
  // Dropped on the GTK loop, where it was created.
  platform::gtk::invoke([&] { tray.reset(); });
}

// A refresh of the same entries changes texts and states where they are
// shown; other entries make a new menu.
TEST_F(TrayIndicatorTest, ARefreshOfTheSameEntriesChangesThemInPlace) {
  QN_REQUIRE_DISPLAY();
  ASSERT_TRUE(host->ready());
  using platform::MenuItem;
  using platform::MenuItemKind;
  const auto item = [](MenuItemKind kind, std::string id, std::string text) {
    MenuItem made;
    made.kind = kind;
    made.id = id;
    made.text = std::move(text);
    return made;
  };
  // Builds the same four entries and a separator each time, with exactly one of "a" and "b"
  // checked, so two calls differ only in text and states.
  const auto menu_with = [&](std::string label, bool first_checked, bool enabled) {
    MenuItem group = item(MenuItemKind::Submenu, "g", "G");
    group.items = {item(MenuItemKind::Check, "a", "a"), item(MenuItemKind::Check, "b", "b")};
    group.items[0].checked = first_checked;
    group.items[1].checked = !first_checked;
    MenuItem mode = item(MenuItemKind::Item, "mode", std::move(label));
    mode.enabled = enabled;
    return platform::TrayMenu{{std::move(mode), item(MenuItemKind::Separator, "", ""), std::move(group)}};
  };
  Result<std::shared_ptr<platform::TrayHost>> desktop = platform::make_desktop_tray_host();
  QN_ASSERT_OK(desktop);
  std::shared_ptr<platform::Tray> tray;
  const auto set = [&](platform::TrayMenu menu) {
    platform::gtk::invoke([&] {
      // The tray is created on the first call only. Later calls set a menu on the same tray, which
      // is what makes them a refresh.
      if (!tray) {
        platform::TrayOptions options;
        options.id = "quenor-tray";
        options.icon = platform::RgbaImage{1, 1, {0, 0, 0, 0xff}};
        Result<std::shared_ptr<platform::Tray>> created = (*desktop)->create(std::move(options));
        QN_ASSERT_OK(created);
        tray = *created;
      }
      QN_EXPECT_OK(tray->set_menu(std::move(menu)));
    });
  };
  const auto shown = [&](const platform::TrayMenu& menu) {
    const boost::json::array expected = as_shown(menu.items);
    return menu_when([&](const boost::json::object& m) { return without_ids(m.at("items").as_array()) == expected; });
  };

  set(menu_with("Rule", true, true));
  const boost::json::object before = shown(menu_with("Rule", true, true));
  set(menu_with("Global", false, false));
  const boost::json::object after = shown(menu_with("Global", false, false));
  // An unchanged id shows that the entry was altered in place: the one that read "Rule" now reads
  // "Global" under the same number.
  EXPECT_EQ(TrayHost::find(after, {"Global"}), TrayHost::find(before, {"Rule"}));
  EXPECT_EQ(TrayHost::find(after, {"G", "b"}), TrayHost::find(before, {"G", "b"}));

  platform::TrayMenu other = menu_with("Global", false, false);
  // Removes "b" from the submenu. The entries are no longer the same, so a new menu is expected
  // and "a" gets a different id although its own text and state stayed.
  other.items.back().items.pop_back();
  set(other);
  const boost::json::object rebuilt = shown(other);
  EXPECT_NE(TrayHost::find(rebuilt, {"G", "a"}), TrayHost::find(after, {"G", "a"}));
  platform::gtk::invoke([&] { tray.reset(); });
}

TEST_F(TrayIndicatorTest, ClicksRunTheirActionsAndTheRefreshesShowTheOutcome) {
  QN_REQUIRE_DISPLAY();
  ASSERT_TRUE(host->ready());
  start_process_core();
  show_tray();
  // The core has to run before this refresh, as the group G and its nodes come from it.
  QN_ASSERT_OK(run([]() -> runtime::Task<Status> { co_return co_await tray::Tray::global().update_menu(); }));
  boost::json::object menu = menu_when([](const boost::json::object& m) {
    return TrayHost::entry(m, {"Proxies", "G", "DIRECT   | -ms"}) != nullptr;
  });
  ASSERT_NE(TrayHost::entry(menu, {"Proxies", "G", "DIRECT   | -ms"}), nullptr) << boost::json::serialize(menu);
  EXPECT_EQ(TrayHost::entry(menu, {"Outbound Modes (Rule)", "Rule Mode"})->at("checked"), true);
  EXPECT_EQ(TrayHost::entry(menu, {"Proxies", "G", "DIRECT   | -ms"})->at("checked"), true);

  click({"Outbound Modes (Rule)", "Global Mode"});
  // The submenu's title names the mode in use, so finding it with "(Global)" shows that the
  // refresh after the click has reached the host.
  menu = menu_when([](const boost::json::object& m) {
    return TrayHost::entry(m, {"Outbound Modes (Global)", "Global Mode"});
  });
  ASSERT_NE(TrayHost::entry(menu, {"Outbound Modes (Global)"}), nullptr) << boost::json::serialize(menu);
  EXPECT_EQ(TrayHost::entry(menu, {"Outbound Modes (Global)", "Global Mode"})->at("checked"), true);
  EXPECT_EQ(TrayHost::entry(menu, {"Outbound Modes (Global)", "Rule Mode"})->at("checked"), false);
  // The log line and the request show that the click went through its action to the core and did
  // not merely change the menu.
  EXPECT_THAT(log_lines(), Contains("INFO [ProxMode] Switch Proxy Mode To: global"));
  EXPECT_THAT(core_requests(), Contains("PATCH /configs"));

  // Back to rule, where the group shows again, and a node of it chosen.
  click({"Outbound Modes (Global)", "Rule Mode"});
  // click() looks its entry up at once without polling, so the rule menu with its group must be
  // back before the node is clicked.
  menu_when([](const boost::json::object& m) { return TrayHost::entry(m, {"Outbound Modes (Rule)"}) != nullptr; });
  click({"Proxies", "G", "REJECT   | -ms"});
  menu = menu_when([](const boost::json::object& m) {
    const boost::json::object* node = TrayHost::entry(m, {"Proxies", "G", "REJECT   | -ms"});
    // The node is in the menu before the click too, so the wait is for its check mark and not for
    // its presence.
    return node != nullptr && node->at("checked") == true;
  });
  ASSERT_NE(TrayHost::entry(menu, {"Proxies", "G", "DIRECT   | -ms"}), nullptr) << boost::json::serialize(menu);
  // Choosing REJECT must also take the mark from DIRECT, since a group has one chosen node.
  EXPECT_EQ(TrayHost::entry(menu, {"Proxies", "G", "DIRECT   | -ms"})->at("checked"), false);
  EXPECT_THAT(core_requests(), Contains("PUT /proxies/G"));
}

TEST_F(TrayIndicatorTest, IconAndTitleFollowTheirRefreshes) {
  QN_REQUIRE_DISPLAY();
  ASSERT_TRUE(host->ready());
  show_tray();
  // The item can be on the bus before it has a title; reading it with at() too early would throw.
  ASSERT_TRUE(runtime::testing::holds_within(5s, [&] { return host->item().contains("title"); }));
  boost::json::object item = host->item();
  EXPECT_EQ(item.at("id"), "quenor-tray");
  EXPECT_EQ(item.at("status"), "Active");
  EXPECT_EQ(item.at("title"), "Quenor 2.6.0\nSystem Proxy: off\nTUN: off\nProfile: None");
  const platform::RgbaImage builtin = shown_icon();
  EXPECT_EQ(builtin.width, 256u);
  // Only the user and the host that runs as the user can read the picture.
  const std::filesystem::path folder(std::string(item.at("icon_theme_path").as_string()));
  EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all);

  // A picture of 3 by 2 pixels cannot be mistaken for the built-in one, which is 256 wide.
  write_file(home / "icons" / "sysproxy.png", png_of(3, 2, 0xc0));
  settings([](IKestrin& s) {
    s.enable_system_proxy = true;
    s.sysproxy_tray_icon = true;
  });
  // The applied settings do not show by themselves. The icon is refreshed before the tooltip, so
  // the test can wait for the new title and then read the picture.
  run([]() -> runtime::Task<void> {
    Draft<IKestrin> layer = co_await Config::kestrin();
    QN_EXPECT_OK(co_await tray::Tray::global().update_icon(layer.latest()));
    co_await tray::Tray::global().update_tooltip();
  });
  ASSERT_TRUE(runtime::testing::holds_within(5s, [&] { return host->item().at("title") != item.at("title"); }));
  EXPECT_EQ(host->item().at("title"), "Quenor 2.6.0\nSystem Proxy: on\nTUN: off\nProfile: None");
  const platform::RgbaImage custom = shown_icon();
  EXPECT_EQ(custom.width, 3u);
  EXPECT_EQ(custom.height, 2u);
  // The first byte is the red value of the first pixel, the 0xc0 given to png_of.
  EXPECT_EQ(custom.rgba[0], 0xc0);
  // The replaced picture is gone from the folder.
  std::size_t pictures = 0;
  // The comparison gives true or false, which adds 1 for each PNG file in the folder.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) pictures += entry.path().extension() == ".png";
  EXPECT_EQ(pictures, 1u);
}

TEST_F(TrayIndicatorTest, WithoutAHostThereIsNoDesktopTray) {
  QN_REQUIRE_DISPLAY();
  // The host must leave the bus before the tray host is asked for, otherwise the call would find
  // it.
  host.reset();
  Result<std::shared_ptr<platform::TrayHost>> desktop = platform::make_desktop_tray_host();
  ASSERT_FALSE(desktop.ok());
  EXPECT_EQ(desktop.error().message(), "no tray host on the session bus");
}

// The program's own start, as on a desktop whose panel shows trays.
TEST(TrayProgramTest, AFirstStartShowsTheTrayAndItsExitEndsTheClient) {
  QN_REQUIRE_DISPLAY();
  TrayHost host;
  ASSERT_TRUE(host.ready());
  app_testing::ClientHome client;
  // LANGUAGE fixes the menu's language, so that the entry can be found as "Exit".
  const int pid = client.start({}, {{"DISPLAY", app_testing::GtkDisplay::display_name()}, {"LANGUAGE", "en_US"}});
  boost::json::object menu;
  ASSERT_TRUE(runtime::testing::holds_within(40s,
                                             [&] {
                                               menu = host.menu();
                                               return TrayHost::find(menu, {"Exit"}).has_value();
                                             }))
      << boost::json::serialize(menu) << app_testing::read_text(client.root() / "client-0.out");
  // The title follows once the start-up refresh has reached the tooltip.
  EXPECT_TRUE(runtime::testing::holds_within(20s, [&] {
    const boost::json::object item = host.item();
    // The title may not be there yet, so it is looked up without throwing and its absence counts
    // as not ready.
    const boost::json::value* title = item.if_contains("title");
    return title != nullptr && *title == "Quenor 2.6.0\nSystem Proxy: off\nTUN: off\nProfile: None";
  })) << boost::json::serialize(host.item());
  EXPECT_TRUE(client.log_lines_with("[Tray] The tray icon is not shown").empty());

  host.click(*TrayHost::find(menu, {"Exit"}));
  int status = -1;
  // With WNOHANG waitpid returns 0 while the client still runs and its pid once it has ended. That
  // call also reaps it, so the test does not terminate the client afterwards.
  EXPECT_TRUE(runtime::testing::holds_within(20s, [&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The pictures it gave the host go with it.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(client.runtime_dir() / "app.quenor.desktop" / "tray"))
    left.push_back(entry.path().filename().string());
  // Comparing with an empty list, rather than counting, prints the names of files left behind on
  // failure.
  EXPECT_EQ(left, std::vector<std::string>{});
}

// The core's groups come into the menu with the core, not at the first state
// change after it (here the restore of a choice for a group the core never
// loads, which gives up only after half a minute).
TEST(TrayProgramTest, TheProxiesSubmenuShowsOnceTheCoreIsReady) {
  QN_REQUIRE_DISPLAY();
  TrayHost host;
  ASSERT_TRUE(host.ready());
  app_testing::ClientHome client;
  app_testing::seed_free_ports(client);
  // The profile remembers a choice for the group "Gone", while its configuration has only "Pick",
  // so the restore has nothing to find and keeps waiting.
  app_testing::write_text(client.home() / "profiles.yaml",
                          "current: L1\nitems:\n- uid: L1\n  type: local\n  name: One\n  file: L1.yaml\n"
                          "  selected:\n  - name: Gone\n    now: DIRECT\n");
  app_testing::write_text(client.home() / "profiles" / "L1.yaml",
                          "proxies: []\nproxy-groups:\n- name: Pick\n  type: select\n  proxies: [DIRECT, REJECT]\n"
                          "rules: []\n");
  const int pid = client.start({}, {{"DISPLAY", app_testing::GtkDisplay::display_name()}, {"LANGUAGE", "en_US"}});
  ASSERT_TRUE(client.wait_for_log("Core running mode changed: NotRunning -> Sidecar", 1, 40s)) << client.app_log();
  boost::json::object menu;
  // The limit of 20 seconds, counted from the core's start, is shorter than the half minute the
  // restore takes to give up. The submenu can therefore pass only if it does not wait for the
  // restore.
  EXPECT_TRUE(runtime::testing::holds_within(20s, [&] {
    menu = host.menu();
    return TrayHost::find(menu, {"Proxies", "Pick", "DIRECT   | -ms"}).has_value();
  })) << boost::json::serialize(menu);
  EXPECT_EQ(client.terminate(pid), 0);
}

// A first start where nothing shows trays: one warning, and the tray works on
// unseen.
TEST(TrayProgramTest, AFirstStartWithoutAHostWarnsOnce) {
  QN_REQUIRE_DISPLAY();
  // No TrayHost is created in this test, and that alone is the condition it needs.
  app_testing::ClientHome client;
  const int pid = client.start({}, {{"DISPLAY", app_testing::GtkDisplay::display_name()}, {"LANGUAGE", "en_US"}});
  ASSERT_TRUE(client.wait_for_log("System tray created successfully", 1, 40s))
      << app_testing::read_text(client.root() / "client-0.out");
  // Waits past the tray's creation to the core's start, so that refreshes made in between have had
  // their chance to log another warning.
  ASSERT_TRUE(client.wait_for_log("Core running mode changed: NotRunning -> Sidecar", 1, 40s));
  EXPECT_EQ(client.terminate(pid), 0);
  // The whole list is compared, so a second warning, a further line or another order would fail.
  EXPECT_EQ(client.log_lines_with("[Tray] "),
            (std::vector<std::string>{"WARN [Tray] The tray icon is not shown: no tray host on the session bus",
                                      "INFO [Tray] 正在从AppHandle创建系统托盘",
                                      "INFO [Tray] System tray created successfully"}));
}

}  // namespace
