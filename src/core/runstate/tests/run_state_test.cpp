#include "core/runstate/run_state.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/notify/handle.hpp"
#include "runtime/runtime_handle.hpp"
#include "core/notify/handle.hpp"
#include "error/testing/result_assertions.hpp"
#include "runtime/runtime_handle.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"

namespace runstate {
namespace {

constexpr const char* kInitialView =
    "{\"mode\":\"NotRunning\",\"service\":\"unknown\",\"serviceUnavailableReason\":null,\"pendingAction\":null,"
    "\"sidecarAllowed\":false,\"isAdmin\":false,\"opInFlight\":false,\"serviceUsable\":false,\"tunCapable\":false,"
    "\"serviceNeedsAttention\":false}";

// Records the published views for one test.
class Published {
 public:
  Published() {
    handle::Handle::global().set_event_sink([this](const handle::KestrinEventPayloads& event) {
      if (auto* changed = std::get_if<handle::RunStateChanged>(&event)) {
        std::lock_guard guard(lock_);
        views_.push_back(changed->view_json);
      }
    });
  }
  ~Published() { handle::Handle::global().set_event_sink({}); }
  std::vector<std::string> views() {
    std::lock_guard guard(lock_);
    return views_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> views_;
};

// Each test starts from the store as the process made it, with the same
// sequence of operations bringing it back to Unknown at the end.
void reset(RunState& state) {
  state.set_service_health(ServiceHealthKind::unknown());
  state.revoke_sidecar();
  state.set_pending_action(std::nullopt);
}

TEST(RunStateTest, InitialViewIsExactly) { EXPECT_EQ(RunState::global().view().serialize(), kInitialView); }

TEST(RunStateTest, SameUnavailableReasonTwiceOnlyMovesObservation) {
  auto& state = RunState::global();
  Published published;
  state.set_service_health(ServiceHealthKind::unavailable("pipe gone"));
  auto revision = state.revision();
  auto observation = state.observation();
  state.set_service_health(ServiceHealthKind::unavailable("pipe gone"));
  EXPECT_EQ(state.revision(), revision);
  EXPECT_EQ(state.observation(), observation + 1);
  state.set_service_health(ServiceHealthKind::unavailable("other"));
  EXPECT_EQ(state.revision(), revision + 1);
  auto views = published.views();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0],
            "{\"mode\":\"NotRunning\",\"service\":\"unavailable\",\"serviceUnavailableReason\":\"pipe gone\","
            "\"pendingAction\":null,\"sidecarAllowed\":false,\"isAdmin\":false,\"opInFlight\":false,"
            "\"serviceUsable\":false,\"tunCapable\":false,\"serviceNeedsAttention\":true}");
  reset(state);
}

TEST(RunStateTest, StaleProbeResultIsDiscarded) {
  auto& state = RunState::global();
  state.set_service_health(ServiceHealthKind::not_installed());
  auto generation = state.begin_probe();
  state.allow_sidecar();
  EXPECT_EQ(state.apply_probe_result(ServiceHealthKind::ready(), generation), ServiceHealthKind::not_installed());
  EXPECT_TRUE(state.view().sidecar_allowed);
  auto fresh = state.begin_probe();
  EXPECT_EQ(state.apply_probe_result(ServiceHealthKind::ready(), fresh), ServiceHealthKind::ready());
  EXPECT_FALSE(state.view().sidecar_allowed);
  reset(state);
}

TEST(RunStateTest, RefusalsChangeNothing) {
  auto& state = RunState::global();
  state.set_service_health(ServiceHealthKind::ready());
  auto refused = state.allow_sidecar_from_service_state();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "sidecar cannot be allowed from service state StoredService { health: Ready, pending: None, "
            "sidecar_allowed: false }");
  state.set_pending_action(PendingAction::Uninstall);
  auto fallback = state.fall_back_to_sidecar(ServiceHealthKind::unavailable("x"));
  ASSERT_FALSE(fallback.ok());
  EXPECT_EQ(fallback.error().message(), "cannot fall back while a service operation is pending");
  EXPECT_TRUE(state.view().service.is<HealthReady>());
  EXPECT_EQ(service_status_of(state.view()).kind, ServiceStatusKind::UninstallRequired);
  reset(state);
}

