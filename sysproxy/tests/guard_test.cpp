#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/registry.hpp"
#include "platform/tests/test_support.hpp"
#include "runtime/runtime.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "runtime/time.hpp"
#include "sysproxy/guard.hpp"
#include "sysproxy/internet_settings.hpp"

namespace sysproxy {
namespace {

using namespace std::chrono_literals;
using platform::registry::Access;
using platform::registry::Key;
using platform::registry::Root;
using platform::registry::Value;

class GuardTest : public platform::testing::PlatformEnvTest {
 protected:
  runtime::Runtime rt = runtime::testing::make_runtime();
  const Sysproxy expected{"127.0.0.1", "localhost;<local>", 7897, true};

  static void overwrite_server(const std::string& server) {
    auto key = Key::create(Root::CurrentUser, windows::kSettingsKey, Access::QueryAndSet);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->set_value("ProxyServer", Value::sz(server)).ok());
  }
};

TEST_F(GuardTest, AValueAnotherProcessChangesIsWrittenBackWithinAnInterval) {
  QN_ASSERT_OK(expected.apply());
  GuardMonitor guard(expected, 1s);
  EXPECT_TRUE(rt.handle().block_on([&]() -> runtime::Task<bool> { co_return co_await guard.start(); }));
  std::this_thread::sleep_for(100ms);
  overwrite_server("10.0.0.9:1080");
  // One interval normally; a loaded machine may run the tick much later.
  EXPECT_TRUE(runtime::testing::holds_within(15s, [&] {
    auto read = Sysproxy::read_registry();
    return read.ok() && *read == expected;
  }));
  guard.stop();
  EXPECT_TRUE(rt.handle().block_on(
      [&]() -> runtime::Task<bool> { co_return co_await GuardMonitor::wait_stopped(guard.subscribe_idle(), 10s); }));
  EXPECT_EQ(guard.state(), GuardState::Stopped);
}

TEST_F(GuardTest, AChangedBypassWhileRunningAsksForARestartAndAnEqualOneDoesNot) {
  GuardMonitor guard(expected, 30s);
  EXPECT_TRUE(rt.handle().block_on([&]() -> runtime::Task<bool> { co_return co_await guard.start(); }));
  EXPECT_TRUE(runtime::testing::holds_within(2s, [&] { return guard.state() == GuardState::Running; }));
  EXPECT_FALSE(rt.handle().block_on([&]() -> runtime::Task<bool> { co_return co_await guard.start(); }));
  guard.set_guard_type(expected);
  EXPECT_EQ(guard.state(), GuardState::Running);
  Sysproxy changed = expected;
  changed.bypass = "<local>";
  guard.set_guard_type(changed);
  EXPECT_EQ(guard.state(), GuardState::NeedRestart);
  // The restart stops the old task (woken from its wait) and starts anew.
  EXPECT_TRUE(rt.handle().block_on([&]() -> runtime::Task<bool> { co_return co_await guard.start(); }));
  guard.stop();
  EXPECT_TRUE(rt.handle().block_on(
      [&]() -> runtime::Task<bool> { co_return co_await GuardMonitor::wait_stopped(guard.subscribe_idle(), 10s); }));
}

TEST_F(GuardTest, AStopRightAfterTheStartLeavesTheMonitorIdleAndStartable) {
  GuardMonitor guard(GuardType{}, 1s);
  bool stopped = rt.handle().block_on([&]() -> runtime::Task<bool> {
    co_await guard.start();
    guard.stop();
    co_return co_await GuardMonitor::wait_stopped(guard.subscribe_idle(), 10s);
  });
  EXPECT_TRUE(stopped);
  EXPECT_EQ(guard.state(), GuardState::Stopped);
  EXPECT_TRUE(rt.handle().block_on([&]() -> runtime::Task<bool> { co_return co_await guard.start(); }));
  guard.stop();
  EXPECT_TRUE(rt.handle().block_on(
      [&]() -> runtime::Task<bool> { co_return co_await GuardMonitor::wait_stopped(guard.subscribe_idle(), 10s); }));
}

TEST(GuardTextTest, DebugFormsAndDurations) {
  EXPECT_EQ(debug_text(GuardType{}), "None");
  EXPECT_EQ(debug_text(GuardType{Autoproxy{"u", true}}), R"(Autoproxy(Autoproxy { url: "u", enable: true }))");
  EXPECT_EQ(duration_text(std::chrono::seconds(30)), "30s");
  EXPECT_EQ(duration_text(std::chrono::milliseconds(1500)), "1.5s");
}

}  // namespace
}  // namespace sysproxy
