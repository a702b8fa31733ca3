#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "core/notify/pending_failures.hpp"
#include "core/proxy_control/proxy_control.hpp"
#include "core/proxy_control/sysproxy_failure.hpp"
#include "core/sysopt/sysopt.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/registry.hpp"
#include "runtime/join_all.hpp"
#include "runtime/runtime.hpp"
#include "runtime/testing/eventually.hpp"
#include "runtime/testing/test_runtime.hpp"
#include "startup/local_server.hpp"
#include "sysproxy/internet_settings.hpp"
#include "sysproxy/testing/wininet_standin.hpp"
#include "utils/testing/temp_home.hpp"

namespace proxy_control {
namespace {

using namespace std::chrono_literals;
using notification::FailedOperation;
using platform::registry::Access;
using platform::registry::Key;
using platform::registry::Root;
using platform::registry::Value;
using sysopt::Sysopt;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::uint16_t kServerPort = 33331;

class SystemProxyTest : public TempHomeTest {
 protected:
  runtime::Runtime rt = runtime::testing::make_runtime();

  void TearDown() override {
    stop_guard();
    TempHomeTest::TearDown();
  }

  template <class F>
  auto run(F make_task) {
    return rt.handle().block_on(std::move(make_task));
  }

  void settings(std::function<void(IKestrin&)> change) {
    run([change]() -> runtime::Task<void> {
      Draft<IKestrin> layer = co_await Config::kestrin();
      layer.edit_draft([&](IKestrin& record) {
        record = IKestrin{};
        record.proxy_host = TriStr("127.0.0.1");
        change(record);
      });
      layer.apply();
    });
  }

  Status write(FailedOperation operation = FailedOperation::SystemProxyRestore) {
    return run([operation]() -> runtime::Task<Status> { co_return co_await run_in_span(operation); });
  }
  Status clear() {
    return run([]() -> runtime::Task<Status> { co_return co_await retry_operation(); });
  }
  void refresh() {
    run([]() -> runtime::Task<void> { co_await refresh_guard(); });
  }
  void stop_guard() {
    run([]() -> runtime::Task<void> { co_await lock(); });
  }

  // The option writes of the calls that succeeded, without the enumeration.
  static std::vector<std::string> writes() {
    std::vector<std::string> out;
    for (const std::string& call : sysproxy::testing::successful_calls()) {
      if (call.rfind("RasEnumEntriesW", 0) != 0) out.push_back(call);
    }
    return out;
  }
  static std::optional<Value> user_value(std::string_view name) {
    auto key = Key::open(Root::CurrentUser, sysproxy::windows::kSettingsKey, Access::Query);
    if (!key.ok()) return std::nullopt;
    auto value = key->get_value(name);
    if (!value.ok()) return std::nullopt;
    return *value;
  }
  static void overwrite_server(const std::string& server) {
    auto key = Key::create(Root::CurrentUser, sysproxy::windows::kSettingsKey, Access::QueryAndSet);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->set_value("ProxyServer", Value::sz(server)).ok());
  }
};

// First in the binary: the port is process-wide and kept once stored.
TEST_F(SystemProxyTest, BeforeTheEmbeddedServerHasAPortNothingIsWritten) {
  settings([](IKestrin& s) { s.enable_system_proxy = true; });
  Status written = write();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(), "embedded server port is not initialized");
  EXPECT_TRUE(sysproxy::testing::calls().empty());
  server::store_embedded_server_port(kServerPort);
}

