// The service commands against the stand-in installer, uninstaller, service
// and core as real processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/environment.hpp"
#include "cmd/tests/command_runner.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/testing/recording_desktop.hpp"
#include "core/runstate/run_state.hpp"
#include "core/service/link/core_install.hpp"
#include "core/service/link/service_actions.hpp"
#include "core/service/link/tests/service_link_fixture.hpp"
#include "core/service/notice_slots.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"

namespace cmd {
namespace {

using cmd_testing::CommandRunner;
using ipc_testing::rejected;
using ipc_testing::resolved;
using runstate::RunningMode;

constexpr const char* kInstalled = R"({"status":"installed"})";

class ServiceCommandsTest : public link_testing::ServiceLinkTest {
 protected:
  void SetUp() override {
    ServiceLinkTest::SetUp();
    service::set_service_programs_dir(std::filesystem::path(STANDIN_SERVICE_INSTALL).parent_path());
    make_manager();
    set_runtime(link_testing::kRuntimeConfig);
    command.emplace(rt->handle());
  }
  void TearDown() override {
    command.reset();
    ServiceLinkTest::TearDown();
    // Also after a failed installation, which may have started the service.
    (void)platform::run_captured(STANDIN_SERVICE_UNINSTALL, {});
    service::set_service_programs_dir(std::nullopt);
  }

  void set_faults(const std::string& faults) { keep_env("QUENOR_SERVICE_FAULTS", faults); }
  ipc_testing::Delivery invoke(const std::string& name) { return command->invoke(name); }
  std::string health() const { return runstate::RunState::global().view().service.debug(); }
  // The core under the installed service, as start-up would start it.
  void start_under_service() {
    ASSERT_EQ(invoke("install_service"), resolved(kInstalled));
    QN_ASSERT_OK(start());
    ASSERT_EQ(manager->running_mode(), RunningMode::Service);
  }
  void set_tun(bool on) {
    run([on]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft([on](IKestrin& record) { record.enable_tun_mode = on; });
      layer.apply();
    });
  }

  std::optional<CommandRunner> command;
};

TEST_F(ServiceCommandsTest, InstallThroughTheInstallerGivesInstalled) {
  platform::unset_environment_variable("QUENOR_SERVICE_FAULTS");
  auto desktop = desktop::testing::RecordingDesktop::install();
  EXPECT_EQ(invoke("install_service"), resolved(kInstalled));
  // The menu's service and TUN check states follow, not only icon and tooltip.
  EXPECT_EQ(desktop->calls(), std::vector<std::string>{"update_tray_part"});
  handle::Handle::global().set_desktop(nullptr);
  EXPECT_EQ(health(), "Ready");
  EXPECT_EQ(runstate::RunState::global().view().pending_action, std::nullopt);
  EXPECT_EQ(manager->running_mode(), RunningMode::NotRunning) << "an install starts no core";
  EXPECT_GE(count_of("/installation"), 1u);
}

TEST_F(ServiceCommandsTest, InstallerReportsDecideBetweenSidecarAndFailure) {
  struct Case {
    std::string availability;
    ipc_testing::Delivery reply;
  };
  const std::vector<Case> cases{
      {R"({"kestrin-mihomo.exe":{"state":"rejected","reason":"unsigned build"},)"
       R"("kestrin-mihomo-alpha.exe":{"state":"missing"}})",
       resolved(R"({"status":"sidecar","reason":"kestrin-mihomo.exe: unsigned build"})")},
      {R"({"kestrin-mihomo.exe":{"state":"rejected","reason":"unsigned build"},)"
       R"("kestrin-mihomo-alpha.exe":{"state":"rejected","reason":"old"}})",
       resolved(
           R"({"status":"sidecar","reason":"kestrin-mihomo.exe: unsigned build\nkestrin-mihomo-alpha.exe: old"})")},
  };
  for (const Case& c : cases) {
    set_faults(R"({"core_availability":)" + c.availability + "}");
    EXPECT_EQ(invoke("install_service"), c.reply);
    EXPECT_EQ(manager->running_mode(), RunningMode::Sidecar);
    EXPECT_TRUE(manager->is_core_ready());
    EXPECT_EQ(health(), R"(Unavailable("approved core was rejected: unsigned build"))");
    EXPECT_TRUE(runstate::RunState::global().view().sidecar_allowed);
    QN_ASSERT_OK(run([this]() -> runtime::Task<Status> { co_return co_await manager->stop_core(); }));
    (void)platform::run_captured(STANDIN_SERVICE_UNINSTALL, {});
    runstate::RunState::global().reset();
  }
}

TEST_F(ServiceCommandsTest, OnlyMissingCoresFailTheInstall) {
  set_faults(R"({"core_availability":{"kestrin-mihomo-alpha.exe":{"state":"missing"}}})");
  auto reply = invoke("install_service");
  EXPECT_EQ(reply, rejected(R"({"code":"SERVICE_INSTALL_FAILED","detail":"install service failed: installation )"
                            R"(finished without satisfying the requested service and cores; )"
                            R"(kestrin-mihomo-alpha.exe: missing"})"));
  EXPECT_EQ(manager->running_mode(), RunningMode::NotRunning);
  EXPECT_EQ(health(), "Ready") << "the failed action detects the service again";
}

