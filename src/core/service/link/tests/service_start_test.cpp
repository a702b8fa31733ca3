#include <gtest/gtest.h>

#include "core/notify/testing/event_recorder.hpp"
#include "core/service/link/core_start.hpp"
#include "core/service/link/core_stop.hpp"
#include "core/service/link/tests/service_link_fixture.hpp"
#include "core/service/monitor_trigger.hpp"
#include "core/service/notice_slots.hpp"
#include "core/service/owner_session.hpp"
#include "enhance/runtime_generation.hpp"
#include "error/testing/result_assertions.hpp"

namespace service {
namespace {

using link_testing::kRuntimeConfig;
using link_testing::ServiceLinkTest;
using runstate::RunningMode;

class ServiceStartTest : public ServiceLinkTest {
 protected:
  std::filesystem::path runtime_file() {
    auto file =
        run([]() -> runtime::Task<Result<std::filesystem::path>> { co_return co_await runtime_gen::generate_file(); });
    EXPECT_TRUE(file.ok());
    return file.ok() ? *file : std::filesystem::path();
  }
};

TEST_F(ServiceStartTest, StartUpWithACompatibleServiceRunsItsCore) {
  start_service();
  make_manager();
  set_runtime(kRuntimeConfig);
  auto started = start();
  QN_ASSERT_OK(started);
  EXPECT_EQ(manager->running_mode(), RunningMode::Service);
  EXPECT_TRUE(manager->is_core_ready());
  EXPECT_EQ(runstate::RunState::global().view().service.view_name(), "ready");
  auto answers = [this] {
    return run([this]() -> runtime::Task<bool> { co_return (co_await manager->mihomo()->get_version()).ok(); });
  };
  EXPECT_TRUE(eventually(answers)) << "the service's core answers on its controller pipe";
  auto session = stored_owner_session();
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->session->token.size(), 64u);
  EXPECT_TRUE(session->supports_staging);
  EXPECT_TRUE(session->supports_provider_sync);
  EXPECT_TRUE(session->supports_runtime_file);
  EXPECT_EQ(MonitorTrigger::global().current(), owner_generation());
  EXPECT_EQ(count_of("/clash/start"), 1u);
}

TEST_F(ServiceStartTest, AnIncompatibleBuildSendsNoStart) {
  start_service(R"({"protocol":{"build_version":"2.8.20","epoch":2,"revision":6,"min_client_revision":5}})");
  make_manager();
  set_runtime(kRuntimeConfig);
  auto file = runtime_file();
  auto started = run([&]() -> runtime::Task<Status> {
    co_await link->refresh_health();
    co_return co_await start_after_readiness_refresh(file);
  });
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message(),
            "Service helper version or protocol mismatch: client requires service version 2.8.2 with epoch 2 revision "
            ">= 5, service reports epoch 2 revision 6 (build 2.8.20). Choose Reinstall to uninstall the existing "
            "service and install the required version");
  EXPECT_EQ(runstate::RunState::global().view().service.debug(), "VersionMismatch");
  EXPECT_EQ(count_of("/clash/start"), 0u);
}

TEST_F(ServiceStartTest, RefusalsEndTheAttemptsOrAreRepeated) {
  struct Case {
    std::uint16_t code;
    std::size_t attempts;
    bool repair;
  };
  const std::vector<Case> cases{{1003, 1, true}, {1004, 1, false}, {1005, 5, false}};
  for (const Case& c : cases) {
    start_service(fmt::format(R"({{"routes":[{{"path":"/clash/start","code":{},"message":"no"}}]}})", c.code));
    make_manager();
    set_runtime(kRuntimeConfig);
    auto file = runtime_file();
    handle::testing::EventRecorder events;
    ServiceNotices::global().set_repair_required(false);
    std::size_t before = count_of("/clash/start");
    auto started = run([&]() -> runtime::Task<Status> {
      co_await link->refresh_health();
      co_return co_await manager->start_core_by_service_with_config(file);
    });
    ASSERT_FALSE(started.ok());
    auto* refusal = started.error().find<manager::ServiceStartError>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(std::filesystem::path(refusal->core_path).filename(), "kestrin-mihomo.exe");
    EXPECT_EQ(started.error().message(),
              fmt::format("failed to start Service core at {} (code {}): no", refusal->core_path, c.code));
    EXPECT_EQ(count_of("/clash/start") - before, c.attempts) << c.code;
    EXPECT_EQ(ServiceNotices::global().take_repair_notice(), c.repair);
    EXPECT_FALSE(stored_owner_session().has_value());
    EXPECT_EQ(manager->running_mode(), RunningMode::NotRunning);
    stop_service();
  }
}

