/*
 * Drives the core lifecycle manager through its start, restart, stop and launch paths against a
 * scripted service, and checks the decision taken, the running mode left behind and the error
 * texts. A test first puts a service health into the process-wide RunState and shapes the scripted
 * answers, then runs one coroutine of the manager and reads back the manager, the service and
 * RunState. The CoreStateTest cases use a bare manager to check the readiness counter and the
 * failure record. The last tests leave the manager aside and cover saving node choices in
 * profiles.yaml and waiting for their restore.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "config/port_fallback.hpp"
#include "core/manager/lifecycle/tests/lifecycle_fixture.hpp"
#include "config/profiles/selection_restore.hpp"
#include "core/runstate/run_state.hpp"
#include "error/testing/result_assertions.hpp"

namespace manager {
namespace {

using runstate::PendingAction;
using runstate::ServiceHealthKind;

// A service link whose answers the test chooses; its waits end at once.
class ScriptedService final : public ServiceCoreLink {
 public:
  runtime::Task<void> refresh_health() override { co_return; }
  // Counts the call and then fails, so a decision that waits for the service never sees it come up
  // and the tests can tell waiting from not waiting.
  runtime::Task<Status> wait_service_ready(std::uint32_t, std::uint32_t) override {
    ++waits;
    co_return Error("the Windows service is not running");
  }
  runtime::Task<Status> check_sidecar_handoff() override { co_return handoff; }
  runtime::Task<Status> start_core(std::filesystem::path) override {
    ++starts;
    // The counter was raised just above, so 1 means the very first call. With first_start set and
    // start a success, call 1 fails and call 2 succeeds; with first_start empty, call 1 already
    // answers with start.
    if (starts == 1 && first_start) co_return *first_start;
    co_return start;
  }
  runtime::Task<Status> stop_core() override { co_return Status{}; }
  std::uint64_t owner_generation() const override { return 0; }
  void set_fallback_notice(std::string text) override { notice = std::move(text); }
  bool owner_session_active() const override { return false; }
  runtime::Task<StageAttempt> stage_with_confirmation(std::filesystem::path) override { co_return StageAttempt{}; }
  void schedule_recheck(std::chrono::seconds) override {}
  runtime::Task<Status> run_service_operation(runstate::PendingAction) override {
    co_return Error("service operation already running");
  }

  // Success by default, which lets the sidecar take over from the service. A test that wants the
  // takeover withheld puts an error here.
  Status handoff;
  // What the first start answers, when it differs from the later ones.
  std::optional<Status> first_start;
  // A plain connection error with no ServiceStartError attached. The manager takes it as an
  // unreachable service, to be retried and then replaced by the sidecar, unlike a refusal that
  // carries a code.
  Status start = Error("Failed to connect to IPC server: no pipe");
  int waits = 0;
  int starts = 0;
  std::string notice;
};

class StartDecisionTest : public manager_testing::LifecycleTest {
 protected:
  // The base set-up runs first, then the manager is made with the service. The test keeps a
  // pointer to the same service object, so answers changed later still reach the manager.
  void SetUp() override {
    LifecycleTest::SetUp();
    service = std::make_shared<ScriptedService>();
    make_manager({}, service);
  }
  // Changes the switch in the draft of the settings layer and commits nothing. The two
  // not-installed rows of the decision table differ only in this switch, one giving Sidecar and
  // the other Wait.
  void set_tun(bool on) {
    run([on]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft([&](IKestrin& record) { record.enable_tun_mode = on; });
    });
  }
  StartupDecision decide() {
    return run([this]() -> runtime::Task<StartupDecision> { co_return co_await manager->startup_decision(); });
  }
  std::shared_ptr<ScriptedService> service;
};

// One row of the decision table: the state to set up, the decision it must give, and how many
// times the service may be waited for on the way.
struct DecisionCase {
  const char* name;
  ServiceHealthKind health;
  std::optional<PendingAction> pending;
  bool sidecar_allowed;
  bool tun;
  StartupDecision decision;
  int waits;
};

TEST_F(StartDecisionTest, EachServiceHealthGivesItsDecision) {
  auto& state = runstate::RunState::global();
  // The table puts this phrase behind a prefix, so it need not open the reason. Even with tun on,
  // that row expects Wait without a single call of wait_service_ready.
  const char* stopped = "the Windows service is stopped and no longer starts with Windows";
  std::vector<DecisionCase> cases{
      {"ready", ServiceHealthKind::ready(), std::nullopt, false, true, StartupDecision::Service, 0},
      {"not installed, tun off", ServiceHealthKind::not_installed(), std::nullopt, false, false,
       StartupDecision::Sidecar, 0},
      {"not installed, tun on", ServiceHealthKind::not_installed(), std::nullopt, false, true, StartupDecision::Wait,
       1},
      {"sidecar allowed", ServiceHealthKind::unavailable("x"), std::nullopt, true, false, StartupDecision::Sidecar, 0},
      {"unknown", ServiceHealthKind::unknown(), std::nullopt, false, false, StartupDecision::Wait, 0},
      {"version mismatch", ServiceHealthKind::version_mismatch(), std::nullopt, false, false, StartupDecision::Wait, 0},
      {"unavailable, stopped for good", ServiceHealthKind::unavailable(std::string("prefix: ") + stopped), std::nullopt,
       false, true, StartupDecision::Wait, 0},
      {"reinstall pending", ServiceHealthKind::ready(), PendingAction::Reinstall, false, false, StartupDecision::Wait,
       0},
  };
  for (const auto& c : cases) {
    // The rows share one global RunState and nothing resets it between them, so their order
    // matters. The one row that sets a pending action stands last, where it cannot carry over into
    // another.
    state.set_service_health(c.health);
    if (c.pending) state.set_pending_action(c.pending);
    if (c.sidecar_allowed) state.allow_sidecar();
    set_tun(c.tun);
    // The counter lives as long as the service, so it is cleared for each row; otherwise the one
    // wait of the row with tun on and no service would show up in the rows after it.
    service->waits = 0;
    EXPECT_EQ(decide(), c.decision) << c.name;
    EXPECT_EQ(service->waits, c.waits) << c.name;
  }
}

// With tun on and no service installed, a start is held back rather than failed: it returns
// success, leaves Install as the pending action and runs no core. A restart in the same state must
// report an error, because it promises a ready core at its end.
TEST_F(StartDecisionTest, TunWithoutServiceRequestsAnInstallAndStartsNothing) {
  auto& state = runstate::RunState::global();
  state.set_service_health(ServiceHealthKind::not_installed());
  set_tun(true);
  auto started = run([this]() -> runtime::Task<Status> { co_return co_await manager->start_core(); });
  QN_ASSERT_OK(started);
  EXPECT_EQ(state.view().pending_action, PendingAction::Install);
  EXPECT_EQ(manager->running_mode(), RunningMode::NotRunning);
  auto restarted = run([this]() -> runtime::Task<Status> { co_return co_await manager->restart_core(); });
  ASSERT_FALSE(restarted.ok());
  EXPECT_EQ(restarted.error().message(), "core did not become ready after restart");
}

// A start error that carries a ServiceStartError is an answer from a service that was reached.
// With code 1004 the manager gives up after one start and does not turn to the sidecar.
TEST_F(StartDecisionTest, ServiceRefusalOtherThan1003IsNotFallenBackFrom) {
  runstate::RunState::global().set_service_health(ServiceHealthKind::ready());
  set_runtime(manager_testing::kRuntimeConfig);
  service->start = Error("failed to start Service core at x (code 1004): no").with(ServiceStartError{1004, "x", "no"});
  auto started = run([this]() -> runtime::Task<Status> { co_return co_await manager->start_core(); });
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(service->starts, 1);
  EXPECT_EQ(manager->running_mode(), RunningMode::NotRunning);
}

// The default start error repeats on each call, so the manager asks five times before it gives the
// service up. It then runs the sidecar, marks it as allowed in RunState, and keeps the error text
// both as the service's reason and as the fallback notice.
TEST_F(StartDecisionTest, UnreachableServiceFallsBackToTheSidecar) {
  runstate::RunState::global().set_service_health(ServiceHealthKind::ready());
  set_runtime(manager_testing::kRuntimeConfig);
  auto started = run([this]() -> runtime::Task<Status> { co_return co_await manager->start_core(); });
  QN_ASSERT_OK(started) << started.error().chain();
  EXPECT_EQ(service->starts, 5);
  EXPECT_EQ(manager->running_mode(), RunningMode::Sidecar);
  auto view = runstate::RunState::global().view();
  EXPECT_TRUE(view.sidecar_allowed);
  EXPECT_EQ(view.service.reason(), "Failed to connect to IPC server: no pipe");
  EXPECT_EQ(service->notice, "Failed to connect to IPC server: no pipe");
}

// A Wait decision does not have to end without a core. The version mismatch gives Wait, the
// handoff check answers with its default success, and the sidecar starts with a notice saying why.
TEST_F(StartDecisionTest, WaitWithAnIncompatibleServiceStartsTheSidecarWithItsReason) {
  runstate::RunState::global().set_service_health(ServiceHealthKind::version_mismatch());
  set_runtime(manager_testing::kRuntimeConfig);
  auto started = run([this]() -> runtime::Task<Status> { co_return co_await manager->start_core(); });
  QN_ASSERT_OK(started) << started.error().chain();
  EXPECT_EQ(manager->running_mode(), RunningMode::Sidecar);
  EXPECT_EQ(service->notice, "registered service is unavailable or incompatible");
}

// The counterpart with a failing handoff check: the sidecar stays off and is not marked as
// allowed. The error joins both causes, first the reason from the service health, then the text of
// the handoff error.
TEST_F(StartDecisionTest, WaitWhoseSidecarFallbackIsWithheldFailsWithNoCore) {
  runstate::RunState::global().set_service_health(ServiceHealthKind::unavailable("the Windows service is not running"));
  set_runtime(manager_testing::kRuntimeConfig);
  service->handoff = Error("service is Running; Sidecar fallback requires a stopped service");
  auto started = run([this]() -> runtime::Task<Status> { co_return co_await manager->start_core(); });
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().chain(),
            "Service unavailable (the Windows service is not running); Sidecar fallback withheld: "
            "service is Running; Sidecar fallback requires a stopped service");
  EXPECT_EQ(manager->running_mode(), RunningMode::NotRunning);
  EXPECT_FALSE(runstate::RunState::global().view().sidecar_allowed);
}

TEST_F(StartDecisionTest, LaunchStartCountsARunningUpdateAsAFailedAttempt) {
  // A free port keeps the mixed port out of the outcome, so the check below that no port fallback
  // was made depends on the running update alone.
  use_clash_config(fmt::format("mixed-port: {}\nallow-lan: false\n", standin_test::free_port()));
  runstate::RunState::global().set_service_health(ServiceHealthKind::not_installed());
  set_runtime(manager_testing::kRuntimeConfig);
  // Claims the update slot before the launch start begins, so init finds an update running and has
  // to fail with that message.
  ASSERT_TRUE(CoreManager::global().try_begin_update());
  auto started = run([this]() -> runtime::Task<Result<bool>> {
    // The update ends a while later: a launch start that waited for it would
    // start the core then. Dropped with this task when the start returned.
    auto update_ends = runtime::spawn_owned([]() -> runtime::Task<void> {
      co_await runtime::sleep(std::chrono::seconds(2));
      CoreManager::global().finish_update();
    });
    co_return co_await manager->init();
  });
  // The task that would have released the slot is dropped once init returns, before its two
  // seconds are over. The slot belongs to the global CoreManager, so it is released here, ahead of
  // the assertions that can leave the test early.
  CoreManager::global().finish_update();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().chain(), "configuration update is already running");
  EXPECT_EQ(manager->running_mode(), RunningMode::NotRunning);
  EXPECT_TRUE(core_pids().empty());
  EXPECT_FALSE(port::has_mixed_port_fallback());
  EXPECT_THAT(log_lines(), ::testing::Not(::testing::Contains(::testing::HasSubstr("Retrying core startup"))));
}

// The first start fails while another program holds the mixed port: the
// launch start moves this run to a free port and starts again.
TEST_F(StartDecisionTest, FailedStartOnAHeldMixedPortIsRetriedOnTheFallbackPort) {
  boost::asio::io_context io;
  // Port 0 lets the system choose a free port, and the acceptor holds it until the test ends. The
  // io_context is never run, as a listening socket is enough to occupy the port.
  boost::asio::ip::tcp::acceptor foreign(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  std::uint16_t held = foreign.local_endpoint().port();
  use_clash_config(fmt::format("mixed-port: {}\nallow-lan: false\nmode: rule\n", held));
  runstate::RunState::global().set_service_health(ServiceHealthKind::ready());
  // The first failure carries a code, so it is not answered with the sidecar. That leaves the held
  // port as the ground for a second try, which then succeeds: two starts, and the mode is Service.
  service->first_start =
      Error("failed to start Service core at x (code 1004): no").with(ServiceStartError{1004, "x", "no"});
  service->start = Status{};
  commit_generated_runtime();
  // Recording begins before init, so a notice sent during the launch start is caught.
  auto notices = record_notices();
  auto started = run([this]() -> runtime::Task<Result<bool>> { co_return co_await manager->init(); });
  QN_ASSERT_OK(started) << started.error().chain();
  EXPECT_TRUE(*started);
  EXPECT_EQ(service->starts, 2);
  EXPECT_EQ(manager->running_mode(), RunningMode::Service);
  ASSERT_TRUE(port::has_mixed_port_fallback());
  std::uint16_t fallback = port::mixed_port_fallback();
  EXPECT_NE(fallback, held);
  EXPECT_THAT(read_file(home / "tarnwell.yaml"), ::testing::HasSubstr(fmt::format("mixed-port: {}\n", fallback)));
  EXPECT_THAT(log_lines(), ::testing::Contains(::testing::HasSubstr(
                               "Retrying core startup after mixed proxy port fallback (1/3): failed to start Service "
                               "core at x (code 1004): no")));
  // The notice may arrive after init has returned, so it is polled for. Comparing the whole list
  // also proves that it came exactly once, with the held port first and the new one second.
  EXPECT_TRUE(eventually([&] {
    return notices_of(notices) == std::vector<std::string>{fmt::format("mixed_port::fallback {},{}", held, fallback)};
  }));
}

// A system proxy whose clear always fails.
class StuckSystemProxy final : public SystemProxyLink {
 public:
  runtime::Task<bool> stop_guard() override { co_return true; }
  runtime::Task<Status> clear_with_retry(notification::FailedOperation) override {
    co_return Error("SYSPROXY_CLEAR_FAILED");
  }
  runtime::Task<Status> apply(notification::FailedOperation) override { co_return Status{}; }
  runtime::Task<Status> refresh_guard() override { co_return Status{}; }
};

// The system proxy is cleared before the core is stopped. When the clear fails, both restart and
// stop must give up with the old core still running, or the proxy would go on pointing at a port
// nobody serves.
TEST_F(StartDecisionTest, RestartWhoseProxyClearFailsKeepsTheOldCore) {
  runstate::RunState::global().set_service_health(ServiceHealthKind::not_installed());
  set_runtime(manager_testing::kRuntimeConfig);
  // The manager is made anew because SetUp built it without this proxy link. The service is handed
  // over again so that the fixture's pointer stays the one in use.
  make_manager({}, service, std::make_shared<StuckSystemProxy>());
  QN_ASSERT_OK(run([this]() -> runtime::Task<Status> { co_return co_await manager->start_core(); }));
  auto pid = manager->sidecar_pid();
  auto restarted = run([this]() -> runtime::Task<Status> { co_return co_await manager->restart_core(); });
  ASSERT_FALSE(restarted.ok());
  EXPECT_EQ(restarted.error().message(), "SYSPROXY_CLEAR_FAILED");
  // An equal process id shows that the old core was kept, not stopped and replaced by another
  // sidecar.
  EXPECT_EQ(manager->sidecar_pid(), pid);
  EXPECT_EQ(manager->running_mode(), RunningMode::Sidecar);
  auto stopped = run([this]() -> runtime::Task<Status> { co_return co_await manager->stop_core(); });
  EXPECT_FALSE(stopped.ok());
  EXPECT_EQ(manager->running_mode(), RunningMode::Sidecar);
  // Leave no core behind: the rollback path stops it without the proxy.
  run([this]() -> runtime::Task<void> { co_await manager->stop_sidecar(); });
}

// No core was started, so there is no readiness to rely on. The error chain must give the effect
// for the user first and the cause after it.
TEST_F(StartDecisionTest, ProxyIsNotAppliedBeforeTheCoreIsReady) {
  auto applied = run([this]() -> runtime::Task<Status> { co_return co_await manager->apply_proxy_after_start(); });
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(
      applied.error().chain(),
      "the core is not ready, so the system proxy was not enabled: cannot apply system proxy before core readiness");
}

// An odd generation means ready, an even one not ready. Ready sets the lowest bit and adds 2: 0
// gives 3, 3 gives 5, and 6 gives 9. Not ready clears the bit and adds 2, so 5 gives 6, but an
// even value stays as it is, so a repeated call changes nothing.
TEST(CoreStateTest, ReadinessGenerationMovesByTwoPerTransition) {
  CoreLifecycleManager manager(LifecycleOptions{});
  EXPECT_EQ(manager.mark_core_ready(), 3u);
  EXPECT_EQ(manager.mark_core_ready(), 5u);
  manager.mark_core_not_ready();
  EXPECT_EQ(manager.readiness_generation(), 6u);
  manager.mark_core_not_ready();
  EXPECT_EQ(manager.readiness_generation(), 6u);
  EXPECT_EQ(manager.mark_core_ready(), 9u);
  // Invalidation needs the current generation. A holder of the old value 7 cannot take away the
  // readiness reached at 9, while 9 itself is accepted and gives 8 + 2 = 10.
  EXPECT_FALSE(manager.invalidate_readiness(7));
  EXPECT_TRUE(manager.invalidate_readiness(9));
  EXPECT_EQ(manager.readiness_generation(), 10u);
}

// A newer failure replaces the older one. Entering a running mode clears the record, and a failure
// reported while a core runs is dropped. The quotes in the second detail check that the JSON text
// is escaped.
TEST(CoreStateTest, FailureIsKeptOnlyWhileNoCoreRuns) {
  CoreLifecycleManager manager(LifecycleOptions{});
  EXPECT_EQ(core_failure_json(manager.core_failure()), "null");
  manager.record_core_failure({CoreFailure::Kind::StartFailed, "first"});
  manager.record_core_failure({CoreFailure::Kind::ServiceCoreStopped, "second \"quoted\""});
  EXPECT_EQ(core_failure_json(manager.core_failure()),
            "{\"kind\":\"serviceCoreStopped\",\"detail\":\"second \\\"quoted\\\"\"}");
  manager.set_running_mode(RunningMode::Sidecar);
  EXPECT_FALSE(manager.core_failure().has_value());
  manager.record_core_failure({CoreFailure::Kind::StartFailed, "dropped"});
  EXPECT_FALSE(manager.core_failure().has_value());
  manager.set_not_running();
}

}  // namespace
}  // namespace manager

namespace manager {
namespace {

TEST_F(StartDecisionTest, RecordedChoiceIsAppendedThenRewrittenInPlace) {
  use_profiles_file(
      "current: L1\nitems:\n- uid: L1\n  type: local\n  name: t\n  file: L1.yaml\n"
      "  selected:\n  - name: A\n    now: x\n");
  auto record = [this](std::string group, std::string node) {
    auto done = run(
        [group, node]() -> runtime::Task<Status> { co_return co_await profiles::record_node_selection(group, node); });
    QN_ASSERT_OK(done) << done.error().chain();
  };
  record("G", "HK");
  std::string saved = read_file(home / "profiles.yaml");
  EXPECT_THAT(saved, ::testing::HasSubstr("  selected:\n  - name: A\n    now: x\n  - name: G\n    now: HK\n"));
  // With the file gone, any write would bring it back. Recording the same choice again must leave
  // it missing, which shows that an unchanged choice is not saved.
  std::filesystem::remove(home / "profiles.yaml");
  record("G", "HK");
  EXPECT_FALSE(std::filesystem::exists(home / "profiles.yaml"));
  // A changed choice is written again although the file was removed, so the list comes from
  // memory. A keeps its place ahead of G and only its node changes from x to JP.
  record("A", "JP");
  EXPECT_THAT(read_file(home / "profiles.yaml"),
              ::testing::HasSubstr("  selected:\n  - name: A\n    now: JP\n  - name: G\n    now: HK\n"));
}

TEST_F(StartDecisionTest, RestoreWithoutAProfileReleasesEveryWaiterAtOnce) {
  // A waiter let go only by its own timeout would need 2 seconds and break the limit of 1. Twenty
  // rounds give a wake-up that is missed only now and then more chances to show.
  for (int i = 0; i < 20; ++i) {
    auto begun = std::chrono::steady_clock::now();
    run([]() -> runtime::Task<void> { co_await profiles::await_selection_restore(std::chrono::seconds(2)); });
    ASSERT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(1)) << i;
  }
}

}  // namespace
}  // namespace manager