TEST_F(ServiceCommandsTest, ReinstallAndRepairStopTheCoreFirst) {
  platform::unset_environment_variable("QUENOR_SERVICE_FAULTS");
  for (std::string name : {"reinstall_service", "repair_service"}) {
    start_under_service();
    std::size_t stops = count_of("/clash/stop");
    EXPECT_EQ(invoke(name), resolved(kInstalled)) << name;
    EXPECT_EQ(count_of("/clash/stop"), stops + 1) << name;
    EXPECT_EQ(manager->running_mode(), RunningMode::NotRunning) << name;
    EXPECT_EQ(health(), "Ready") << name;
  }
}

TEST_F(ServiceCommandsTest, ARepairWhoseInstallerFailsIsCoded) {
  write_file(root / "platform" / "hooks" / "decline-elevation", "");
  auto reply = invoke("repair_service");
  EXPECT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_NE(reply.json.find(R"("code":"SERVICE_REPAIR_FAILED","detail":"force reinstall service failed: )"),
            std::string::npos)
      << reply.json;
  EXPECT_EQ(health(), "NotInstalled");
}

TEST_F(ServiceCommandsTest, UninstallEndsOnTheSidecar) {
  platform::unset_environment_variable("QUENOR_SERVICE_FAULTS");
  start_under_service();
  EXPECT_EQ(invoke("uninstall_service"), resolved("null"));
  EXPECT_EQ(manager->running_mode(), RunningMode::Sidecar);
  EXPECT_TRUE(manager->is_core_ready());
  EXPECT_EQ(health(), "NotInstalled");
}

TEST_F(ServiceCommandsTest, ASecondOperationWhileOneRunsIsRefused) {
  auto operation = runstate::RunState::global().begin_service_operation();
  QN_ASSERT_OK(operation);
  const std::uint64_t revision = runstate::RunState::global().revision();
  EXPECT_EQ(invoke("install_service"),
            rejected(R"({"code":"SERVICE_INSTALL_FAILED","detail":"service operation already running"})"));
  EXPECT_EQ(runstate::RunState::global().revision(), revision);
  EXPECT_EQ(count_of("/installation"), 0u) << "no installer ran";
}

TEST_F(ServiceCommandsTest, ContinuingWithTheSidecarIsRefusedUnderTheService) {
  platform::unset_environment_variable("QUENOR_SERVICE_FAULTS");
  start_under_service();
  EXPECT_EQ(invoke("continue_with_sidecar"),
            rejected(R"({"code":"SERVICE_SIDECAR_FAILED","detail":"Sidecar continuation is not allowed from )"
                     R"(Service / Ready"})"));
  EXPECT_EQ(manager->running_mode(), RunningMode::Service);
}