TEST_F(SystemProxyTest, EachModeSwitchesTheOldSettingOffBeforeTheNewOneOn) {
  server::store_embedded_server_port(kServerPort);
  sysproxy::testing::set_phone_book({"vpn"});
  const std::string bypass = std::string(sysopt::DEFAULT_BYPASS);
  const std::string manual = "flags=3\tserver=127.0.0.1:7897\tbypass=" + bypass;
  const std::string pac = "flags=13\tpac=http://127.0.0.1:33331/commands/pac";
  struct Case {
    std::function<void(IKestrin&)> settings;
    std::string first;
    std::string second;
  };
  const Case cases[] = {
      {[](IKestrin& s) { s.enable_system_proxy = true; }, "flags=1", manual},
      {[](IKestrin& s) {
         s.enable_system_proxy = true;
         s.proxy_auto_config = true;
       },
       "flags=1", pac},
      {[](IKestrin&) {}, "flags=1", "flags=1"},
  };
  for (const Case& c : cases) {
    settings(c.settings);
    sysproxy::testing::clear_calls();
    QN_ASSERT_OK(write());
    auto sent = [](const std::string& options) {
      return std::vector<std::string>{"InternetSetOptionW\t75\tLAN\t" + options,
                                      "InternetSetOptionW\t75\tRAS:vpn\t" + options, "InternetSetOptionW\t95",
                                      "InternetSetOptionW\t37"};
    };
    std::vector<std::string> expected = sent(c.first);
    for (const std::string& call : sent(c.second)) expected.push_back(call);
    EXPECT_EQ(writes(), expected) << c.second;
  }
  settings([](IKestrin& s) {
    s.enable_system_proxy = true;
    s.proxy_auto_config = true;
  });
  QN_ASSERT_OK(write());
  EXPECT_EQ(user_value("AutoConfigURL"), Value::sz("http://127.0.0.1:33331/commands/pac"));
  EXPECT_EQ(user_value("ProxyEnable"), Value::dword(0));
}

TEST_F(SystemProxyTest, ASecondWriteFailingAfterTheFirstForcesBothOff) {
  server::store_embedded_server_port(kServerPort);
  settings([](IKestrin& s) {
    s.enable_system_proxy = true;
    s.enable_proxy_guard = true;
  });
  sysproxy::testing::fail_calls("5 5");  // PAC off: LAN, size, 95, 37; then the manual LAN write
  Status written = write();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(), kPartialApplyText);
  EXPECT_TRUE(written.error().is<PartialApplyError>());
  EXPECT_EQ(user_value("ProxyEnable"), Value::dword(0));
  EXPECT_EQ(Sysopt::global().guard.guard_type(), sysproxy::GuardType{});
  EXPECT_EQ(Sysopt::global().guard.state(), sysproxy::GuardState::Stopped);
}

TEST_F(SystemProxyTest, AFailingFirstWriteStartsAnActiveGuardAgain) {
  server::store_embedded_server_port(kServerPort);
  settings([](IKestrin& s) {
    s.enable_system_proxy = true;
    s.enable_proxy_guard = true;
    s.proxy_guard_duration = 30;
  });
  QN_ASSERT_OK(write());
  refresh();
  ASSERT_EQ(Sysopt::global().guard.state(), sysproxy::GuardState::Running);
  sysproxy::testing::clear_calls();
  sysproxy::testing::fail_calls("1 5");
  Status written = write();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(), "Windows system call failed: 0x80070005");
  EXPECT_EQ(writes().size(), 0u);
  EXPECT_TRUE(runtime::testing::holds_within(
      2s, [] { return Sysopt::global().guard.state() == sysproxy::GuardState::Running; }));
}

TEST_F(SystemProxyTest, TheGuardWritesBackWithinAnIntervalOnlyWhileItIsOn) {
  server::store_embedded_server_port(kServerPort);
  for (bool guard_on : {true, false}) {
    settings([guard_on](IKestrin& s) {
      s.enable_system_proxy = true;
      s.enable_proxy_guard = guard_on;
      s.proxy_guard_duration = 1;
    });
    QN_ASSERT_OK(write());
    refresh();
    std::this_thread::sleep_for(100ms);
    overwrite_server("10.1.1.1:1");
    // A loaded machine may delay the guard's one-second tick well past it;
    // the guard-off case only has to stay unrestored past one interval.
    bool restored = runtime::testing::holds_within(guard_on ? 15s : 1500ms, [] {
      auto read = sysproxy::Sysproxy::read_registry();
      return read.ok() && read->host == "127.0.0.1";
    });
    EXPECT_EQ(restored, guard_on);
  }
}

