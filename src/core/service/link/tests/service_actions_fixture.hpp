#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/notify/handle.hpp"
#include "core/service/link/core_install.hpp"
#include "core/service/link/link_timings.hpp"
#include "core/service/link/service_actions.hpp"
#include "core/service/link/tests/service_link_fixture.hpp"
#include "platform/captured_run.hpp"

// The service link's fixture with the notices the actions raise recorded and
// the stand-in service installed with faults.
namespace service {

class ServiceActionsTest : public link_testing::ServiceLinkTest {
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

}  // namespace service
