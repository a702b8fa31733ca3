// The fallbacks to the sidecar with their notices, the stopped service
// written into the Linux platform's service table as the Service Control
// Manager would report it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/service/fallback_notice.hpp"
#include "core/service/link/tests/service_actions_fixture.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/linux/service_table.hpp"
#include "service-ipc/pipe_server_check.hpp"

namespace service {
namespace {

using link_testing::kRuntimeConfig;
using runstate::RunningMode;
using Kind = ServiceFallbackNotice::Kind;
namespace scm = platform::service_manager;

class ServiceFallbackTest : public ServiceActionsTest {
 protected:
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
};

TEST_F(ServiceFallbackTest, FallbacksToTheSidecarCarryTheirNoticeKinds) {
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

}  // namespace
}  // namespace service
