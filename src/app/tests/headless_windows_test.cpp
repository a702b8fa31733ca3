// The built client under Windows as a user meets it where no desktop is
// shown (a window station that is not interactive, as a service's): it runs
// headless, starts the stand-in core on its named pipe, points the system
// proxy at the core and clears it again, and its core ends with it.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <sstream>

#include "app/testing/hidden_client.hpp"
#include "asio/testing/free_port.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"
#include "platform/registry.hpp"
#include "platform/tests/windows/win_support.hpp"
#include "platform/windows/testing/hidden_station.hpp"
#include "service-ipc/management.hpp"
#include "standins/service/service_control.hpp"

namespace {

namespace fs = std::filesystem;
namespace registry = platform::registry;
using namespace app_windows_testing;
using platform::windows_testing::HiddenStationProgram;
using namespace std::chrono_literals;

// The client as the build makes it.
class HeadlessStartFailureTest : public ClientOnHiddenStation {
 protected:
  HeadlessStartFailureTest() : ClientOnHiddenStation(QUENOR_PROGRAM) {}
};

class HeadlessWindowsTest : public StartingClientOnHiddenStation {
 protected:
  HeadlessWindowsTest() : StartingClientOnHiddenStation(QUENOR_PROGRAM) {}
};

TEST(HiddenStationTest, TheStationIsNotInteractive) {
  auto flags = platform::windows_testing::hidden_station_flags();
  QN_ASSERT_OK(flags);
  EXPECT_EQ(*flags & WSF_VISIBLE, 0u);
}

// A start that fails ends with its record: no dialog waits on a desktop
// nobody sees.
TEST_F(HeadlessStartFailureTest, AFailedStartEndsWithItsRecordAndNoDialog) {
  fs::create_directories(home / "singleton-instance.lock");
  start();
  EXPECT_EQ(client->wait(kLimit), std::optional<std::uint32_t>(1));
  const std::string record = read_text(home / "logs" / "startup.log");
  std::cout << "startup.log: " << record;
  EXPECT_NE(record.find("ERROR [Startup] failed to initialize singleton lock: "), std::string::npos) << record;
}

// On Debian's own Wine, which keeps no file security descriptor, what the
// start meets at the lock is recorded as the reason it ends.
TEST_F(HeadlessStartFailureTest, OnDebiansOwnWineTheStartEndsAtTheSingletonLocksAccessList) {
  if (!platform::testing::on_debians_own_wine()) GTEST_SKIP() << "the start goes on where file security is kept";
  start();
  EXPECT_EQ(client->wait(kLimit), std::optional<std::uint32_t>(1));
  const std::string record = read_text(home / "logs" / "startup.log");
  std::cout << "startup.log: " << record;
  EXPECT_NE(record.find("ERROR [Startup] failed to initialize singleton lock: current-user file DACL is not protected"),
            std::string::npos)
      << record;
}

TEST_F(HeadlessWindowsTest, TheSystemProxyPointsAtTheCoreUntilTheClientQuits) {
  start();
  ASSERT_TRUE(wait_for_log(kCoreRunning)) << log();
  const auto ready_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_at).count();
  // Recorded, never judged: start to core ready with the stand-in core.
  RecordProperty("start_to_core_ready_ms", std::to_string(ready_ms));
  std::cout << "start -> core ready: " << ready_ms << " ms\n";
  EXPECT_EQ(running(kCoreProgram).size(), 1u);
  EXPECT_EQ(log().find("WebView2"), std::string::npos) << log();

  EXPECT_EQ(call("patch_kestrin_config", R"({"payload":{"enable_system_proxy":true}})"),
            R"({"id":1,"ok":true,"value":null})");
  EXPECT_TRUE(holds_within(kLimit, [&] { return points_at_core(); }));
  std::cout << "on: ProxyEnable=" << shown(internet_setting("ProxyEnable"))
            << " ProxyServer=" << shown(internet_setting("ProxyServer")) << " (mixed port " << mixed << ")\n";

