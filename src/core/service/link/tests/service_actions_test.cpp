// The fallbacks to the sidecar with their notices, the readiness wait after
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
#include "core/service/link/tests/service_link_fixture.hpp"
#include "core/service/notice_slots.hpp"
#include "core/validate/core_check.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"
#include "platform/linux/service_table.hpp"
#include "service-ipc/pipe_server_check.hpp"

namespace service {
namespace {

using link_testing::kRuntimeConfig;
using link_testing::ServiceLinkTest;
using runstate::RunningMode;
using Kind = ServiceFallbackNotice::Kind;
namespace scm = platform::service_manager;

class ServiceActionsTest : public ServiceLinkTest {
 protected:
  void SetUp() override {
    ServiceLinkTest::SetUp();
    handle::Handle::global().set_event_sink([this](const handle::KestrinEventPayloads& event) {
      if (const auto* notice = std::get_if<handle::NoticeMessage>(&event)) {
        std::lock_guard guard(lock);
        notices.push_back(notice->status);
      }
    });
  }
  void TearDown() override {
    handle::Handle::global().set_event_sink({});
    ServiceLinkTest::TearDown();
  }
  std::size_t notices_of(std::string_view status) {
    std::lock_guard guard(lock);
    return static_cast<std::size_t>(std::count(notices.begin(), notices.end(), status));
  }
  // The service registered but stopped, as the Service Control Manager has it.
  void register_stopped(scm::StartType start, std::uint32_t exit_code) {
    scm::ServiceInfo info;
    info.state = scm::State::Stopped;
    info.start_type = start;
    info.exit_code = exit_code;
    info.binary_path = STANDIN_SERVICE;
    info.start_name = "LocalSystem";
    QN_ASSERT_OK(platform::linux_impl::set_service_entry(tarnwell_service_ipc::execution::kServiceName, info));
  }

  // Installs the stand-in service with these faults and a readiness wait of
  // 61 quick attempts, then removes it again.
  Status install_with_faults(const std::string& faults) {
    set_service_programs_dir(std::filesystem::path(STANDIN_SERVICE_INSTALL).parent_path());
    keep_env("QUENOR_SERVICE_FAULTS", faults);
    LinkTimings timings = link_timings();
    timings.readiness_attempts = 61;
    timings.readiness_interval = std::chrono::milliseconds(1);
    set_link_timings(timings);
    auto installed = run(
        []() -> runtime::Task<Status> { co_return co_await run_service_operation(runstate::PendingAction::Install); });
    (void)platform::run_captured(STANDIN_SERVICE_UNINSTALL, {});
    set_service_programs_dir(std::nullopt);
    return installed;
  }

  std::mutex lock;
  std::vector<std::string> notices;
};

TEST_F(ServiceActionsTest, FallbacksToTheSidecarCarryTheirNoticeKinds) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    ServiceFallbackNotice notice;
  };
  const std::vector<Case> cases{
      {"core rejected",
       [this] { start_service(R"({"core_availability":{"kestrin-mihomo.exe":{"state":"rejected","reason":"old"}}})"); },
       {Kind::CoreRejected, "approved core was rejected: old"}},
      {"stopped and not starting with Windows",
       [this] { register_stopped(scm::StartType::Demand, 0); },
       {Kind::NotAutoStarted, ""}},
      {"unreachable", [this] { register_stopped(scm::StartType::Auto, 1); }, {Kind::Unavailable, ""}},
  };
  for (const Case& c : cases) {
    c.arrange();
    make_manager();
    set_runtime(kRuntimeConfig);
    QN_ASSERT_OK(start()) << c.name;
    EXPECT_EQ(manager->running_mode(), RunningMode::Sidecar) << c.name;
    EXPECT_EQ(notices_of(kSidecarFallbackStatus), 1u) << c.name;
    EXPECT_EQ(take_fallback_notice(), c.notice) << c.name;
    EXPECT_EQ(take_fallback_notice(), std::nullopt) << c.name;
    EXPECT_EQ(count_of("/clash/start"), 0u) << c.name;
    QN_ASSERT_OK(run([this]() -> runtime::Task<Status> { co_return co_await manager->stop_core(); }));
    stop_service();
    (void)platform::linux_impl::remove_service_entry(tarnwell_service_ipc::execution::kServiceName);
    runstate::RunState::global().reset();
    std::lock_guard guard(lock);
    notices.clear();
  }
}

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
