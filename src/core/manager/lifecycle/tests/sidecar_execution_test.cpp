#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/manager/lifecycle/sidecar_helpers.hpp"
#include "core/manager/lifecycle/tests/lifecycle_fixture.hpp"
#include "core/runstate/run_state.hpp"
#include "i18n/i18n.hpp"
#include "platform/start_program.hpp"
#include "platform/testing/process_kill.hpp"
#include "service-ipc/core_execution.hpp"
#include "service-ipc/handoff.hpp"

namespace {

using manager_testing::kRuntimeConfig;

class SidecarExecutionTest : public manager_testing::LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::not_installed());
    make_manager();
    set_runtime(kRuntimeConfig);
  }
};

TEST_F(SidecarExecutionTest, NoSidecarStartsWhileAnotherHolderOwnsCoreExecution) {
  {
    // The lock lives as long as this object, so the end of the block releases it. The start after
    // the block then succeeds with nothing else changed.
    auto service_core = tarnwell_service_ipc::execution::acquire_core_execution();
    ASSERT_TRUE(service_core.ok()) << service_core.error().chain();
    auto refused = start();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().chain(), "another Service or Sidecar owns core execution");
    EXPECT_TRUE(core_pids().empty());
  }
  auto started = start();
  EXPECT_TRUE(started.ok()) << started.error().chain();
}

TEST_F(SidecarExecutionTest, TheSidecarHoldsTheLockUntilItEndsAndARestartTakesItAgain) {
  ASSERT_TRUE(start().ok());
  auto while_running = tarnwell_service_ipc::execution::acquire_core_execution();
  ASSERT_FALSE(while_running.ok());
  EXPECT_EQ(while_running.error().chain(), "another Service or Sidecar owns core execution");
  // The restart has to let go of the lock and take it again; if the old core still held it, the
  // new start would be refused like the attempt above.
  auto restarted = run([this]() -> runtime::Task<Status> { co_return co_await manager->restart_core(); });
  EXPECT_TRUE(restarted.ok()) << restarted.error().chain();
  run([this]() -> runtime::Task<void> { co_await manager->stop_core(); });
  EXPECT_TRUE(tarnwell_service_ipc::execution::acquire_core_execution().ok());
}

TEST_F(SidecarExecutionTest, StrayCoreOfThisRootGetsTheTranslatedTextInFront) {
  const std::filesystem::path stray_program = root / "kestrin-mihomo";
  // Only the program's name matters to the process inspection, so a copy of sleep under the core's
  // name passes for a stray core.
  std::filesystem::copy_file("/bin/sleep", stray_program);
  auto started = platform::start_program(stray_program, {"30"}, root);
  QN_ASSERT_OK(started);
  const std::uint32_t stray = *started;
  // Waits until the inspection notices the process; a start made earlier could miss it and
  // succeed.
  EXPECT_TRUE(eventually([&] { return !tarnwell_service_ipc::execution::inspect_core_processes().ok(); }));
  // The text is translated while the start fails, so the locale is needed only around that call.
  // It is put back and the stray process killed before the first assertion can leave the test.
  i18n::set_locale("de");
  auto refused = start();
  i18n::set_locale("zh");
  platform::testing::kill_process(stray);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(),
            fmt::format("Der Kern kann nicht gestartet werden: Ein Kernprozess läuft bereits. Beenden Sie die "
                        "betreffende App oder den verbliebenen Prozess und versuchen Sie es erneut. Besteht das "
                        "Problem weiter, starten Sie den Computer neu.: process kestrin-mihomo.exe (PID {}) is still "
                        "running; refusing a second core",
                        stray));
}

}  // namespace