TEST_F(ServiceCommandsTest, ContinuingWithoutAServiceSwitchesTunOff) {
  runstate::set_is_admin(false);
  set_tun(true);
  runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::not_installed());
  auto desktop = desktop::testing::RecordingDesktop::install();
  EXPECT_EQ(invoke("continue_with_sidecar"), resolved("null"));
  // The tray's TUN check state follows the saved setting.
  auto calls = desktop->calls();
  handle::Handle::global().set_desktop(nullptr);
  EXPECT_THAT(calls, ::testing::Contains("update_tray_part"));
  EXPECT_EQ(manager->running_mode(), RunningMode::Sidecar);
  EXPECT_TRUE(runstate::RunState::global().view().sidecar_allowed);
  EXPECT_NE(read_file(home / "kestrin.yaml").find("enable_tun_mode: false"), std::string::npos);
}

TEST_F(ServiceCommandsTest, AFailedTunSaveLeavesNoNewRuntimeDraft) {
  runstate::set_is_admin(false);
  set_tun(true);
  runstate::RunState::global().set_service_health(runstate::ServiceHealthKind::not_installed());
  // A folder in its place: the settings file cannot be replaced.
  std::filesystem::remove(home / "kestrin.yaml");
  std::filesystem::create_directories(home / "kestrin.yaml" / "in-the-way");
  run([]() -> runtime::Task<void> {
    Draft<IRuntime> layer = co_await Config::runtime();
    layer.edit_draft([](IRuntime& record) { record.config = yaml::parse("mode: direct\n")->as_mapping(); });
  });
  auto reply = invoke("continue_with_sidecar");
  std::filesystem::remove_all(home / "kestrin.yaml");
  EXPECT_EQ(reply.kind, ipc_testing::Delivery::Kind::Reject);
  EXPECT_NE(reply.json.find(R"("code":"SERVICE_SIDECAR_FAILED")"), std::string::npos) << reply.json;
  EXPECT_EQ(manager->running_mode(), RunningMode::NotRunning);
  EXPECT_FALSE(runstate::RunState::global().view().sidecar_allowed) << "the permission is revoked";
  auto layer = run([]() -> runtime::Task<Draft<IRuntime>> { co_return co_await Config::runtime(); });
  EXPECT_EQ(layer.latest(), layer.committed()) << "no new runtime draft is left as the latest value";
}

TEST_F(ServiceCommandsTest, ContinuingDuringAnUpdateIsRefused) {
  auto update = manager::CoreManager::global().begin_update();
  QN_ASSERT_OK(update);
  EXPECT_EQ(invoke("continue_with_sidecar"),
            rejected(R"({"code":"SERVICE_SIDECAR_FAILED","detail":"configuration update is already running"})"));
}

TEST_F(ServiceCommandsTest, TheCoreChangeReachesTheServicesCore) {
  platform::unset_environment_variable("QUENOR_SERVICE_FAULTS");
  start_under_service();
  auto changed = run([]() -> runtime::Task<Status> {
    co_return co_await manager::CoreManager::global().change_core("kestrin-mihomo-alpha");
  });
  QN_ASSERT_OK(changed);
  EXPECT_GE(count_of("/clash/stage-runtime"), 1u);
  EXPECT_EQ(manager->running_mode(), RunningMode::Service);
  auto version = [this] {
    return run([this]() -> runtime::Task<std::string> {
      auto answer = co_await manager->mihomo()->get_version();
      co_return answer.ok() ? answer->version : std::string();
    });
  };
  EXPECT_TRUE(eventually([&] { return version() == "alpha-05e8f13"; })) << version();
  auto refused =
      run([]() -> runtime::Task<Status> { co_return co_await manager::CoreManager::global().change_core("clash"); });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "invalid clash core: clash");
}

}  // namespace
}  // namespace cmd