TEST(RunStateTest, InstallRequestAndFallbackFromNotInstalled) {
  auto& state = RunState::global();
  state.set_service_health(ServiceHealthKind::not_installed());
  EXPECT_EQ(service_status_of(state.view()).kind, ServiceStatusKind::NotInstalled);
  QN_ASSERT_OK(state.request_install());
  EXPECT_EQ(service_status_of(state.view()).kind, ServiceStatusKind::InstallRequired);
  EXPECT_TRUE(state.view().service_needs_attention());
  QN_ASSERT_OK(state.allow_sidecar_from_service_state());
  EXPECT_EQ(service_status_of(state.view()).kind, ServiceStatusKind::SidecarAllowed);
  reset(state);
}

TEST(RunStateTest, ReadyWithOperationInFlightIsNotUsable) {
  auto& state = RunState::global();
  state.set_service_health(ServiceHealthKind::ready());
  {
    auto guard = state.begin_service_operation();
    QN_ASSERT_OK(guard);
    auto view = state.view();
    EXPECT_FALSE(view.service_usable());
    EXPECT_EQ(view.tun_capable(), view.is_admin);
    EXPECT_FALSE(state.begin_service_operation().ok());
  }
  EXPECT_TRUE(state.view().service_usable());
  reset(state);
}

TEST(RunStateTest, DerivedFlagsFollowHealthAdminPendingAndSidecar) {
  struct Case {
    ServiceHealthKind health;
    bool admin;
    std::optional<PendingAction> pending;
    bool sidecar;
    bool in_flight;
    bool usable;
    bool tun;
    bool attention;
  };
  const auto ready = ServiceHealthKind::ready();
  const auto missing = ServiceHealthKind::not_installed();
  const auto mismatch = ServiceHealthKind::version_mismatch();
  const auto down = ServiceHealthKind::unavailable("pipe closed");
  for (const Case& c : std::vector<Case>{
           {ready, false, std::nullopt, false, false, true, true, false},
           {missing, true, std::nullopt, false, false, false, true, false},
           {missing, false, std::nullopt, false, false, false, false, false},
           {missing, false, PendingAction::Install, true, false, false, false, true},
           {ready, false, PendingAction::Reinstall, false, false, true, true, true},
           {mismatch, false, std::nullopt, false, false, false, false, true},
           {mismatch, false, std::nullopt, true, false, false, false, false},
           {down, false, std::nullopt, false, false, false, false, true},
           {down, true, PendingAction::ForceReinstall, false, true, false, true, false},
           {ready, false, std::nullopt, false, true, false, false, false},
       }) {
    RunStateView view;
    view.service = c.health;
    view.is_admin = c.admin;
    view.pending_action = c.pending;
    view.sidecar_allowed = c.sidecar;
    view.op_in_flight = c.in_flight;
    SCOPED_TRACE(view.serialize());
    EXPECT_EQ(view.service_usable(), c.usable);
    EXPECT_EQ(view.tun_capable(), c.tun);
    EXPECT_EQ(view.service_needs_attention(), c.attention);
    const std::string json = view.serialize();
    EXPECT_NE(json.find(fmt::format("\"serviceUsable\":{},\"tunCapable\":{},\"serviceNeedsAttention\":{}}}", c.usable,
                                    c.tun, c.attention)),
              std::string::npos);
  }
  RunStateView down_view;
  down_view.service = down;
  EXPECT_NE(down_view.serialize().find("\"service\":\"unavailable\",\"serviceUnavailableReason\":\"pipe closed\""),
            std::string::npos)
      << down_view.serialize();
}

TEST(RunStateTest, SettledViewWaitsForTheOperationToEnd) {
  auto runtime = runtime::Runtime::build();
  QN_ASSERT_OK(runtime);
  auto& state = RunState::global();
  auto settled_now = runtime->handle().block_on([&]() -> runtime::Task<bool> {
    auto view = co_await state.settled_view();
    co_return !view.op_in_flight;
  });
  EXPECT_TRUE(settled_now);
  auto guard = state.begin_service_operation();
  QN_ASSERT_OK(guard);
  auto ended = std::make_shared<std::optional<ServiceOperationGuard>>(std::move(*guard));
  auto status = runtime->handle().block_on([&]() -> runtime::Task<ServiceStatus> {
    runtime::spawn([ended]() -> runtime::Task<void> {
      co_await runtime::sleep(std::chrono::milliseconds(30));
      ended->reset();
    });
    co_return co_await state.settled_service_status();
  });
  EXPECT_EQ(status.kind, ServiceStatusKind::Checking);
  EXPECT_FALSE(state.view().op_in_flight);
}

}  // namespace
}  // namespace runstate
