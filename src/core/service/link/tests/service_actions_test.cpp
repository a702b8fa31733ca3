// The fallback on a repair refusal with its notice, the readiness wait after
// an install, the system proxy through the service and the geo databases a
// configuration check brings in, against the stand-in service and core.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "core/notify/handle.hpp"
#include "core/service/fallback_notice.hpp"
#include "core/service/link/core_install.hpp"
#include "core/service/link/runtime_files.hpp"
#include "core/service/link/service_actions.hpp"
#include "core/service/link/system_proxy.hpp"
#include "core/service/link/tests/service_actions_fixture.hpp"
#include "core/service/notice_slots.hpp"
#include "core/validate/core_check.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"
#include "service-ipc/pipe_server_check.hpp"

namespace service {
namespace {

using link_testing::kRuntimeConfig;
using runstate::RunningMode;
using Kind = ServiceFallbackNotice::Kind;

TEST_F(ServiceActionsTest, ARepairRefusalFallsBackOnceWithItsNotice) {
  start_service(R"({"routes":[{"path":"/clash/start","code":1003,"message":"core execution is owned elsewhere"}]})");
  make_manager();
  set_runtime(kRuntimeConfig);
  QN_ASSERT_OK(start());
  EXPECT_EQ(manager->running_mode(), RunningMode::Sidecar);
  EXPECT_EQ(count_of("/clash/start"), 1u) << "1003 ends the attempts at once";
  EXPECT_EQ(notices_of(kRepairRequiredStatus), 1u);
  EXPECT_TRUE(ServiceNotices::global().take_repair_notice());
  EXPECT_FALSE(ServiceNotices::global().take_repair_notice());
  auto notice = take_fallback_notice();
  ASSERT_TRUE(notice.has_value());
  EXPECT_EQ(notice->kind, Kind::Unavailable);
}

TEST_F(ServiceActionsTest, AServiceSilentAfterInstallEndsUnavailableAfterItsAttempts) {
  auto installed = install_with_faults(R"({"routes":[{"path":"/version","body":"not a reply"}]})");
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().message(), "service IPC did not become available");
  EXPECT_EQ(count_of("/version"), 61u);
  auto view = runstate::RunState::global().view();
  ASSERT_TRUE(view.service.reason().has_value());
  EXPECT_EQ(view.service.reason()->rfind("service IPC did not become available: ", 0), 0u) << *view.service.reason();
  EXPECT_FALSE(view.op_in_flight);
  EXPECT_EQ(view.pending_action, std::nullopt);
}

TEST_F(ServiceActionsTest, AnInstallAnsweredWithAnotherProtocolFailsAtOnce) {
  // The installer's own check passes; the client's readiness query is
  // answered with another protocol epoch.
  auto installed = install_with_faults(
      R"({"routes":[{"path":"/version","code":0,"data":)"
      R"({"build_version":"2.8.2","protocol":{"epoch":99,"revision":6},"min_client_revision":5}}]})");
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().message(), "service IPC did not become available");
  EXPECT_EQ(count_of("/version"), 1u) << "a mismatch is not waited out";
  auto view = runstate::RunState::global().view();
  EXPECT_TRUE(view.service.is<runstate::HealthVersionMismatch>()) << view.service.debug();
  EXPECT_FALSE(view.op_in_flight);
  EXPECT_EQ(view.pending_action, std::nullopt);
}