TEST_F(ServiceStartTest, StopSendsTheSessionAndOwnerLossRecovers) {
  start_service(R"({"routes":[{"path":"/clash/stop","code":1008,"message":"not the owner","times":1}]})");
  make_manager();
  set_runtime(kRuntimeConfig);
  QN_ASSERT_OK(start());
  auto refused = run([this]() -> runtime::Task<Status> { co_return co_await manager->stop_core(); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "not the owner");
  EXPECT_EQ(manager->running_mode(), RunningMode::NotRunning) << "the recovery marks the core not running";
  EXPECT_FALSE(stored_owner_session().has_value());
  EXPECT_EQ(count_of("/clash/stop"), 1u);

  QN_ASSERT_OK(start());
  ASSERT_EQ(manager->running_mode(), RunningMode::Service);
  QN_ASSERT_OK(run([this]() -> runtime::Task<Status> { co_return co_await manager->stop_core(); }));
  EXPECT_EQ(manager->running_mode(), RunningMode::NotRunning);
  EXPECT_FALSE(stored_owner_session().has_value());
  EXPECT_EQ(MonitorTrigger::global().current(), std::nullopt) << "a stopped core leaves the monitor disarmed";
  auto again = run([]() -> runtime::Task<Status> { co_return co_await stop_core_by_service(); });
  EXPECT_EQ(again.error().message(), "service owner session is not active");
  EXPECT_EQ(count_of("/clash/stop"), 2u) << "nothing is sent without a session";
}

// The start-up settings repeat a refused pipe for ten seconds; here the pause
// between attempts is longer than any test waits, so only a stop that finds
// the service gone ends.
TEST_F(ServiceStartTest, AStopAfterTheServiceProcessEndedFindsItGone) {
  start_service();
  make_manager();
  set_runtime(kRuntimeConfig);
  QN_ASSERT_OK(start());
  ASSERT_EQ(manager->running_mode(), RunningMode::Service);
  run([]() -> runtime::Task<void> {
    co_await tarnwell_service_ipc::client::set_config({std::chrono::seconds(1), 20, std::chrono::hours(1)});
  });
  service_testing::kill_and_reap(service_pid);
  service_pid = 0;
  auto answers = [this] {
    return run([this]() -> runtime::Task<bool> { co_return (co_await manager->mihomo()->get_version()).ok(); });
  };
  ASSERT_TRUE(eventually([&] { return !answers(); }, std::chrono::seconds(30))) << "the core ends with its service";

  auto stopping =
      rt->handle().spawn_owned([this]() -> runtime::Task<Status> { co_return co_await manager->stop_core(); });
  ASSERT_TRUE(eventually([&] { return stopping.is_finished(); }, std::chrono::seconds(60)))
      << "the stop still waits for the ended service";
  auto stopped = run([&]() -> runtime::Task<Result<Status>> { co_return co_await stopping.join(); });
  QN_ASSERT_OK(stopped);
  QN_EXPECT_OK(*stopped);
  EXPECT_EQ(manager->running_mode(), RunningMode::NotRunning);
}

}  // namespace
}  // namespace service
