// get_clash_logs against the stand-in core as sidecar and under the stand-in
// service.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd/tests/command_runner.hpp"
#include "core/manager/lifecycle/tests/lifecycle_fixture.hpp"
#include "core/runstate/run_state.hpp"
#include "core/service/link/tests/service_link_fixture.hpp"

namespace cmd {
namespace {

using cmd_testing::CommandRunner;
using ipc_testing::resolved;

// Runs the core as a sidecar. The manager is not made in SetUp, so that a test can ask for logs
// before there is one.
class SidecarLogsTest : public manager_testing::LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    // No service is installed on these machines.
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::not_installed());
    command.emplace(rt->handle());
  }
  void TearDown() override {
    command.reset();
    LifecycleTest::TearDown();
  }
  ipc_testing::Delivery logs() { return command->invoke("get_clash_logs"); }
  std::optional<CommandRunner> command;
};

// 150 groups, each logged once at start-up.
std::string many_groups_config() {
  std::string text = "mode: rule\nlog-level: info\nproxies: []\nproxy-groups:\n";
  for (int i = 0; i < 150; ++i) {
    // The numbers are padded to three digits, G000 to G149, so a test can cut them out of a log
    // line at a fixed width.
    text += fmt::format("  - name: G{:03}\n    type: select\n    proxies: [DIRECT]\n", i);
  }
  return text + "rules:\n  - MATCH,DIRECT\n";
}

TEST_F(SidecarLogsTest, NoCoreGivesNoLines) {
  // Asked first without a manager and then with one that has started no core: both give an empty
  // list, not an error.
  EXPECT_EQ(logs(), resolved("[]"));
  make_manager();
  EXPECT_EQ(logs(), resolved("[]"));
}

TEST_F(SidecarLogsTest, TheNewestHundredLinesComeOldestFirst) {
  make_manager();
  set_runtime(many_groups_config());
  QN_ASSERT_OK(start());
  std::vector<std::string> lines;
  // The output arrives while the core starts, so the test asks again until the last line is the
  // listening message, by which time the group lines are in.
  ASSERT_TRUE(eventually([&] {
    lines = CommandRunner::texts(logs());
    return !lines.empty() && lines.back().find("listening at") != std::string::npos;
  }));
  ASSERT_EQ(lines.size(), 100u);
  std::vector<int> groups;
  for (const std::string& line : lines) {
    const std::size_t at = line.find("Compatible provider G");
    // "Compatible provider G" is 21 characters long, so the three digits start right after it;
    // "Compatible provider G149" gives 149.
    if (at != std::string::npos) groups.push_back(std::stoi(line.substr(at + 21, 3)));
  }
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups.back(), 149);
  // With 150 group lines and room for 100 lines in all, at least G000 to G049 must have been
  // dropped.
  EXPECT_GT(groups.front(), 0) << "the oldest lines are gone";
  // Each number is one above the last, so no line is missing, repeated or out of order.
  for (std::size_t i = 1; i < groups.size(); ++i) EXPECT_EQ(groups[i], groups[i - 1] + 1);
  EXPECT_NE(lines.front().find("Compatible provider G"), std::string::npos);
}

TEST_F(SidecarLogsTest, ARestartedCoreShowsOnlyItsOwnLines) {
  make_manager();
  set_runtime(manager_testing::kRuntimeConfig);
  QN_ASSERT_OK(start());
  auto started_lines = [&] {
    std::size_t count = 0;
    for (const std::string& line : CommandRunner::texts(logs())) {
      // The comparison adds 1 for a line that holds the text and 0 for one that does not.
      count += line.find("Start initial configuration in progress") != std::string::npos;
    }
    return count;
  };
  ASSERT_TRUE(eventually([&] { return started_lines() == 1; }));
  QN_ASSERT_OK(run([this]() -> runtime::Task<Status> { co_return co_await manager->restart_core(); }));
  // Lines kept from the first core would bring the count to 2. The wait covers the time in which
  // the new core has not yet written its own start line.
  EXPECT_TRUE(eventually([&] { return started_lines() == 1 && CommandRunner::texts(logs()).size() < 20; }));
  EXPECT_EQ(started_lines(), 1u);
}

class ServiceLogsTest : public link_testing::ServiceLinkTest {
 protected:
  void SetUp() override {
    ServiceLinkTest::SetUp();
    command.emplace(rt->handle());
  }
  void TearDown() override {
    command.reset();
    ServiceLinkTest::TearDown();
  }
  ipc_testing::Delivery logs() { return command->invoke("get_clash_logs"); }
  // The service must be up before the core is started, so that the core runs under it. The final
  // check makes sure that it did not start as a sidecar, which would leave the service untested.
  void start_core_under_service(const std::string& faults = "") {
    start_service(faults);
    make_manager();
    set_runtime(link_testing::kRuntimeConfig);
    QN_ASSERT_OK(start());
    ASSERT_EQ(manager->running_mode(), runstate::RunningMode::Service);
  }
  // Counts the recoveries in the application's log, since the command's answer does not show them.
  std::size_t recoveries() const {
    std::size_t count = 0;
    for (const std::string& line : log_lines()) count += line.find("service owner recovery (Displaced)") != line.npos;
    return count;
  }
  std::optional<CommandRunner> command;
};

TEST_F(ServiceLogsTest, TheServiceAnswersItsCoresLines) {
  start_core_under_service();
  std::vector<std::string> lines;
  ASSERT_TRUE(eventually([&] {
    lines = CommandRunner::texts(logs());
    return !lines.empty();
  }));
  EXPECT_NE(lines.front().find("level="), std::string::npos) << lines.front();
  EXPECT_EQ(recoveries(), 0u);
}

TEST_F(ServiceLogsTest, ConcurrentDisplacementsRecoverOnce) {
  start_core_under_service(
      R"({"routes": [{"path": "/clash/logs", "code": 1002, "message": "displaced", "delay_ms": 200, "times": 3}]})");
  std::vector<std::shared_ptr<ipc_testing::RecordingResolver>> calls;
  // The calls are sent without waiting; with invoke each would finish before the next began and
  // nothing would overlap.
  for (int i = 0; i < 3; ++i) calls.push_back(command->send("get_clash_logs"));
  for (const auto& call : calls) EXPECT_EQ(CommandRunner::reply(call), resolved("[]"));
  EXPECT_EQ(recoveries(), 1u);
  EXPECT_EQ(manager->running_mode(), runstate::RunningMode::NotRunning);
  // After the recovery no core is running, so a further call gives an empty list and must not set
  // off a second recovery.
  EXPECT_EQ(logs(), resolved("[]"));
  EXPECT_EQ(recoveries(), 1u);
}

TEST_F(ServiceLogsTest, AStoppedServiceGivesNoLines) {
  start_core_under_service();
  stop_service();
  EXPECT_EQ(logs(), resolved("[]"));
  // A service that does not answer is not taken for a displaced owner: the running mode stays as
  // it was and no recovery is logged.
  EXPECT_EQ(manager->running_mode(), runstate::RunningMode::Service);
  EXPECT_EQ(recoveries(), 0u);
}

}  // namespace
}  // namespace cmd
