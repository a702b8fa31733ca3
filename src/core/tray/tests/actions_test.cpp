// Tray clicks through the two intakes and the menu actions against the
// stand-in core.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <boost/json.hpp>

#include "platform/environment.hpp"
#include "cmd/profile/switch_profile.hpp"
#include "config/config.hpp"
#include "core/manager/lifecycle/tests/lifecycle_fixture.hpp"
#include "core/notify/handle.hpp"
#include "core/runstate/run_state.hpp"
#include "core/tray/actions.hpp"
#include "core/tray/tray.hpp"
#include "feat/window/testing/manual_clock.hpp"
#include "platform/desktop_shell.hpp"
#include "platform/known_folders.hpp"
#include "platform/testing/opened_record.hpp"
#include "platform/testing/process_kill.hpp"
#include "runtime/runtime_handle.hpp"
#include "utils/dirs.hpp"

namespace tray {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Optional;
using ::testing::UnorderedElementsAre;

// Adds to the lifecycle fixture a clock moved by hand, a record of the notices sent to the user
// and short helpers that run one settings change or one menu action to its end. The tray, the
// event handle and the run state are process-wide, so what a test sets on them has to be taken
// back before the next one.
class TrayActionsTest : public manager_testing::LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    write_file(root / "platform" / "hooks" / "desktop-standin", "");
    // A value inherited from the shell would end up as the host in the copied proxy variables, as
    // MenuIdsReachTheirOperations shows with 10.0.0.2.
    platform::unset_environment_variable("TARNWELL_IP");
    runtime::RuntimeHandle::set_global(rt->handle());
    // The sink captures this fixture, so TearDown has to remove it before the fixture goes. Events
    // other than notices are ignored. The lock is there because events can come from runtime
    // threads while the test reads the list.
    handle::Handle::global().set_event_sink([this](const handle::KestrinEventPayloads& event) {
      if (const auto* notice = std::get_if<handle::NoticeMessage>(&event)) {
        std::lock_guard guard(notices_lock_);
        notices_.push_back(notice->status + " " + notice->message);
      }
    });
    // Each test starts an hour after the last, so the gate's last click
    // never refuses its first.
    static std::uint64_t start = 1'000'000'000;
    // The static outlives each fixture object: the first test in the process starts at
    // 1,003,600,000 ms, the second at 1,007,200,000. The hour between them also covers a test that
    // turns its own clock back by some seconds.
    start += 3'600'000;
    clock.emplace(std::make_shared<window::testing::ManualClock>(start));
  }
  // The sink goes first because it points into this object, and the base fixture is torn down
  // last, after the globals have let go of what this test gave them.
  void TearDown() override {
    handle::Handle::global().set_event_sink({});
    handle::Handle::global().set_mihomo(nullptr);
    runstate::RunState::global().revoke_sidecar();
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::unknown());
    clock.reset();
    LifecycleTest::TearDown();
  }

  // Edits the settings draft and, with commit, applies it. With commit false the edit stays
  // pending in the shared draft, so the caller must discard it or a later commit would carry it
  // along.
  void settings(std::function<void(IKestrin&)> change, bool commit = true) {
    run([change, commit]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft([&](IKestrin& record) { change(record); });
      if (commit) layer.apply();
    });
  }
  // Runs the action itself instead of going through on_menu_event, so the click gate plays no part
  // and a test can run several actions in a row without moving the clock.
  void menu(std::string id) {
    run([id]() -> runtime::Task<void> { co_await run_menu_action(id); });
  }
  // Log lines containing the text, in log order and with repeats kept, so a test can check how
  // often something was logged as well as whether it was.
  std::vector<std::string> lines_with(std::string_view part) const {
    std::vector<std::string> out;
    for (const std::string& line : log_lines())
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  // Returns a copy made under the lock, so the caller can look through it while further notices
  // arrive.
  std::vector<std::string> notices() {
    std::lock_guard guard(notices_lock_);
    return notices_;
  }
  std::filesystem::path desktop(const char* name) const { return root / "platform" / "desktop" / name; }

  // Held as an optional so that the manual clock is in place only from SetUp to TearDown; tests
  // move it through clock->clock.
  std::optional<window::testing::InstalledClock> clock;
  std::mutex notices_lock_;
  std::vector<std::string> notices_;
};