TEST_F(SystemProxyTest, ClearRetriesFailedWindowsCallsAndLeavesAPendingFailure) {
  server::store_embedded_server_port(kServerPort);
  sysproxy::testing::fail_calls("1+ 5");
  Status cleared = clear();
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error().message(), "a Windows system call failed while writing the system proxy");
  std::size_t lan_attempts = 0;
  for (const auto& call : sysproxy::testing::calls()) {
    if (call.text == "InternetSetOptionW\t75\tLAN\tflags=1") ++lan_attempts;
  }
  EXPECT_EQ(lan_attempts, 6u);  // both direct writes in each of three attempts
  auto pending = notification::pending_failures();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].code, "SYSPROXY_SYSTEM_CALL_FAILED");
  EXPECT_EQ(pending[0].operation, FailedOperation::SystemProxyRestore);
  EXPECT_THAT(pending[0].detail, HasSubstr("Windows system call failed: 0x80070005"));
  notification::resolve_pending_failures(FailedOperation::SystemProxyRestore);
}

TEST_F(SystemProxyTest, TwoClearsAtOnceWriteOnceAndReportOneResult) {
  server::store_embedded_server_port(kServerPort);
  sysproxy::testing::fail_calls("1 5");
  auto joined = run([]() -> runtime::Task<std::vector<Result<Status>>> {
    std::vector<runtime::Task<Status>> clears;
    clears.push_back(clear_inner());
    clears.push_back(clear_inner());
    co_return co_await runtime::join_all(std::move(clears));
  });
  std::vector<Status> results;
  for (auto& one : joined) {
    ASSERT_TRUE(one.ok());
    results.push_back(*one);
  }
  ASSERT_EQ(results.size(), 2u);
  ASSERT_FALSE(results[0].ok());
  ASSERT_FALSE(results[1].ok());
  EXPECT_EQ(results[0].error().chain(), results[1].error().chain());
  EXPECT_EQ(writes().size(), 3u);  // once: the PAC turn-off (LAN, 95, 37) after the failed first write
}

TEST(BypassTest, TheThreeRules) {
  const std::string custom = "a.example";  // nine characters
  struct Case {
    bool include_default;
    std::string custom;
    std::string expected;
  };
  const std::string defaults(sysopt::DEFAULT_BYPASS);
  const Case cases[] = {
      {true, "", defaults},
      {false, "", defaults},
      {true, custom, defaults + ";" + custom},
      {false, custom, custom},
      {true, " x ;", defaults + "; x ;"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sysopt::effective_bypass(c.include_default, c.custom), c.expected);
  EXPECT_EQ(defaults.size(), 190u);
}

TEST(CombineRollbackTest, TheSystemProxyCodeAndThePartialMarkerSurvive) {
  auto core_not_ready = [] { return sysproxy_error(SysproxyFailure{SysproxyFailureKind::CoreNotReady, {}}); };
  Error combined = combine_rollback_failure(Error("op failed"), core_not_ready());
  EXPECT_EQ(combined.message(), "this rollback followed an earlier failure: op failed");
  EXPECT_EQ(combined.find<SysproxyFailure>()->code(), "SYSPROXY_CORE_NOT_READY");

  Error plain = combine_rollback_failure(Error("op failed"), Error("undo failed"));
  EXPECT_EQ(plain.chain(), "the rollback that followed also failed: undo failed: op failed");
  EXPECT_EQ(plain.find<SysproxyFailure>(), nullptr);

  Error partial = Error("write failed").context(std::string(kPartialApplyText)).with(PartialApplyError{});
  Error marked = combine_rollback_failure(partial, core_not_ready());
  EXPECT_EQ(marked.message(), kPartialApplyText);
  EXPECT_NE(marked.find<SysproxyFailure>(), nullptr);
  Error kept = combine_rollback_failure(partial, Error("undo failed"));
  EXPECT_EQ(kept.message(), "the rollback that followed also failed: undo failed");
  EXPECT_TRUE(kept.is<PartialApplyError>());
}

}  // namespace
}  // namespace proxy_control
