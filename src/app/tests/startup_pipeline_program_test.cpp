// The start-up pipeline through the program: the steps that join the
// service client, the runtime build and the settings.
#include <cstdint>
#include <cstdlib>

#include <signal.h>
#include <sys/wait.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "app/tests/client_process.hpp"
#include "service-ipc/testing/service_fixture.hpp"

namespace app_testing {
namespace {

// The stand-in service in the client's own platform root and runtime
// folder, stopped with the test.
class HomeService {
 public:
  HomeService(const ClientHome& client, const std::string& faults) {
    platform::set_environment_variable("QUENOR_PLATFORM_ROOT", (client.root() / "platform").string());
    platform::set_environment_variable("XDG_RUNTIME_DIR", client.runtime_dir().string());
    platform::set_environment_variable("QUENOR_SERVICE_FAULTS", faults);
    service_testing::approve_standin_core();
    pid_ = service_testing::start_registered_service();
    platform::unset_environment_variable("QUENOR_SERVICE_FAULTS");
  }
  ~HomeService() { service_testing::stop_registered_service(pid_); }
  HomeService(const HomeService&) = delete;
  HomeService& operator=(const HomeService&) = delete;
  bool started() const { return pid_ != 0; }

 private:
  std::uint32_t pid_ = 0;
};

// Each probe of the pipe waits 200 ms for its answer: longer than the
// client's built-in attempt, well within the one start-up gives it.
TEST(StartupPipelineProgramTest, AServiceThatAnswersLateStillCarriesTheCore) {
  ClientHome client;
  seed_free_ports(client);
  HomeService service(client, R"({"routes":[{"path":"/magic","delay_ms":200,"times":1000}]})");
  ASSERT_TRUE(service.started());
  int pid = client.start();
  ASSERT_TRUE(client.wait_for_log("Core running mode changed: NotRunning -> ", 1, std::chrono::seconds(60)))
      << client.app_log();
  EXPECT_EQ(client.log_lines_with("current service IPC is unavailable"), std::vector<std::string>{});
  EXPECT_TRUE(client.wait_for_log("Core running mode changed: NotRunning -> Service")) << client.app_log();
  EXPECT_EQ(client.terminate(pid), 0);
}

// Before the first start the mixed port is checked against the user's
// service core: the service is asked whether it still runs one for this
// owner, and with none the port is the client's to take.
TEST(StartupPipelineProgramTest, TheMixedPortCheckAsksTheServiceForTheOwnersCore) {
  ClientHome client;
  std::uint16_t mixed = seed_free_ports(client);
  HomeService service(client, "");
  ASSERT_TRUE(service.started());
  int pid = client.start();
  ASSERT_TRUE(client.wait_for_log("Core running mode changed: NotRunning -> Service", 1, std::chrono::seconds(60)))
      << client.app_log();
  EXPECT_EQ(client.log_lines_with("mixed proxy port " + std::to_string(mixed)),
            std::vector<std::string>{"INFO [Service] Service no longer tracks a core for this owner (code 0, active "
                                     "false, pid None); mixed proxy port " +
                                     std::to_string(mixed) + " is unattributed"})
      << client.app_log();
  EXPECT_EQ(client.terminate(pid), 0);
}

// A client killed while the service ran its core leaves that core on the
// mixed port: the next start finds the port held by this owner's own core,
// so it keeps the port rather than moving off it, and runs on.
TEST(StartupPipelineProgramTest, AStartWhileTheServicesCoreHoldsTheMixedPortKeepsThePort) {
  ClientHome client;
  std::uint16_t mixed = seed_free_ports(client);
  HomeService service(client, "");
  ASSERT_TRUE(service.started());
  int first = client.start();
  ASSERT_TRUE(client.wait_for_log("Core running mode changed: NotRunning -> Service", 1, std::chrono::seconds(60)))
      << client.app_log();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_EQ(::waitpid(first, nullptr, 0), first);

  const std::string kept = fmt::format(
      "INFO [Setup] Mixed proxy port {} belongs to the current user's managed core; skipping fallback", mixed);
  int second = client.start();
  // The second start's output: a crash of the check shows there.
  const auto output = [&client] { return read_text(client.root() / "client-1.out"); };
  ASSERT_TRUE(client.wait_for_log("skipping fallback", 1, std::chrono::seconds(60))) << output();
  EXPECT_EQ(client.log_lines_with("skipping fallback"), std::vector<std::string>{kept});
  EXPECT_TRUE(client.wait_for_log("Core running mode changed: NotRunning -> Service", 2, std::chrono::seconds(60)))
      << client.app_log();
  EXPECT_EQ(client.terminate(second), 0) << output();
}

// The current profile brings DNS settings the user never confirmed, with
// the override on: the build switches it off, and start-up writes that back
// into the settings and tells the page.
TEST(StartupPipelineProgramTest, AnOverrideTheBuildSwitchedOffIsSavedAndNoticed) {
  ClientHome client;
  seed_free_ports(client, "enable_dns_settings: true\n");
  write_text(client.home() / "profiles.yaml",
             "current: L1\nitems:\n- uid: L1\n  type: local\n  name: Local\n  file: L1.yaml\n");
  write_text(client.home() / "profiles" / "L1.yaml",
             "proxies: []\ndns: {nameserver-policy: {a.test: 192.0.2.1}}\nrules: []\n");
  int pid = client.start();
  ASSERT_TRUE(client.wait_for_log("Core running mode changed: NotRunning -> Sidecar")) << client.app_log();
  EXPECT_EQ(
      client.log_lines_with("\"dns_override::auto_disabled\""),
      std::vector<std::string>{"INFO [Frontend] kestrin://notice-message [\"dns_override::auto_disabled\",\"\"]"});
  std::string settings = read_text(client.home() / "kestrin.yaml");
  EXPECT_NE(settings.find("profile_dns_settings:\n  L1:\n    enabled: false\n"), std::string::npos) << settings;
  EXPECT_EQ(client.terminate(pid), 0);
}

// The profile gains DNS settings the user never confirmed while the client
// runs: the update that puts them in force has the override switched off,
// and the task that start-up left running writes that back and tells the page.
TEST(StartupPipelineProgramTest, AnUpdateThatSwitchesTheOverrideOffIsSavedAndNoticed) {
  ClientHome client;
  seed_free_ports(client, "enable_dns_settings: true\n");
  write_text(client.home() / "profiles.yaml",
             "current: L1\nitems:\n- uid: L1\n  type: local\n  name: Local\n  file: L1.yaml\n");
  write_text(client.home() / "profiles" / "L1.yaml", "proxies: []\nrules: []\n");
  ClientHome::StdioChild child = client.start_stdio();
  StdioSession session(child);
  ASSERT_TRUE(client.wait_for_log("Core running mode changed: NotRunning -> Sidecar")) << client.app_log();
  ASSERT_TRUE(client.wait_for_log("应用就绪")) << client.app_log();
  std::string settings = read_text(client.home() / "kestrin.yaml");
  ASSERT_NE(settings.find("profile_dns_settings:\n  L1:\n    enabled: true\n"), std::string::npos) << settings;

  EXPECT_EQ(
      session.call(
          "save_profile_file",
          R"({"index":"L1","fileData":"proxies: []\ndns: {nameserver-policy: {a.test: 192.0.2.1}}\nrules: []\n"})"),
      R"({"id":1,"ok":true,"value":{"status":"valid"}})");
  EXPECT_EQ(session.wait_for(R"({"event":"kestrin://notice-message")"),
            R"({"event":"kestrin://notice-message","payload":["dns_override::auto_disabled",""]})");
  EXPECT_EQ(session.call("take_dns_override_notice"), R"({"id":2,"ok":true,"value":true})");
  // The notice goes out before the settings are saved.
  const std::string off = "profile_dns_settings:\n  L1:\n    enabled: false\n";
  settings = wait_for_file_text(client.home() / "kestrin.yaml",
                                [&](const std::string& text) { return text.find(off) != std::string::npos; });
  EXPECT_NE(settings.find(off), std::string::npos) << settings;
  EXPECT_EQ(client.stop_stdio(child), 0);
}

// The profiles folder is a file: the profile defaults cannot be written, so
// the runtime build is left to the runtime check, and the current profile
// cannot be read, so every attempt of that check fails: one error line.
TEST(StartupPipelineProgramTest, ARuntimeCheckThatKeepsFailingIsLoggedOnce) {
  ClientHome client;
  seed_free_ports(client);
  write_text(client.home() / "profiles.yaml",
             "current: L1\nitems:\n- uid: L1\n  type: local\n  name: Local\n  file: L1.yaml\n");
  write_text(client.home() / "profiles", "not a folder\n");
  int pid = client.start();
  ASSERT_TRUE(client.wait_for_log("Config init verification failed", 1, std::chrono::seconds(60))) << client.app_log();
  ASSERT_TRUE(client.wait_for_log("应用就绪")) << client.app_log();
  EXPECT_EQ(client.log_lines_with("Config init verification failed").size(), 1u) << client.app_log();
  EXPECT_EQ(client.terminate(pid), 0);
}

}  // namespace
}  // namespace app_testing