// The match is exact: another letter case, a leading space and the empty text all give Unknown;
// nothing is trimmed or folded.
TEST(ParseTrayEventTest, ExactTextsOnly) {
  const std::pair<const char*, TrayClickAction> cases[] = {{"system_proxy", TrayClickAction::SystemProxy},
                                                           {"tun_mode", TrayClickAction::TunMode},
                                                           {"main_window", TrayClickAction::MainWindow},
                                                           {"tray_menu", TrayClickAction::TrayMenu},
                                                           {"Main_Window", TrayClickAction::Unknown},
                                                           {" main_window", TrayClickAction::Unknown},
                                                           {"", TrayClickAction::Unknown}};
  for (const auto& [text, action] : cases) EXPECT_EQ(parse_tray_event(text), action) << text;
}

TEST_F(TrayActionsTest, OneGateForIconAndMenuClicks) {
  settings([](IKestrin& s) { s.tray_event = TriStr("tray_menu"); });
  auto& now = *clock->clock;
  // Taken as time 0, this click is accepted. The one at 299 ms is refused and the one at 300 ms
  // accepted, so the refusal did not restart the wait; had it done so, the third click would have
  // come only 1 ms into a new one.
  on_menu_event("tray_kestrin_version");
  now.advance(299ms);
  on_tray_icon_event(platform::TrayClick{});
  now.advance(1ms);
  on_tray_icon_event(platform::TrayClick{});
  // At 599 ms, 299 ms after the accepted icon click: the menu click is refused because both
  // intakes share one gate.
  now.advance(299ms);
  on_menu_event("tray_kestrin_version");
  // The time is now -9,401 ms on the same scale. A click earlier than the last accepted one is let
  // through, and the next wait counts from it, so a clock set back cannot lock the tray.
  now.set(now.wall_millis() - 10'000);  // the clock went back
  on_menu_event("tray_kestrin_version");
  now.advance(300ms);
  on_menu_event("");  // passes the gate, then is dropped
  now.advance(1ms);
  // Refused, because the empty id 1 ms earlier used up the gate even though it led to no action.
  on_menu_event("tray_kestrin_version");
  // Seven clicks leave six lines, since the empty id logs nothing: two unhandled ids, one icon
  // click and three refusals.
  ASSERT_TRUE(eventually([&] { return lines_with("[Tray]").size() >= 6; }));
  // Refusals are logged on the intake's thread, accepted clicks by their task.
  EXPECT_THAT(lines_with("[Tray]"),
              UnorderedElementsAre("DEBUG [Tray] Unhandled tray menu event: \"tray_kestrin_version\"",
                                   "DEBUG [Tray] tray click rate limited", "DEBUG [Tray] tray event: TrayMenu",
                                   "DEBUG [Tray] tray click rate limited",
                                   "DEBUG [Tray] Unhandled tray menu event: \"tray_kestrin_version\"",
                                   "DEBUG [Tray] tray click rate limited"));
}

TEST_F(TrayActionsTest, OnlyALeftPressIsAClick) {
  // The tray_menu action is chosen because its effect here is a single log line that the test can
  // count.
  settings([](IKestrin& s) { s.tray_event = TriStr("tray_menu"); });
  const platform::TrayIconEvent ignored[] = {
      platform::TrayClick{platform::MouseButton::Right},
      platform::TrayClick{platform::MouseButton::Middle},
      platform::TrayClick{platform::MouseButton::Left, platform::ButtonState::Up},
      platform::TrayDoubleClick{},
      platform::TrayEnter{},
      platform::TrayMove{},
      platform::TrayLeave{}};
  for (const auto& event : ignored) on_tray_icon_event(event);
  // A default TrayClick is a left press. The clock has not moved since the ignored events, so if
  // one of them had taken the gate this click would be refused.
  on_tray_icon_event(platform::TrayClick{});
  ASSERT_TRUE(eventually([&] { return !lines_with("tray event").empty(); }));
  // Being the only tray line also proves that the ignored events were not logged as rate limited.
  EXPECT_THAT(lines_with("[Tray]"), ElementsAre("DEBUG [Tray] tray event: TrayMenu"));
}

TEST_F(TrayActionsTest, ClickActionActsOnTheCommittedText) {
  // The warning repeats the stored text unchanged, which is why the second line has two spaces
  // after the colon.
  const std::pair<const char*, const char*> cases[] = {
      {"Main_Window", "WARN [Tray] invalid tray event: Main_Window"},
      {" main_window", "WARN [Tray] invalid tray event:  main_window"},
  };
  for (const auto& [text, line] : cases) {
    settings([text](IKestrin& s) { s.tray_event = TriStr(text); });
    run([]() -> runtime::Task<void> { co_await run_click_action(); });
    EXPECT_THAT(log_lines(), Contains(line)) << text;
  }
  settings([](IKestrin& s) { s.tray_event = TriStr("tray_menu"); });
  // Leaves system_proxy in the draft over the committed tray_menu. The click must follow the
  // committed value, so an edit still in progress has no effect on the tray.
  settings([](IKestrin& s) { s.tray_event = TriStr("system_proxy"); }, false);
  run([]() -> runtime::Task<void> { co_await run_click_action(); });
  EXPECT_THAT(log_lines(), Contains("DEBUG [Tray] tray event: TrayMenu"));
  // Drops the pending edit, which would otherwise stay in the process-wide settings.
  run([]() -> runtime::Task<void> { (co_await Config::kestrin()).discard(); });
}

TEST_F(TrayActionsTest, MenuIdsReachTheirOperations) {
  auto opened = platform::testing::OpenedRecord::start({"log"});
  QN_ASSERT_OK(opened);
  start_process_core();
  auto tray_host = platform::make_tray_model_host();
  // The host has to be set before the tray is created on it.
  Tray::global().set_host(tray_host);
  QN_ASSERT_OK(run([]() -> runtime::Task<Status> {
    co_return co_await Tray::global().create_tray_from_handle(false, on_tray_icon_event, on_menu_event);
  }));
  // A node click is resolved through the ids recorded when a menu was built, so the menu must have
  // been built with the core's groups before proxy_G_REJECT can select anything.
  QN_ASSERT_OK(run([]() -> runtime::Task<Status> { co_return co_await Tray::global().update_menu(); }));
  EXPECT_THAT(platform::tray_model(*tray_host, "quenor-tray")->menu_json(), HasSubstr("\"id\":\"proxy_G_REJECT\""));

  menu("tray_global_mode");
  EXPECT_THAT(log_lines(), Contains("INFO [ProxMode] Switch Proxy Mode To: global"));
  EXPECT_THAT(core_requests(), Contains("PATCH /configs"));
  menu("tray_close_all_connections");
  EXPECT_THAT(core_requests(), Contains("DELETE /connections"));

  // The client's own background reads may reach the core meanwhile: only a
  // selection would be this item's doing.
  const auto selections = [&] {
    // Counts only PUT requests under /proxies/, the ones that select a node.
    const std::vector<std::string> requests = core_requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const std::string& request) { return request.starts_with("PUT /proxies/"); });
  };
  const auto before = selections();
  // This id has the prefix and an existing group but no node. It must not be cut into some guess,
  // so the number of selections stays the same.
  menu("proxy_G");  // no node item has this id
  EXPECT_EQ(selections(), before);
  menu("proxy_G_REJECT");
  EXPECT_THAT(core_requests(), Contains("PUT /proxies/G"));

  // The fish type decides the set -x form of the text, and TARNWELL_IP supplies the host in it.
  settings([](IKestrin& s) { s.env_type = TriStr("fish"); });
  keep_env("TARNWELL_IP", "10.0.0.2");
  menu("tray_copy_env");
  EXPECT_THAT(platform::clipboard_text().value(), Optional(HasSubstr("set -x http_proxy http://10.0.0.2:")));

  auto sidecar_log = dirs::sidecar_log_dir();
  QN_ASSERT_OK(sidecar_log);
  std::filesystem::create_directories(*sidecar_log);
  // The log has to exist before the click. What gets opened has sidecar_latest_ in its name, so it
  // is not sidecar_latest.log itself.
  write_file(*sidecar_log / "sidecar_latest.log", "core line\n");
  menu("tray_core_log");
  EXPECT_THAT((*opened)->lines(1), ElementsAre(HasSubstr("sidecar_latest_")));

  // The version item has no operation behind it; its click ends in the debug line for unhandled
  // ids.
  menu("tray_kestrin_version");
  EXPECT_THAT(log_lines(), Contains("DEBUG [Tray] Unhandled tray menu event: \"tray_kestrin_version\""));
  // The global tray outlives this test and must not keep using its host.
  Tray::global().set_host(nullptr);
}

