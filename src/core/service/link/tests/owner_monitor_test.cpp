#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "core/service/link/tests/service_link_fixture.hpp"
#include "core/service/owner_session.hpp"
#include "error/testing/result_assertions.hpp"

namespace service {
namespace {

using link_testing::kRuntimeConfig;
using link_testing::ServiceLinkTest;
using runstate::RunningMode;

// A status snapshot of the first session whose core process is gone.
std::string owned_snapshot(const std::string& state, bool desired) {
  return fmt::format(
      R"({{"is_active":true,"active_generation":1,"service_state":"{}","core_pid":null,"core_started_at":null,)"
      R"("last_core_exit_reason":"exit code 3","restart_count":2,"last_recovery_at":null,)"
      R"("desired_core_should_be_running":{},"desired_generation":1,"desired_updated_at":0,)"
      R"("desired_persistence_error":null}})",
      state, desired);
}

class OwnerMonitorTest : public ServiceLinkTest {
 protected:
  void SetUp() override {
    ServiceLinkTest::SetUp();
    // Samples far enough apart that a start on a loaded machine has usually
    // applied its system proxy before the monitor's third sample.
    service::set_link_timings({3, std::chrono::milliseconds(20), std::chrono::milliseconds(400),
                               std::chrono::milliseconds(100), std::chrono::milliseconds(500)});
  }
  void start_core_with(const std::string& faults) {
    start_service(faults);
    make_manager();
    set_runtime(kRuntimeConfig);
    // The monitor's first sample may end the core while the start still
    // applies the system proxy; the start then fails for that reason only.
    const Status started = start();
    if (!started.ok()) {
      EXPECT_NE(started.error().chain().find("core readiness changed while applying system proxy"), std::string::npos)
          << started.error().chain();
    }
  }
  bool ends_not_running() {
    return eventually([this] { return manager->running_mode() == RunningMode::NotRunning; });
  }
};

TEST_F(OwnerMonitorTest, LostSessionsEndTheCoreWithTheirReason) {
  struct Case {
    std::string name;
    std::string status_fault;
    std::size_t samples;
    std::optional<std::string> failure;
  };
  const std::string stopped = "service state Running, 2 restarts, last exit: exit code 3";
  const std::vector<Case> cases{
      {"missing core",
       fmt::format(R"({{"path":"/status","code":0,"data":{},"times":9}})", owned_snapshot("Running", true)), 3,
       stopped},
      {"fatal", fmt::format(R"({{"path":"/status","code":0,"data":{}}})", owned_snapshot("Fatal", true)), 1,
       "service state Fatal, 2 restarts, last exit: exit code 3"},
      {"not desired", fmt::format(R"({{"path":"/status","code":0,"data":{}}})", owned_snapshot("Running", false)), 1,
       stopped},
      {"another session", R"({"path":"/status","code":1002,"message":"another owner session took over"})", 1,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_core_with(fmt::format(R"({{"routes":[{}]}})", c.status_fault));
    ASSERT_TRUE(ends_not_running());
    EXPECT_EQ(count_of("/status"), c.samples);
    EXPECT_FALSE(stored_owner_session().has_value());
    if (c.failure) {
      // The failure is recorded just after the mode turns NotRunning (it is
      // kept only for a stopped core), before the page is told of it.
      ASSERT_TRUE(eventually([this] { return manager->core_failure().has_value(); }));
      auto failure = manager->core_failure();
      EXPECT_EQ(failure->kind, manager::CoreFailure::Kind::ServiceCoreStopped);
      EXPECT_EQ(failure->detail, *c.failure);
    } else {
      EXPECT_FALSE(manager->core_failure().has_value()) << "a displaced session records no core failure";
    }
    TearDown();
    SetUp();
  }
}

TEST_F(OwnerMonitorTest, AStartingCoreCountsAsPresent) {
  start_core_with(fmt::format(R"({{"routes":[{{"path":"/status","code":0,"data":{},"times":5}}]}})",
                              owned_snapshot("Starting", true)));
  ASSERT_TRUE(eventually([this] { return count_of("/status") >= 6; }));
  EXPECT_EQ(manager->running_mode(), RunningMode::Service);
}

TEST_F(OwnerMonitorTest, UnreadableSamplesChangeNothingWhileTheCoreAnswers) {
  start_core_with(R"({"routes":[{"path":"/status","body":"not a reply","times":7}]})");
  ASSERT_TRUE(eventually([this] { return count_of("/status") >= 8; }));
  EXPECT_EQ(manager->running_mode(), RunningMode::Service);
  EXPECT_TRUE(stored_owner_session().has_value());
  EXPECT_EQ(runstate::RunState::global().view().service.view_name(), "ready");
}

TEST_F(OwnerMonitorTest, ASilentServiceAndCoreAreATransportFailure) {
  start_core_with("");
  stop_service();
  ASSERT_TRUE(ends_not_running());
  EXPECT_FALSE(stored_owner_session().has_value());
  EXPECT_EQ(runstate::RunState::global().view().service.debug(),
            "Unavailable(\"service control IPC unavailable after sustained transport failure\")");
}

TEST_F(OwnerMonitorTest, AStopEndsTheWatch) {
  start_core_with("");
  QN_ASSERT_OK(run([this]() -> runtime::Task<Status> { co_return co_await manager->stop_core(); }));
  std::size_t samples = count_of("/status");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(count_of("/status"), samples);
}

}  // namespace
}  // namespace service