  client->close_input();
  EXPECT_EQ(client->wait(kLimit), std::optional<std::uint32_t>(0)) << log();
  auto enable = internet_setting("ProxyEnable");
  EXPECT_TRUE(!enable || enable->number == 0) << shown(enable);
  std::cout << "quit: ProxyEnable=" << shown(enable) << " ProxyServer=" << shown(internet_setting("ProxyServer"))
            << "\n";
  EXPECT_TRUE(holds_within(kLimit, [] { return running(kCoreProgram).empty(); }));
}

TEST_F(HeadlessWindowsTest, AForcedKillOfTheClientEndsItsCore) {
  start();
  ASSERT_TRUE(wait_for_log(kCoreRunning)) << log();
  ASSERT_EQ(running(kCoreProgram).size(), 1u);
  auto killed = platform::run_captured("C:\\windows\\system32\\taskkill.exe",
                                       {"/f", "/pid", std::to_string(client->id())}, kLimit);
  QN_ASSERT_OK(killed);
  std::cout << "taskkill: " << killed->standard_output << killed->standard_error;
  EXPECT_EQ(killed->exit_code, std::optional<std::int32_t>(0)) << killed->standard_error;
  EXPECT_TRUE(client->wait(kLimit).has_value());
  EXPECT_TRUE(holds_within(kLimit, [] { return running(kCoreProgram).empty(); }));
}

// The stand-in service, installed through the Service Control Manager with
// the stand-in core approved, runs the client's core; once it is stopped the
// client starts its own core and tells the page why.
TEST_F(HeadlessWindowsTest, TheServiceRunsTheCoreAndAStoppedServiceFallsBackToTheSidecar) {
  const fs::path core = fs::path(QUENOR_PROGRAM).parent_path() / kCoreProgram;
  auto digest = tarnwell_service_ipc::management::file_sha256(core);
  QN_ASSERT_OK(digest);
  auto installed = platform::run_captured(
      STANDIN_SERVICE_INSTALL, {"--install-service", "--install-core", core.string(), "--sha256", *digest}, kLimit);
  QN_ASSERT_OK(installed);
  ASSERT_EQ(installed->exit_code, std::optional<std::int32_t>(0)) << installed->standard_error;

  start();
  ASSERT_TRUE(wait_for_log("Core running mode changed: NotRunning -> Service")) << log();
  EXPECT_EQ(running(kCoreProgram).size(), 1u);
  // The client ends here as a crash would: the core is the service's and
  // stays with it.
  client.reset();
  EXPECT_EQ(running(kCoreProgram).size(), 1u);

  QN_ASSERT_OK(service_standin::stop_service());
  EXPECT_TRUE(holds_within(kLimit, [] { return running(kCoreProgram).empty(); }));
  fs::remove(home / "logs" / "latest.log");
  start();
  ASSERT_TRUE(wait_for_log(kCoreRunning)) << log();
  for (const char* notice : {"Starting Sidecar with Service unavailable", "Service unavailable"}) {
    std::cout << "log lines with \"" << notice << "\":\n";
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
      if (line.find(notice) != std::string::npos) std::cout << "  " << line << "\n";
    }
  }
  const std::string notice = call("take_service_fallback_notice", "{}");
  std::cout << "take_service_fallback_notice: " << notice << "\n";
  EXPECT_EQ(notice, R"({"id":1,"ok":true,"value":{"kind":"unavailable"}})");
  client->close_input();
  EXPECT_EQ(client->wait(kLimit), std::optional<std::uint32_t>(0)) << log();
}

// Internet Settings values of the wrong type or form are read as no proxy:
// the start goes on and the proxy still ends up pointing at the core.
TEST_F(HeadlessWindowsTest, MalformedInternetSettingsAreReadAsNoProxy) {
  {
    auto key = registry::Key::create(registry::Root::CurrentUser, kInternetSettings, registry::Access::QueryAndSet);
    QN_ASSERT_OK(key);
    QN_ASSERT_OK(key->set_value("ProxyEnable", registry::Value::sz("yes")));
    QN_ASSERT_OK(key->set_value("ProxyServer", registry::Value::sz("http=:;;=")));
  }
  write_text(home / "kestrin.yaml",
             "kestrin_mixed_port: " + std::to_string(mixed) + "\nenable_system_proxy: true\nproxy_host: 127.0.0.1\n");
  start();
  ASSERT_TRUE(wait_for_log(kCoreRunning)) << log();
  EXPECT_TRUE(holds_within(kLimit, [&] { return points_at_core(); }))
      << shown(internet_setting("ProxyEnable")) << " " << shown(internet_setting("ProxyServer"));
  client->close_input();
  EXPECT_EQ(client->wait(kLimit), std::optional<std::uint32_t>(0)) << log();
}