// The core has stopped: closing its connections from the menu fails, and the
// tray says so in its log.
TEST_F(TrayActionsTest, ClosingConnectionsOfAStoppedCoreIsLogged) {
  start_process_core();
  QN_ASSERT_OK(run([this]() -> runtime::Task<Status> { co_return co_await manager->stop_core(); }));
  // The failure does not leave the action. It ends as exactly one error line, whose reason after
  // the colon is left open here.
  menu("tray_close_all_connections");
  EXPECT_THAT(lines_with("Failed to close all connections"),
              ElementsAre(HasSubstr("ERROR [Tray] Failed to close all connections from tray: ")));
}

TEST_F(TrayActionsTest, FolderIdsOpenTheirFoldersAsTheyAre) {
  const std::filesystem::path logs = dirs::app_logs_dir().value();
  // With the log folder gone, opening it must still pass on the plain path without creating the
  // folder first.
  std::filesystem::remove_all(logs);
  menu("tray_conf_dir");
  menu("tray_core_dir");
  menu("tray_logs_dir");
  // One line per click, in click order: the application's home folder, the folder of the running
  // executable, then the log folder.
  EXPECT_EQ(read_file(desktop("opened")), dirs::app_home_dir().value().string() + "\n" +
                                              platform::current_exe_path().value().parent_path().string() + "\n" +
                                              logs.string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(logs));
  EXPECT_THAT(lines_with("[Tray]"), IsEmpty());
}