// A failed install gives back the Sidecar the session had settled on, unless
// the service is ready after all.
TEST_F(ServiceActionsTest, AFailedActionRestoresTheSidecarUnlessTheServiceIsReady) {
  const std::string restored = "[Service] restored the Sidecar this session had already settled on";
  for (bool service_ready : {false, true}) {
    SCOPED_TRACE(service_ready ? "service ready" : "no service");
    if (service_ready) start_service();
    std::filesystem::path empty = root / (service_ready ? "no-installer-ready" : "no-installer");
    std::filesystem::create_directories(empty);
    set_service_programs_dir(empty);
    runstate::RunState::global().allow_sidecar();
    auto installed = run(
        []() -> runtime::Task<Status> { co_return co_await run_service_operation(runstate::PendingAction::Install); });
    set_service_programs_dir(std::nullopt);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().message(), "install service failed");
    auto view = runstate::RunState::global().view();
    EXPECT_EQ(view.sidecar_allowed, !service_ready);
    EXPECT_EQ(view.pending_action, std::nullopt);
    EXPECT_FALSE(view.op_in_flight);
    if (service_ready) {
      EXPECT_TRUE(view.service.is<runstate::HealthReady>()) << view.service.debug();
      // Only the first round's line.
      auto lines = log_lines();
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [&](const std::string& line) { return line.find(restored) != std::string::npos; }),
                1);
    } else {
      EXPECT_TRUE(view.service.is<runstate::HealthNotInstalled>()) << view.service.debug();
      EXPECT_THAT(log_lines(), ::testing::Contains(::testing::HasSubstr(restored)));
    }
    stop_service();
    runstate::RunState::global().reset();
  }
}

TEST_F(ServiceActionsTest, TheSystemProxyIsWrittenInsideTheSession) {
  using tarnwell_service_ipc::MacosProxyConfig;
  using tarnwell_service_ipc::ProxyApplyOutcome;
  MacosProxyConfig global{MacosProxyConfig::Kind::Global, "127.0.0.1", 7897, "localhost", ""};
  auto write = [this](const MacosProxyConfig& config) {
    return run([&config]() -> runtime::Task<Result<ProxyApplyOutcome>> {
      co_return co_await set_system_proxy_by_service(config);
    });
  };
  auto without_session = write(global);
  ASSERT_FALSE(without_session.ok());
  EXPECT_EQ(without_session.error().message(), "service owner session is not active");

  start_service(R"({"routes":[{"path":"/system-proxy","code":1009,"message":"proxy refused","times":1},)"
                R"({"path":"/system-proxy","code":0,"data":null,"times":1}]})");
  make_manager();
  set_runtime(kRuntimeConfig);
  QN_ASSERT_OK(start());
  const std::size_t sent = count_of("/system-proxy");
  auto refused = write(global);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "proxy refused");
  auto empty = write(global);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "Tarnwell Service 未返回系统代理结果");
  auto applied = write(MacosProxyConfig{});
  QN_ASSERT_OK(applied);
  EXPECT_EQ(applied->kind, ProxyApplyOutcome::Kind::Applied);
  EXPECT_EQ(count_of("/system-proxy"), sent + 3);
  std::size_t warnings = 0;
  for (const std::string& line : log_lines()) {
    warnings += line.find("set system proxy rejected by service: code=1009, proxy refused") != line.npos;
  }
  EXPECT_EQ(warnings, 1u);

  stop_service();
  auto unreachable = write(global);
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().message(), "无法连接到Tarnwell Service");
}

TEST_F(ServiceActionsTest, AConfigurationCheckBringsInTheServicesNewerGeoDatabase) {
  start_service();
  make_manager();
  set_runtime(kRuntimeConfig);
  write_file(home / "Country.mmdb", "old");
  const auto old_time = std::filesystem::last_write_time(home / "Country.mmdb") - std::chrono::hours(1);
  std::filesystem::last_write_time(home / "Country.mmdb", old_time);
  QN_ASSERT_OK(start());
  std::filesystem::path service_runtime;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "platform")) {
    if (entry.path().filename() == "config.yaml") service_runtime = entry.path().parent_path();
  }
  ASSERT_FALSE(service_runtime.empty());
  write_file(service_runtime / "Country.mmdb", "newer from the service");
  std::filesystem::last_write_time(service_runtime / "Country.mmdb",
                                   std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10));

  validate::set_runtime_file_sync(&sync_geo_databases);
  auto checked = run([]() -> runtime::Task<Result<validate::ValidationOutcome>> {
    co_return co_await validate::check_config_with_core(kRuntimeConfig);
  });
  validate::set_runtime_file_sync(nullptr);
  QN_ASSERT_OK(checked);
  EXPECT_EQ(read_file(home / "Country.mmdb"), "newer from the service");
}

}  // namespace
}  // namespace service