// The class the installers write per machine, written for the user by the
// client's own start: its open command names the started program.
TEST_F(HeadlessWindowsTest, TheStartRegistersTheLinkSchemeForTheUser) {
  const std::string scheme_class = R"(Software\Classes\quenor)";
  auto value_of = [](const std::string& path, std::string_view name) {
    auto key = registry::Key::open(registry::Root::CurrentUser, path, registry::Access::Query);
    if (!key.ok()) return std::optional<registry::Value>();
    auto value = key->get_value(name);
    return value.ok() ? std::optional<registry::Value>(*value) : std::nullopt;
  };
  start();
  ASSERT_TRUE(wait_for_log(kCoreRunning)) << log();
  EXPECT_EQ(value_of(scheme_class, ""), registry::Value::sz("URL:Quenor"));
  EXPECT_EQ(value_of(scheme_class, "URL Protocol"), registry::Value::sz(""));
  const std::string command = shown(value_of(scheme_class + R"(\shell\open\command)", ""));
  constexpr std::string_view kArgument = "\" \"%1\"";
  ASSERT_TRUE(command.starts_with('"') && command.ends_with(kArgument)) << command;
  const fs::path program = command.substr(1, command.size() - 1 - kArgument.size());
  std::error_code ec;
  EXPECT_TRUE(fs::equivalent(program, QUENOR_PROGRAM, ec)) << command;
  EXPECT_EQ(log().find("Failed to register the quenor link scheme"), std::string::npos) << log();
  client->close_input();
  EXPECT_EQ(client->wait(kLimit), std::optional<std::uint32_t>(0)) << log();
}

// The stand-in core on the hidden station, its controller on the pipe
// `pipe`; the first line of its output that holds `text`.
std::optional<std::string> core_says(std::optional<HiddenStationProgram>& core, const std::string& pipe,
                                     const std::string& text) {
  const fs::path program = fs::path(QUENOR_PROGRAM).parent_path() / kCoreProgram;
  const fs::path dir = fs::temp_directory_path() / "quenor-core-alone";
  write_text(dir / "config.yaml", "mixed-port: " + std::to_string(asio_testing::free_port()) + "\n");
  auto started = HiddenStationProgram::start(
      program, {"-d", dir.string(), "-f", (dir / "config.yaml").string(), "-ext-ctl-pipe", pipe}, {});
  if (!started.ok()) return std::nullopt;
  core.emplace(std::move(*started));
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto line = core->read_line(1s);
    if (line && line->find(text) != std::string::npos) return line;
  }
  return std::nullopt;
}

// The core refuses a controller pipe whose name is not a pipe's and, as
// mihomo does, runs on without it.
TEST(HeadlessWindowsCoreTest, ACoreGivenABadPipeNameSaysSoAndRunsOn) {
  std::optional<HiddenStationProgram> core;
  auto said = core_says(core, "not-a-pipe", "External controller pipe listen error: listen pipe not-a-pipe: ");
  ASSERT_TRUE(said);
  std::cout << *said << "\n";
  EXPECT_FALSE(core->wait(0ms).has_value());
}

// Recorded, never judged: the stand-in core's start to its controller pipe.
TEST(HeadlessWindowsCoreTest, TheCoreAloneServesItsPipe) {
  std::optional<HiddenStationProgram> core;
  const auto started_at = std::chrono::steady_clock::now();
  auto said = core_says(core, R"(\\.\pipe\quenor-core-alone)", "RESTful API pipe listening at: ");
  ASSERT_TRUE(said);
  const auto ready_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_at).count();
  RecordProperty("core_start_to_pipe_ms", std::to_string(ready_ms));
  std::cout << *said << "\nstand-in core start -> pipe served: " << ready_ms << " ms\n";
}

}  // namespace