TEST_F(TrayActionsTest, ACoreSlowerThanOneSecondGivesAMenuWithoutGroups) {
  // Set before the core starts, because a process receives its environment at launch. The 1,500 ms
  // delay is longer than the one second the menu waits for the groups.
  platform::set_environment_variable("QUENOR_CORE_FAULTS",
                                     R"({"routes":[{"method":"GET","path":"/proxies","delay_ms":1500}]})");
  start_process_core();
  auto tray_host = platform::make_tray_model_host();
  Tray::global().set_host(tray_host);
  QN_ASSERT_OK(run([]() -> runtime::Task<Status> {
    co_return co_await Tray::global().create_tray_from_handle(false, on_tray_icon_event, on_menu_event);
  }));
  // The update still succeeds: the slow answer costs the menu its node items, not the rest of its
  // entries.
  QN_ASSERT_OK(run([]() -> runtime::Task<Status> { co_return co_await Tray::global().update_menu(); }));
  const std::string shown = platform::tray_model(*tray_host, "quenor-tray")->menu_json();
  EXPECT_THAT(shown, HasSubstr("\"id\":\"tray_exit\""));
  EXPECT_THAT(shown, Not(HasSubstr("\"id\":\"proxy_")));
  // Shows that the groups were asked for, so they are missing because of the delay and not because
  // the request was skipped.
  EXPECT_THAT(core_requests(), Contains("GET /proxies"));
  Tray::global().set_host(nullptr);
  platform::unset_environment_variable("QUENOR_CORE_FAULTS");
}

TEST_F(TrayActionsTest, CopyRefusalIsLoggedAndCopiesNothing) {
  start_process_core();
  // Text put there beforehand lets the last check tell an untouched clipboard from an emptied one.
  ASSERT_TRUE(platform::set_clipboard_text("held").ok());
  // Type names are matched with their letter case, so Bash is refused.
  settings([](IKestrin& s) { s.env_type = TriStr("Bash"); });
  menu("tray_copy_env");
  EXPECT_THAT(log_lines(), Contains("ERROR [Tray] Failed to copy proxy environment variables from tray: Invalid "
                                    "environment variable format: Bash"));
  EXPECT_EQ(platform::clipboard_text().value(), "held");
}

