/*
 * Drives the system proxy and TUN switches against a test core and checks what they leave behind.
 * The fixture points the process-wide core manager, handle and run state at its own manager, in a
 * state where TUN cannot work. Tests change settings in memory, call a toggle or the
 * reconciliation, and then look at the committed settings, the registry, the core's request log,
 * the log lines and the notices. Most of them need start() first, because without a running core
 * the proxy refuses to switch on and reconciliation does nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "config/config.hpp"
#include "core/manager/lifecycle/tests/lifecycle_fixture.hpp"
#include "core/manager/testing/standin_lifecycle.hpp"
#include "core/manager/core_manager.hpp"
#include "core/manager/update_guard.hpp"
#include "core/notify/handle.hpp"
#include "core/notify/pending_failures.hpp"
#include "core/runstate/run_state.hpp"
#include "feat/proxy/toggle.hpp"
#include "feat/tun/tun.hpp"
#include "platform/registry.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/time.hpp"
#include "sysproxy/internet_settings.hpp"
#include "sysproxy/testing/wininet_standin.hpp"
#include "yaml/reader.hpp"

namespace {

using namespace std::chrono_literals;
using platform::registry::Access;
using platform::registry::Key;
using platform::registry::Root;
using runstate::ServiceHealthKind;
using ::testing::Contains;
using ::testing::HasSubstr;

// The notices the back end sends, by status.
class NoticeLog {
 public:
  // Takes over the one process-wide event sink, so a second log would replace the first. Only
  // notices are kept, and other events pass by.
  NoticeLog() {
    handle::Handle::global().set_event_sink([this](const handle::KestrinEventPayloads& event) {
      if (const auto* notice = std::get_if<handle::NoticeMessage>(&event)) {
        // Notices can arrive from back-end tasks while the test reads the list, hence the lock
        // here and the copy returned by statuses.
        std::lock_guard guard(lock_);
        statuses_.emplace_back(notice->status);
      }
    });
  }
  // The sink captures this object, so it has to be replaced before the members go.
  ~NoticeLog() { handle::Handle::global().set_event_sink({}); }
  std::vector<std::string> statuses() {
    std::lock_guard guard(lock_);
    return statuses_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> statuses_;
};

class TogglesTest : public manager_testing::LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    run([]() -> runtime::Task<void> {
      co_await manager_testing::turn_template_listeners_off();
      // TUN mode turns the core's DNS on, which needs a name server.
      Draft<IClashTemp> clash = co_await Config::clash();
      clash.edit_draft([](IClashTemp& record) {
        record.mapping.insert(yaml::YamlValue("dns"), yaml::parse("enable: true\nnameserver: [223.5.5.5]\n").value());
      });
    });
    settings([](IKestrin& s) { s.proxy_host = TriStr("127.0.0.1"); });
    set_runtime(manager_testing::kRuntimeConfig);
    make_manager();
    manager::CoreManager::global().set_lifecycle(manager);
    manager::CoreManager::global().set_mihomo(manager->mihomo());
    // The handle shares the manager's client, so requests made through either end up in the same
    // core's log.
    handle::Handle::global().set_mihomo(manager->mihomo());
    // With no service installed and no elevation, nothing in the run state speaks for keeping TUN
    // on. Tests that want another outcome change these two values.
    runstate::RunState::global().set_service_health(ServiceHealthKind::not_installed());
    runstate::set_is_admin(false);
  }
  // Undoes process-wide state that would otherwise carry over into the next test. The admin flag
  // is not among it.
  void TearDown() override {
    runstate::RunState::global().revoke_sidecar();
    runstate::RunState::global().set_service_health(ServiceHealthKind::unknown());
    handle::Handle::global().set_mihomo(nullptr);
    LifecycleTest::TearDown();
  }

  // Commits in memory only; no save is made here, so kestrin.yaml does not follow.
  void settings(std::function<void(IKestrin&)> change) {
    run([change]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft([&](IKestrin& record) { change(record); });
      layer.apply();
    });
  }
  IKestrin committed() {
    return run([]() -> runtime::Task<IKestrin> { co_return *(co_await Config::kestrin()).committed(); });
  }
  // Gives the state after the toggle, or nothing when the switch failed.
  std::optional<bool> toggle_proxy() {
    return run([]() -> runtime::Task<std::optional<bool>> { co_return co_await proxy::toggle_system_proxy(); });
  }
  bool toggle_tun() {
    return run([]() -> runtime::Task<bool> { co_return co_await tun::toggle_tun_mode(); });
  }
  // A missing key and a missing value both give nullopt, which is distinct from a stored 0.
  static std::optional<std::uint32_t> proxy_enable() {
    auto key = Key::open(Root::CurrentUser, sysproxy::windows::kSettingsKey, Access::Query);
    if (!key.ok()) return std::nullopt;
    auto value = key->get_value("ProxyEnable");
    if (!value.ok()) return std::nullopt;
    return static_cast<std::uint32_t>(value->number);
  }
  std::string kestrin_file() const {
    std::ifstream in(home / "kestrin.yaml");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(TogglesTest, SystemProxyOnAndOffClosingConnectionsFirst) {
  QN_ASSERT_OK(start());
  EXPECT_EQ(toggle_proxy(), std::optional<bool>(true));
  EXPECT_EQ(proxy_enable(), std::optional<std::uint32_t>(1));
  EXPECT_EQ(committed().enable_system_proxy, std::optional<bool>(true));
  EXPECT_THAT(kestrin_file(), HasSubstr("enable_system_proxy: true"));
  EXPECT_THAT(core_requests(), ::testing::Not(Contains("DELETE /connections")));

  settings([](IKestrin& s) { s.auto_close_connection = true; });
  // The request log keeps growing, so its old size is the index of the first new request. With 7
  // requests so far, requests[7] is the first one the second toggle made, and it has to be the
  // closing of connections.
  std::size_t before = core_requests().size();
  sysproxy::testing::clear_calls();
  EXPECT_EQ(toggle_proxy(), std::optional<bool>(false));
  EXPECT_EQ(proxy_enable(), std::optional<std::uint32_t>(0));
  std::vector<std::string> requests = core_requests();
  ASSERT_GT(requests.size(), before);
  EXPECT_EQ(requests[before], "DELETE /connections");
  EXPECT_EQ(committed().enable_system_proxy, std::optional<bool>(false));
}

TEST_F(TogglesTest, ProxyStillSwitchesOffWhenClosingConnectionsFails) {
  QN_ASSERT_OK(start());
  settings([](IKestrin& s) {
    s.enable_system_proxy = true;
    s.auto_close_connection = true;
  });
  // Only the handle loses its client. Closing the connections then fails, and the proxy must go
  // off all the same.
  handle::Handle::global().set_mihomo(nullptr);
  EXPECT_EQ(toggle_proxy(), std::optional<bool>(false));
  EXPECT_EQ(proxy_enable(), std::optional<std::uint32_t>(0));
  EXPECT_THAT(log_lines(), Contains(HasSubstr("toggle system proxy: failed to close all connections: ")));
}

TEST_F(TogglesTest, SwitchingOnWithoutACoreFailsAndKeepsTheSettings) {
  EXPECT_EQ(toggle_proxy(), std::nullopt);
  // Compared with 1 and not with 0, because the value may not exist at all.
  EXPECT_NE(proxy_enable(), std::optional<std::uint32_t>(1));
  EXPECT_EQ(committed().enable_system_proxy.value_or(false), false);
  EXPECT_THAT(log_lines(),
              Contains(HasSubstr("toggle system proxy failed: the core is not ready, so the system proxy was not "
                                 "enabled: cannot apply system proxy before core readiness")));
}

TEST_F(TogglesTest, TunWithoutServiceAndElevationIsTurnedOffAgain) {
  QN_ASSERT_OK(start());
  // Created after the start, so notices from the start itself are not collected.
  NoticeLog notices;
  // The patch first turns TUN on, then the reconciliation inside the same call turns it off, so
  // the toggle reports false.
  EXPECT_FALSE(toggle_tun());
  EXPECT_EQ(committed().enable_tun_mode, std::optional<bool>(false));
  EXPECT_THAT(notices.statuses(), Contains("tun_mode::auto_disabled"));
  EXPECT_THAT(log_lines(), Contains(HasSubstr("TUN mode cannot work in the current run state; turning it off")));
}

// A start that changed the run state still runs its update when TUN mode
// has to go: TUN is turned off once that update is over, not left on.
TEST_F(TogglesTest, ATurnOffRefusedByARunningUpdateIsMadeWhenTheUpdateEnds) {
  QN_ASSERT_OK(start());
  NoticeLog notices;
  settings([](IKestrin& s) { s.enable_tun_mode = true; });
  run([this]() -> runtime::Task<void> {
    // While this guard is held, the turn-off patch is refused as an update already running. The
    // optional lets the test release it at a chosen moment.
    std::optional<manager::UpdateGuard> update(std::move(manager::CoreManager::global().begin_update()).value());
    // Runs as its own task, since awaiting it here would wait for an update that only this
    // coroutine can end.
    auto reconciling = runtime::spawn_owned([]() -> runtime::Task<void> { co_await tun::reconcile_tun_mode(); });
    auto tried = [this] {
      std::vector<std::string> lines = log_lines();
      return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("TUN mode cannot work in the current run state; turning it off") != std::string::npos;
      });
    };
    // Polls every 10 ms, for up to 30 s, until the log shows that the turn-off was reached.
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         !tried() && std::chrono::steady_clock::now() < deadline;) {
      co_await runtime::sleep(10ms);
    }
    // The log line is written just before the patch is tried, so this pause leaves time for the
    // refusal to happen before the guard goes.
    co_await runtime::sleep(50ms);
    update.reset();
    co_await reconciling.join();
  });
  EXPECT_EQ(committed().enable_tun_mode, std::optional<bool>(false));
  EXPECT_THAT(notices.statuses(), Contains("tun_mode::auto_disabled"));
  // A refusal by a running update counts as a delay, so no failure notice may be sent for it.
  EXPECT_THAT(notices.statuses(), ::testing::Not(Contains("tun_mode::auto_disable_failed")));
}

TEST_F(TogglesTest, ReconciliationOutcomeByServiceHealth) {
  QN_ASSERT_OK(start());
  struct Row {
    ServiceHealthKind service;
    bool sidecar_allowed;
    bool kept;
  };
  // Unknown and ready health keep TUN whatever the sidecar. A mismatched or unavailable service
  // keeps it only while the sidecar is not allowed. A service that is not installed is not one of
  // those two cases, so TUN goes off even without a sidecar.
  const std::vector<Row> rows = {
      {ServiceHealthKind::unknown(), true, true},
      {ServiceHealthKind::ready(), true, true},
      {ServiceHealthKind::not_installed(), false, false},
      {ServiceHealthKind::version_mismatch(), false, true},
      {ServiceHealthKind::version_mismatch(), true, false},
      {ServiceHealthKind::unavailable("down"), false, true},
      {ServiceHealthKind::unavailable("down"), true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.service.debug() + (row.sidecar_allowed ? " sidecar allowed" : ""));
    runstate::RunState& state = runstate::RunState::global();
    // The run state outlives a row, so the sidecar permission of the row before is withdrawn
    // first.
    state.revoke_sidecar();
    state.set_service_health(row.service);
    if (row.sidecar_allowed) state.allow_sidecar();
    // Switched on again each time, because an earlier row may have turned it off.
    settings([](IKestrin& s) { s.enable_tun_mode = true; });
    run([]() -> runtime::Task<void> { co_await tun::reconcile_tun_mode(); });
    EXPECT_EQ(committed().enable_tun_mode, std::optional<bool>(row.kept));
  }
}

// Covers two separate exits: first no core is running, then the core runs but the process counts
// as elevated.
TEST_F(TogglesTest, NothingIsTurnedOffWhileNoCoreRunsOrWhenElevated) {
  settings([](IKestrin& s) { s.enable_tun_mode = true; });
  run([]() -> runtime::Task<void> { co_await tun::reconcile_tun_mode(); });
  EXPECT_EQ(committed().enable_tun_mode, std::optional<bool>(true));

  QN_ASSERT_OK(start());
  runstate::set_is_admin(true);
  run([]() -> runtime::Task<void> { co_await tun::reconcile_tun_mode(); });
  EXPECT_EQ(committed().enable_tun_mode, std::optional<bool>(true));
  // The flag is process-wide and TearDown leaves it alone.
  runstate::set_is_admin(false);
}

}  // namespace
