// The system proxy written once a core is ready, on the client's own road to
// the operating system's settings (the WinINet and registry stand-ins).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/manager/lifecycle/tests/lifecycle_fixture.hpp"
#include "core/proxy_control/sysproxy_failure.hpp"
#include "core/runstate/running_mode.hpp"
#include "platform/registry.hpp"
#include "sysproxy/testing/wininet_standin.hpp"

namespace {

using manager::LocalSystemProxy;
using manager::SystemProxyLink;
using notification::FailedOperation;
using platform::registry::Access;
using platform::registry::Key;
using platform::registry::Root;

// The client's own system proxy; the core's readiness is revoked while the
// write runs, as a core that stops at that moment would.
class RevokedDuringWrite final : public SystemProxyLink {
 public:
  // A raw pointer, since the manager holds this link through a shared_ptr and owning it back would
  // keep both alive. It can be set only after make_manager, and must be set before the first
  // apply.
  manager::CoreLifecycleManager* manager = nullptr;  // owns this link
  runtime::Task<bool> stop_guard() override { co_return co_await local_.stop_guard(); }
  runtime::Task<Status> clear_with_retry(FailedOperation operation) override {
    co_return co_await local_.clear_with_retry(operation);
  }
  runtime::Task<Status> apply(FailedOperation operation) override {
    Status written = co_await local_.apply(operation);
    // Revoked after the write has finished but before its result is handed back, so the manager
    // gets a successful write together with a core that is no longer ready.
    manager->mark_core_not_ready();
    co_return written;
  }
  runtime::Task<Status> refresh_guard() override { co_return co_await local_.refresh_guard(); }

 private:
  LocalSystemProxy local_;
};

constexpr std::string_view kInternetSettings = R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings)";

class ApplyAfterStartTest : public manager_testing::LifecycleTest {
 protected:
  void SetUp() override {
    LifecycleTest::SetUp();
    run([]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft([](IKestrin& s) {
        s.proxy_host = TriStr("127.0.0.1");
        s.enable_system_proxy = true;
      });
      layer.apply();
    });
  }
  void TearDown() override {
    // The tests set the mode by hand with no core process behind it, so it is put back before the
    // base TearDown calls stop_core.
    manager->set_not_running();
    LifecycleTest::TearDown();
  }
  Status apply() {
    return run([this]() -> runtime::Task<Status> { co_return co_await manager->apply_proxy_after_start(); });
  }
  // Reads the value back from the registry. An absent key or value gives nullopt, which stays
  // distinct from a stored 0.
  static std::optional<std::uint64_t> proxy_enable() {
    auto key = Key::open(Root::CurrentUser, kInternetSettings, Access::Query);
    if (!key.ok()) return std::nullopt;
    auto value = key->get_value("ProxyEnable");
    if (!value.ok()) return std::nullopt;
    return value->number;
  }
};

TEST_F(ApplyAfterStartTest, ACoreNotReadyGetsNothingWritten) {
  make_manager();
  // The first pass has no running core, the second has Sidecar mode without mark_core_ready. Both
  // must fail alike, which shows that the mode alone does not count as readiness.
  for (bool running : {false, true}) {
    if (running) manager->set_running_mode(runstate::RunningMode::Sidecar);
    Status applied = apply();
    ASSERT_FALSE(applied.ok());
    ASSERT_NE(applied.error().find<proxy_control::SysproxyFailure>(), nullptr);
    EXPECT_EQ(applied.error().find<proxy_control::SysproxyFailure>()->code(), "SYSPROXY_CORE_NOT_READY");
    EXPECT_THAT(applied.error().chain(), ::testing::EndsWith(": cannot apply system proxy before core readiness"));
    // No call of any kind may have been made: the refusal has to come before the write, not as a
    // cleanup after it.
    EXPECT_TRUE(sysproxy::testing::calls().empty());
  }
}

TEST_F(ApplyAfterStartTest, ReadinessRevokedDuringTheWriteClearsItAgain) {
  auto link = std::make_shared<RevokedDuringWrite>();
  make_manager({}, nullptr, link);
  link->manager = manager.get();
  manager->set_running_mode(runstate::RunningMode::Sidecar);
  // The core has to be ready at the outset; otherwise apply would be refused before it reached the
  // link, and the revocation during the write would never happen.
  manager->mark_core_ready();

  Status applied = apply();
  ASSERT_FALSE(applied.ok());
  ASSERT_NE(applied.error().find<proxy_control::SysproxyFailure>(), nullptr);
  EXPECT_EQ(applied.error().find<proxy_control::SysproxyFailure>()->kind,
            proxy_control::SysproxyFailureKind::CoreNotReady);
  EXPECT_EQ(applied.error().chain(),
            "the core is not ready, so the system proxy was not enabled: core readiness changed while applying "
            "system proxy");
  // An exact 0 is wanted: a missing value would read as nullopt and fail the comparison.
  EXPECT_EQ(proxy_enable(), std::optional<std::uint64_t>(0));
  // Written on, then cleared: a manual LAN write, and the last LAN write direct.
  std::vector<std::string> lan;
  for (const std::string& call : sysproxy::testing::successful_calls()) {
    if (call.rfind("InternetSetOptionW\t75\tLAN\t", 0) == 0) lan.push_back(call);
  }
  ASSERT_FALSE(lan.empty());
  // Shows that the proxy really was switched on first. Without this check the test would also pass
  // if only the clearing write had been made.
  EXPECT_THAT(lan, ::testing::Contains(::testing::HasSubstr("\tflags=3\t")));
  EXPECT_THAT(lan.back(), ::testing::HasSubstr("\tflags=1"));
}

}  // namespace