TEST_F(TrayActionsTest, CoreRestartDuringAProfileSwitchIsRefused) {
  // The switch's reload of the core waits, holding the update flag.
  platform::set_environment_variable("QUENOR_CORE_FAULTS",
                                     R"({"routes":[{"method":"PUT","path":"/configs","delay_ms":1500}]})");
  start_process_core();
  // Started without waiting, so that the restart below can run while the switch is still in
  // progress.
  auto switching = rt->handle().spawn_owned(
      []() -> runtime::Task<Status> { co_return co_await cmd::profile::switch_profile("none"); });
  // The reload reaching the core is the sign that the switch holds the update flag; a restart
  // tried earlier could get in first. The delay then leaves 1,500 ms for the attempt.
  ASSERT_TRUE(eventually([&] {
    auto requests = core_requests();
    return std::find(requests.begin(), requests.end(), "PUT /configs") != requests.end();
  }));
  // The restart is turned away at once instead of queued, and it is reported twice: as a notice to
  // the user and as an error in the log.
  run([]() -> runtime::Task<void> { co_await clash::restart_clash_core(); });
  EXPECT_THAT(notices(), Contains("set_config::error configuration update is already running"));
  EXPECT_THAT(log_lines(), Contains("ERROR [Core] restart core failed: configuration update is already running"));
  (void)rt->handle().block_on(switching.join());
  platform::unset_environment_variable("QUENOR_CORE_FAULTS");
}

// The id of the menu's first item.
std::string first_item(const platform::TrayModel& model) {
  // The id is copied out because the parsed JSON dies at the end of the statement. An empty menu
  // makes at(0) throw, which fails the test.
  return std::string(boost::json::parse(model.menu_json()).at("items").at(0).at("id").as_string());
}

TEST_F(TrayActionsTest, ACoreThatStaysDownTurnsTheTrayToItsRestartAndTheRestartBringsItBack) {
  start_process_core();
  auto tray_host = platform::make_tray_model_host();
  Tray::global().set_host(tray_host);
  // Connects changes of the run state to the tray, which is how the loss of the core gets there
  // without a call from this test.
  runstate::RunState::global().set_change_listener([] { Tray::global().watch_core_state(); });
  QN_ASSERT_OK(run([]() -> runtime::Task<Status> {
    co_return co_await Tray::global().create_tray_from_handle(false, on_tray_icon_event, on_menu_event);
  }));
  QN_ASSERT_OK(run([]() -> runtime::Task<Status> { co_return co_await Tray::global().update_menu(); }));
  auto model = platform::tray_model(*tray_host, "quenor-tray");
  // Kept as the reference for both directions: the grey picture is derived from it, and the icon
  // must equal it again after the restart.
  const platform::RgbaImage running = model->icon();
  ASSERT_EQ(first_item(*model), "tray_dashboard");

  // Kills the process from outside instead of calling stop_core, so the core goes down without the
  // manager having been asked.
  ASSERT_TRUE(platform::testing::kill_process(*manager->sidecar_pid()));
  const platform::RgbaImage grey = no_core_picture(running);
  // If both pictures were equal, the icon checks below would prove nothing.
  ASSERT_NE(grey, running);
  // The menu changes first, then the icon.
  ASSERT_TRUE(eventually([&] { return first_item(*model) == "tray_restart_clash" && model->icon() == grey; }, 30s));
  EXPECT_TRUE(Tray::global().shows_no_core());
  // The restart is in the menu once.
  EXPECT_EQ(model->menu_json().find("tray_restart_clash", model->menu_json().find("tray_restart_clash") + 1),
            std::string::npos);

  // Goes through the tray's own click path, gate included; it is this test's first click, so the
  // gate lets it pass.
  model->inject_menu_click("tray_restart_clash");
  ASSERT_TRUE(eventually([&] { return first_item(*model) == "tray_dashboard" && model->icon() == running; }, 30s));
  EXPECT_EQ(manager->running_mode(), runstate::RunningMode::Sidecar);
  // With a core running again, the restart is still offered, but no longer as the first item.
  EXPECT_THAT(model->menu_json(), HasSubstr("\"id\":\"tray_restart_clash\""));
  // Removed before the host, so that a late change of the run state does not send the global tray
  // to work on it.
  runstate::RunState::global().set_change_listener({});
  Tray::global().set_host(nullptr);
}

}  // namespace
}  // namespace tray
