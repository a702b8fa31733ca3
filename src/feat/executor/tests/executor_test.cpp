/*
 * Checks the executor against a started core and a recording desktop, and the two collectors on
 * their own. The fixture puts its lifecycle manager into the global handles, and its helpers send
 * patches under the update lock, then read back tray calls, reload requests, process ids, events
 * and files. A core start triggers tray calls of its own at an uncertain moment, so the helpers
 * either wait for them or take them out before comparing. Several tests loop over cases on one
 * running core, which means that settings carry over from one case to the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "asio/testing/free_port.hpp"
#include "config/config.hpp"
#include "core/manager/lifecycle/tests/lifecycle_fixture.hpp"
#include "core/manager/testing/standin_lifecycle.hpp"
#include "core/notify/handle.hpp"
#include "core/notify/testing/event_recorder.hpp"
#include "core/notify/testing/recording_desktop.hpp"
#include "core/runstate/run_state.hpp"
#include "feat/config/patch_settings.hpp"
#include "feat/executor/executor.hpp"
#include "logging/testing/app_log.hpp"
#include "yaml/reader.hpp"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The refresh events sent so far, once the coalescer has sent them.
std::set<std::string> refreshes(handle::testing::EventRecorder& events) {
  // The events are sent with a delay, so reading at once could miss them. The set drops order and
  // repeats; the tests compare only which refreshes were sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  std::set<std::string> names;
  for (const std::string& name : events.wait_for(0, std::chrono::milliseconds(0))) {
    if (name.starts_with("kestrin://refresh-")) names.insert(name);
  }
  return names;
}

using asio_testing::free_port;

const std::vector<std::string> kRestoreRefresh = {"update_tray_tooltip", "rebuild_tray_menu"};

// A core start puts the node choices back and then refreshes the tray's
// tooltip and menu on its own time: the calls of a patch that restarted the
// core are the expected ones with that pair, in its order, somewhere among
// them. Answers the calls without the pair when it is there.
std::vector<std::string> without_restore_refresh(const std::vector<std::string>& calls,
                                                 const std::vector<std::string>& expected) {
  // Tries each tooltip call with each later menu call, as the pair may be spread among the patch's
  // own calls. From menu, tooltip, icon, menu, tooltip, with menu, icon, tooltip expected,
  // positions 1 and 3 are taken out and the rest matches.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] != kRestoreRefresh[0]) continue;
    for (std::size_t j = i + 1; j < calls.size(); ++j) {
      if (calls[j] != kRestoreRefresh[1]) continue;
      std::vector<std::string> rest;
      for (std::size_t k = 0; k < calls.size(); ++k) {
        if (k != i && k != j) rest.push_back(calls[k]);
      }
      if (rest == expected) return rest;
    }
  }
  // With no fitting pair the list goes back whole, so a failed comparison shows the calls that
  // really came.
  return calls;
}

// Wires the lifecycle manager into the process-wide singletons before each test and takes the
// desktop and core client out again afterwards. Tests in one process share those singletons, so
// what stays set would reach the next test.
class ExecutorTest : public manager_testing::LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    run([]() -> runtime::Task<void> {
      co_await manager_testing::turn_template_listeners_off();
      Draft<IClashTemp> clash = co_await Config::clash();
      // Commits and saves the changed template, so the memory layer and config.yaml agree before a
      // test compares them.
      clash.apply();
      QN_EXPECT_OK(co_await IClashTemp::save_config(*clash.committed()));
    });
    set_runtime(manager_testing::kRuntimeConfig);
    make_manager();
    manager::CoreManager::global().set_lifecycle(manager);
    manager::CoreManager::global().set_mihomo(manager->mihomo());
    handle::Handle::global().set_mihomo(manager->mihomo());
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::not_installed());
    desktop = desktop::testing::RecordingDesktop::install();
  }
  void TearDown() override {
    // Detached before the base fixture tears the manager down, so no late tray call reaches this
    // test's desktop.
    handle::Handle::global().set_desktop(nullptr);
    runstate::RunState::global().revoke_sidecar();
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::unknown());
    handle::Handle::global().set_mihomo(nullptr);
    LifecycleTest::TearDown();
  }

  // Takes the road of a real settings change, with the update lock held until the patch has
  // finished.
  Status patch_settings(IKestrin patch) {
    return run([patch]() -> runtime::Task<Status> {
      runtime::MutexGuard lock = co_await Config::update_lock();
      co_return co_await config::patch_settings(lock, patch, false);
    });
  }
  Status patch_clash(std::string yaml_text) {
    return run([yaml_text]() -> runtime::Task<Status> {
      yaml::Mapping patch = yaml::parse(yaml_text)->as_mapping();
      runtime::MutexGuard lock = co_await Config::update_lock();
      // The request holds a pointer to the mapping, which therefore lives in this coroutine until
      // the patch is done.
      executor::PatchRequest request{executor::PatchTarget::CoreConfig, true, &patch, lock,
                                     effects::collect_from_clash_patch(patch)};
      co_return co_await executor::apply_config_patch(request);
    });
  }
  // Counts reloads since the fixture began, not per patch; tests take the difference from an
  // earlier count.
  std::size_t reloads() const {
    std::vector<std::string> requests = core_requests();
    return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), "PUT /configs"));
  }
  // The core started, with the refresh of its restore done.
  Status start_settled() {
    Status started = start();
    if (!started.ok()) return started;
    // Waits for exactly the pair and then clears it. Otherwise the start's own refresh would show
    // up among the calls of the first patch.
    EXPECT_TRUE(eventually([this] { return desktop->calls() == kRestoreRefresh; })) << desktop->calls().size();
    desktop->clear_calls();
    return started;
  }
  // The tray calls of a patch, once all have come.
  std::vector<std::string> patch_calls(const std::vector<std::string>& expected, bool restarted) {
    // Three expected calls and a restart make five to wait for, as the restarted core adds its
    // pair. Comparing earlier could miss calls still on their way.
    const std::size_t count = expected.size() + (restarted ? kRestoreRefresh.size() : 0);
    EXPECT_TRUE(eventually([this, count] { return desktop->calls().size() >= count; }));
    if (!restarted) return desktop->calls();
    return without_restore_refresh(desktop->calls(), expected);
  }
  // A file that can't be opened gives nullopt, which keeps a missing file apart from an empty one.
  std::optional<std::string> file(std::string_view name) const {
    std::ifstream in(home / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Gives 0 when no core runs. Tests compare the id before and after a patch to tell a restart
  // from a reload.
  int core_pid() const {
    std::vector<int> pids = core_pids();
    return pids.empty() ? 0 : pids.front();
  }

  std::shared_ptr<desktop::testing::RecordingDesktop> desktop;
};

// Follows the effect codes 6, 7 and 8, so the comparison checks the order as well as the calls.
const std::vector<std::string> kTrayRefresh = {"rebuild_tray_menu", "update_tray_icon", "update_tray_tooltip"};

// The first case plans no effect and still has to write the file and send the settings refresh.
// The other two add a reload, then a restart followed by a reload.
TEST_F(ExecutorTest, SettingsPatchesRunTheirEffectsInCodeOrder) {
  QN_ASSERT_OK(start_settled());
  struct Case {
    const char* name;
    std::function<void(IKestrin&)> patch;
    bool restarts;
    std::size_t reloads;
    std::vector<std::string> calls;
    std::set<std::string> events;
  };
  const std::uint16_t port = free_port();
  const std::vector<Case> cases = {
      {"theme_mode",
       [](IKestrin& p) { p.theme_mode = TriStr("dark"); },
       false,
       0,
       {},
       {"kestrin://refresh-kestrin-config"}},
      {"enable_tun_mode",
       [](IKestrin& p) { p.enable_tun_mode = false; },
       false,
       1,
       kTrayRefresh,
       {"kestrin://refresh-clash-config", "kestrin://refresh-kestrin-config"}},
      {"mixed port and TUN",
       [port](IKestrin& p) {
         // The port calls for a restart and TUN for a reload. Both must happen, so the process id
         // changes and one PUT request is still counted.
         p.kestrin_mixed_port = port;
         p.enable_tun_mode = false;
       },
       true,
       1,
       kTrayRefresh,
       {"kestrin://refresh-clash-config", "kestrin://refresh-kestrin-config"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop->clear_calls();
    const int pid = core_pid();
    const std::size_t before = reloads();
    // Removed so that its presence after the patch proves that this patch wrote it.
    std::filesystem::remove(home / "kestrin.yaml");
    // Lets late events of the previous case pass before the recorder starts, or they would count
    // for this one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    handle::testing::EventRecorder events;
    IKestrin patch;
    c.patch(patch);
    QN_ASSERT_OK(patch_settings(patch));
    EXPECT_EQ(patch_calls(c.calls, c.restarts), c.calls);
    EXPECT_EQ(core_pid() != pid, c.restarts);
    EXPECT_EQ(reloads() - before, c.reloads);
    EXPECT_EQ(refreshes(events), c.events);
    EXPECT_TRUE(file("kestrin.yaml").has_value());
  }
  // The theme came with the first case and the file was deleted after it, so finding it here shows
  // that each save writes the whole settings, not just the patch.
  EXPECT_THAT(*file("kestrin.yaml"), HasSubstr("theme_mode: dark"));
}

TEST_F(ExecutorTest, CoreConfigurationPatchesRunTheirEffects) {
  QN_ASSERT_OK(start_settled());
  struct Case {
    const char* patch;
    bool restarts;
    std::size_t reloads;
    std::vector<std::string> calls;
  };
  // The mode alone reloads and refreshes menu and icon, and an empty patch still reloads. With a
  // secret beside the mode the restart stands alone, with neither a reload nor tray calls from the
  // patch.
  const std::vector<Case> cases = {
      {"mode: global", false, 1, {"rebuild_tray_menu", "update_tray_icon"}},
      {"{}", false, 1, {}},
      {"secret: s3cret\nmode: rule", true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    desktop->clear_calls();
    const int pid = core_pid();
    const std::size_t before = reloads();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    handle::testing::EventRecorder events;
    QN_ASSERT_OK(patch_clash(c.patch));
    EXPECT_EQ(patch_calls(c.calls, c.restarts), c.calls);
    EXPECT_EQ(core_pid() != pid, c.restarts);
    EXPECT_EQ(reloads() - before, c.reloads);
    // A restart sends the lifecycle's own refreshes besides.
    std::set<std::string> sent = refreshes(events);
    EXPECT_TRUE(sent.contains("kestrin://refresh-clash-config"));
    // Without a restart nothing else sends refreshes, so the set must hold this one event only.
    if (!c.restarts) {
      EXPECT_EQ(sent.size(), 1u);
    }
  }
  EXPECT_THAT(*file("config.yaml"), HasSubstr("mode: rule"));
  EXPECT_THAT(*file("config.yaml"), HasSubstr("secret: s3cret"));
}

TEST_F(ExecutorTest, TrayFailureOfACoreConfigurationPatchIsOnlyLogged) {
  QN_ASSERT_OK(start());
  // Set after the start, so the failure strikes the patch's own tray effects. The mode change
  // plans both menu and icon; finding both errors in the log proves that the loop went on after
  // the first.
  desktop->fail_tray = true;
  logging::testing::AppLog log;
  QN_ASSERT_OK(patch_clash("mode: global"));
  EXPECT_THAT(*file("config.yaml"), HasSubstr("mode: global"));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("ERROR [Tray] tray menu cannot be built")));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("ERROR [Tray] tray icon cannot be drawn")));

  // The same failure fails a settings patch and undoes it.
  const std::optional<std::string> settings_before = file("kestrin.yaml");
  IKestrin patch;
  patch.enable_tun_mode = false;
  Status failed = patch_settings(patch);
  ASSERT_FALSE(failed.ok());
  // The menu (7th by position, code 6) runs before the icon (7), so its error is the one that
  // stops the patch.
  EXPECT_EQ(failed.error().message(), "tray menu cannot be built");
  EXPECT_EQ(file("kestrin.yaml"), settings_before);
}

// The restart has code 0 and the click action code 9, so the failure arrives when the new runtime
// is already committed. The undo must then treat tarnwell.yaml unlike the other files.
TEST_F(ExecutorTest, FailureAfterARestartRestoresTheFilesButKeepsTheNewRuntime) {
  QN_ASSERT_OK(start_settled());
  const std::optional<std::string> clash_before = file("config.yaml");
  // Absence is a state to restore as well: after the failure the file must still be missing.
  std::filesystem::remove(home / "kestrin.yaml");
  const std::optional<std::string> runtime_before = file("tarnwell.yaml");
  handle::testing::EventRecorder events;
  IKestrin patch;
  patch.kestrin_mixed_port = free_port();
  patch.tray_event = TriStr("tray_menu");
  // The click switch finds no tray; the restart before it has committed.
  Status failed = patch_settings(patch);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().chain(), "Failed to get main tray");
  EXPECT_EQ(file("config.yaml"), clash_before);
  EXPECT_EQ(file("kestrin.yaml"), std::nullopt);
  // The runtime file must differ from before, because the core now runs on the new configuration
  // and undo leaves the file alone.
  EXPECT_NE(file("tarnwell.yaml"), runtime_before);
  EXPECT_TRUE(refreshes(events).contains("kestrin://refresh-clash-config"));
  // The desktop records the call although it answers with an error, so the attempt is visible
  // beside the restart's pair.
  const std::vector<std::string> click = {"set_tray_menu_on_left_click true"};
  EXPECT_EQ(patch_calls(click, true), click);
}

TEST_F(ExecutorTest, TwoFailedRestoresAreJoinedUnderTheFirstFailure) {
  QN_ASSERT_OK(start());
  ASSERT_TRUE(file("config.yaml").has_value());
  // The file has to exist when the patch captures its snapshot, so that the undo has contents to
  // write back.
  run([]() -> runtime::Task<void> {
    Draft<IKestrin> settings = co_await Config::kestrin();
    QN_EXPECT_OK(co_await IKestrin::save_file(*settings.committed()));
  });
  // Both files become folders that no write can replace.
  desktop->on_click_switch = [this] {
    for (const char* name : {"config.yaml", "kestrin.yaml"}) {
      std::filesystem::remove(home / name);
      std::filesystem::create_directories(home / name / "held");
    }
  };
  IKestrin patch;
  patch.tray_event = TriStr("tray_menu");
  Status failed = patch_settings(patch);
  ASSERT_FALSE(failed.ok());
  const std::string chain = failed.error().chain();
  const std::string prefix = "the rollback that followed also failed: " + (home / "config.yaml").string() + ": ";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // chain reads from the outside in: the rollback failure with both paths first, the original
  // error last.
  EXPECT_EQ(chain.rfind(prefix, 0), 0u) << chain;
  EXPECT_THAT(chain, HasSubstr("; " + (home / "kestrin.yaml").string() + ": "));
  EXPECT_THAT(chain, ::testing::EndsWith(": Failed to get main tray"));
}

TEST_F(ExecutorTest, BackupScheduleTakesTheIntervalWithinItsBounds) {
  struct Case {
    std::optional<std::uint64_t> hours;
    const char* handed;
  };
  // An interval of 0 is raised to 1, 500 is cut to 168, and an absent one becomes 24. The recorded
  // text is the interval, the schedule switch and the backup-on-change switch.
  for (const Case& c : {Case{0, "1 true true"}, Case{500, "168 true true"}, Case{std::nullopt, "24 true true"}}) {
    desktop->backups.clear();
    run([]() -> runtime::Task<void> {
      Draft<IKestrin> settings = co_await Config::kestrin();
      // Clears what the previous case stored. Without this the absent interval would leave 500 in
      // the record and hand over 168 instead of 24.
      settings.edit_draft([](IKestrin& record) { record.auto_backup_interval_hours.reset(); });
      settings.apply();
    });
    IKestrin patch;
    patch.enable_auto_backup_schedule = true;
    patch.auto_backup_interval_hours = c.hours;
    QN_ASSERT_OK(patch_settings(patch));
    EXPECT_THAT(desktop->backups, ElementsAre(c.handed));
  }
}

// The untouched case matters as much as the other two: a patch that doesn't mention the key must
// not be taken for one that turns it off.
TEST_F(ExecutorTest, TurningTheUpdateCheckOffRemovesTheUpdateCache) {
  struct Case {
    const char* name;
    std::function<void(IKestrin&)> patch;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"check on", [](IKestrin& p) { p.auto_check_update = true; }, false},
      {"check untouched", [](IKestrin& p) { p.theme_mode = TriStr("dark"); }, false},
      {"check off", [](IKestrin& p) { p.auto_check_update = false; }, true},
  };
  const std::filesystem::path cache = home / "update_cache";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so a folder that is gone afterwards was removed by this patch.
    std::filesystem::create_directories(cache);
    write_file(cache / "pending_update.json", R"({"version":"2.7.0"})");
    IKestrin patch;
    c.patch(patch);
    // Marks where this case's log begins, so that only lines written during the patch are
    // searched.
    const std::size_t before = log_lines().size();
    QN_ASSERT_OK(patch_settings(patch));
    EXPECT_EQ(std::filesystem::exists(cache), !c.removed);
    const std::vector<std::string> lines = log_lines();
    const bool logged =
        std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                    [](const auto& l) { return l.find("INFO [System] Update cache deleted") != std::string::npos; });
    EXPECT_EQ(logged, c.removed);
  }
}

TEST(SettingsPatchCollectorTest, PresentFieldsGiveTheirEffectsWhateverTheirValue) {
  using E = effects::ConfigEffect;
  struct Case {
    const char* name;
    std::function<void(IKestrin&)> patch;
    std::set<E> effects;
    bool backup;
  };
  // The host asks for UpdateSystemProxy too, so the first case also shows that overlapping rules
  // leave a single entry.
  const std::set<E> proxy_and_tray{E::UpdateSystemProxy, E::RefreshTrayMenu, E::RefreshTrayIcon, E::RefreshTrayTooltip};
  std::set<E> with_language = proxy_and_tray;
  with_language.insert(E::UpdateLanguage);
  const std::vector<Case> cases = {
      {"system proxy and host",
       [](IKestrin& p) {
         p.enable_system_proxy = true;
         p.proxy_host = TriStr("127.0.0.1");
       },
       proxy_and_tray, false},
      {"and the language",
       [](IKestrin& p) {
         p.enable_system_proxy = true;
         p.proxy_host = TriStr("127.0.0.1");
         p.language = TriStr("en");
       },
       with_language, false},
      {"backup schedule", [](IKestrin& p) { p.enable_auto_backup_schedule = false; }, {}, true},
      {"theme", [](IKestrin& p) { p.theme_mode = TriStr("dark"); }, {}, false},
      {"TUN off as it already is",
       [](IKestrin& p) { p.enable_tun_mode = false; },
       {E::ApplyCoreConfig, E::RefreshTrayMenu, E::RefreshTrayIcon, E::RefreshTrayTooltip},
       false},
      {"log limits", [](IKestrin& p) { p.app_log_max_count = 8; }, {E::UpdateLogFileLimits}, false},
      {"hotkeys",
       [](IKestrin& p) { p.hotkeys = std::vector<TriStr>{}; },
       {E::UpdateHotkeys, E::RefreshTrayMenu},
       false},
      {"ports", [](IKestrin& p) { p.kestrin_socks_enabled = false; }, {E::RestartCore}, false},
      {"lightweight", [](IKestrin& p) { p.enable_auto_light_weight_mode = true; }, {E::UpdateLightweightMode}, false},
  };
  // The collector is called directly, with no core or desktop. False, an empty hotkey list and a
  // value equal to the current one must all count as present.
  for (const Case& c : cases) {
    IKestrin patch;
    c.patch(patch);
    effects::EffectPlan plan = effects::collect_from_settings_patch(patch);
    EXPECT_EQ(plan.effects, c.effects) << c.name;
    EXPECT_EQ(plan.backup_schedule_changed, c.backup) << c.name;
  }
}

TEST(ClashPatchCollectorTest, KeysGiveTheirEffects) {
  using E = effects::ConfigEffect;
  struct Case {
    const char* patch;
    std::set<E> effects;
  };
  // A key that needs a restart leaves RestartCore alone in the plan, even beside the mode. The
  // tray refreshes come only when the mode stands by itself; allow-lan next to it reduces the plan
  // to a reload.
  const std::vector<Case> cases = {
      {"mode: rule", {E::ApplyCoreConfig, E::RefreshTrayMenu, E::RefreshTrayIcon}},
      {"mode: rule\nsecret: x", {E::RestartCore}},
      {"mode: rule\nallow-lan: true", {E::ApplyCoreConfig}},
      {"log-level: info", {E::ApplyCoreConfig}},
      {"external-controller: 127.0.0.1:9090", {E::RestartCore}},
      {"{}", {E::ApplyCoreConfig}},
  };
  for (const Case& c : cases) {
    effects::EffectPlan plan = effects::collect_from_clash_patch(yaml::parse(c.patch)->as_mapping());
    EXPECT_EQ(plan.effects, c.effects) << c.patch;
    EXPECT_FALSE(plan.backup_schedule_changed);
  }
  // Created after the loop, which has a log-level case of its own, so the warning found below
  // comes from the single call that follows.
  logging::testing::AppLog log;
  (void)effects::collect_from_clash_patch(yaml::parse("log-level: info")->as_mapping());
  EXPECT_THAT(log.lines(),
              Contains(HasSubstr("WARN [Config] Unregistered Clash configuration key String(\"log-level\"); "
                                 "reloading configuration")));
}

}  // namespace
