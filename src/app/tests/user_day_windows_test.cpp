// A user's day with the installed Windows client, run headless under Wine:
// the program from the install tree on a window station that is not
// interactive, each case in a Wine prefix of its own, against subscriptions
// served on loopback. Every step prints its result and its time; the
// Internet Settings are printed as the registry holds them after each
// system-proxy step.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>
#include <string>

#include "app/testing/hidden_client.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"
#include "platform/environment.hpp"
#include "platform/windows/testing/hidden_station.hpp"
#include "standins/service/service_control.hpp"
#include "utils/network/testing/subscription_server.hpp"
#include "yaml/reader.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app_windows_testing;
using platform::windows_testing::HiddenStationProgram;
using namespace std::chrono_literals;

constexpr const char* kFirstSubscription = R"(proxies:
- {name: a, type: http, server: 127.0.0.1, port: 1}
- {name: b, type: http, server: 127.0.0.1, port: 2}
proxy-groups:
- {name: Pick, type: select, proxies: [a, b]}
rules:
- MATCH,Pick
)";
constexpr const char* kSecondSubscription = R"(proxies:
- {name: c, type: http, server: 127.0.0.1, port: 3}
- {name: d, type: http, server: 127.0.0.1, port: 4}
proxy-groups:
- {name: Route, type: select, proxies: [c, d]}
rules:
- MATCH,Route
)";
constexpr const char* kValid = R"("ok":true,"value":{"status":"valid"}})";

std::string ok_null(int id) { return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":null}"; }

// One step of the day: on its end it prints its name, whether its checks
// held and how long it took, and records the time in the test's report.
class Step {
 public:
  explicit Step(std::string name) : name_(std::move(name)), failures_before_(failed_parts()) {}
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
  ~Step() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began_).count();
    const bool held = failed_parts() == failures_before_;
    std::cout << "[step] " << name_ << ": " << (held ? "passed" : "FAILED") << " in " << ms << " ms" << std::endl;
    ::testing::Test::RecordProperty("step_" + name_ + "_ms", std::to_string(ms));
  }

 private:
  static int failed_parts() {
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed() ? 1 : 0;
    return failed;
  }

  std::string name_;
  int failures_before_;
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
};

void print_internet_settings(const std::string& when) {
  std::cout << "Internet Settings " << when << ": ProxyEnable=" << shown(internet_setting("ProxyEnable"))
            << " ProxyServer=" << shown(internet_setting("ProxyServer"))
            << " ProxyOverride=" << shown(internet_setting("ProxyOverride"))
            << " DefaultConnectionSettings=" << default_connection_settings().value_or("(missing)") << std::endl;
}

// The runtime configurations the service was handed to run or stage, in
// the order it read them from its request log.
std::vector<std::string> configurations_handed(const fs::path& request_log) {
  std::vector<std::string> handed;
  std::istringstream lines(read_text(request_log));
  for (std::string line; std::getline(lines, line);) {
    boost::system::error_code ec;
    boost::json::value request = boost::json::parse(line, ec);
    if (ec || !request.is_object()) continue;
    const boost::json::value* path = request.as_object().if_contains("path");
    const boost::json::value* body = request.as_object().if_contains("body");
    if (!path || !body || !body->is_string()) continue;
    if (*path != "/clash/start" && *path != "/clash/stage-runtime") continue;
    boost::json::value parsed = boost::json::parse(body->as_string(), ec);
    if (ec || !parsed.is_object()) continue;
    // A start carries the bundle as its payload's runtime, a staging as its
    // payload.
    const boost::json::value* bundle = parsed.as_object().if_contains("payload");
    if (bundle && bundle->is_object() && *path == "/clash/start") bundle = bundle->as_object().if_contains("runtime");
    const boost::json::value* yaml = bundle && bundle->is_object() ? bundle->as_object().if_contains("yaml") : nullptr;
    if (yaml && yaml->is_string()) handed.emplace_back(yaml->as_string());
  }
  return handed;
}

bool tun_enabled(const std::string& configuration) {
  auto parsed = yaml::parse(configuration);
  if (!parsed.ok() || !parsed->is_mapping()) return false;
  const yaml::YamlValue* tun = parsed->as_mapping().find("tun");
  const yaml::YamlValue* enable = tun && tun->is_mapping() ? tun->as_mapping().find("enable") : nullptr;
  return enable && enable->is_bool() && enable->as_bool();
}

bool proxy_off() {
  auto enable = internet_setting("ProxyEnable");
  return !enable || enable->number == 0;
}

class UserDayTest : public StartingClientOnHiddenStation {
 protected:
  UserDayTest() : StartingClientOnHiddenStation(QUENOR_INSTALLED_PROGRAM) {}

  void start_until_core_runs() {
    Step step("start");
    start();
    ASSERT_TRUE(wait_for_log(kCoreRunning)) << log();
  }
  // The id the next call gets.
  int next_call() const { return next_id; }
  // A selector group's current member as the client's proxy view shows it.
  std::string now_of(const std::string& group) {
    const std::string view = call("get_current_node_view", R"({"group":")" + group + R"("})");
    const std::string marker = R"("name":")" + group + R"(","type":"Selector","now":")";
    const auto at = view.find(marker);
    if (at == std::string::npos) return "(no " + group + " in " + view + ")";
    const auto begin = at + marker.size();
    return view.substr(begin, view.find('"', begin) - begin);
  }
  // The remote profiles' uids by their subscription URL.
  std::map<std::string, std::string> remote_profiles() {
    std::map<std::string, std::string> found;
    const std::string answer = call("get_profiles", "{}");
    boost::system::error_code ec;
    boost::json::value parsed = boost::json::parse(answer, ec);
    if (ec || !parsed.is_object()) return found;
    const boost::json::value* items = parsed.as_object().if_contains("value");
    if (items != nullptr && items->is_object()) items = items->as_object().if_contains("items");
    if (items == nullptr || !items->is_array()) return found;
    for (const boost::json::value& item : items->as_array()) {
      const boost::json::object& record = item.as_object();
      const boost::json::value* url = record.if_contains("url");
      const boost::json::value* uid = record.if_contains("uid");
      if (url && uid && url->is_string() && uid->is_string())
        found.emplace(std::string(url->as_string()), std::string(uid->as_string()));
    }
    return found;
  }
  void quit_with_the_proxy_cleared_and_no_core() {
    Step step("quit");
    client->close_input();
    EXPECT_EQ(client->wait(kLimit), std::optional<std::uint32_t>(0)) << log();
    EXPECT_TRUE(proxy_off()) << shown(internet_setting("ProxyEnable"));
    print_internet_settings("after the quit");
    EXPECT_TRUE(holds_within(kLimit, [] { return running(kCoreProgram).empty(); }));
  }

  network::testing::SubscriptionServer origin;
};

TEST_F(UserDayTest, ImportsTwoSubscriptionsSwitchesBetweenThemAndSwitchesANode) {
  origin.route("/first", network::testing::respond(kFirstSubscription));
  origin.route("/second", network::testing::respond(kSecondSubscription));
  start_until_core_runs();
  std::map<std::string, std::string> uids;
  {
    Step step("import");
    for (const char* path : {"/first", "/second"}) {
      const int id = next_call();
      EXPECT_EQ(call("import_profile", R"({"url":")" + origin.url(path) + R"(","option":null})"), ok_null(id));
    }
    uids = remote_profiles();
    ASSERT_EQ(uids.size(), 2u) << call("get_profiles", "{}");
    EXPECT_EQ(origin.requests().size(), 2u);
  }
  {
    Step step("switch profiles");
    for (const char* path : {"/first", "/second"}) {
      const std::string answer =
          call("patch_profiles_config", R"({"profiles":{"current":")" + uids[origin.url(path)] + R"("}})");
      EXPECT_TRUE(answer.ends_with(kValid)) << answer;
    }
    EXPECT_EQ(now_of("Route"), "c");
    const std::string yaml = call("get_runtime_yaml", "{}");
    EXPECT_EQ(yaml.find("name: a"), std::string::npos) << yaml;
  }
  {
    Step step("switch a node");
    const int id = next_call();
    EXPECT_EQ(call("switch_proxy_node", R"({"groupName":"Route","proxyName":"d","unfix":false})"), ok_null(id));
    EXPECT_EQ(now_of("Route"), "d");
  }
  quit_with_the_proxy_cleared_and_no_core();
}

TEST_F(UserDayTest, TheSystemProxyPointsAtTheCoreWhileOnAndIsClearedWhenOff) {
  start_until_core_runs();
  {
    Step step("system proxy on");
    const int id = next_call();
    EXPECT_EQ(call("patch_kestrin_config", R"({"payload":{"enable_system_proxy":true}})"), ok_null(id));
    EXPECT_TRUE(holds_within(kLimit, [&] { return points_at_core(); }));
    EXPECT_TRUE(internet_setting("ProxyOverride").has_value());
    print_internet_settings("with the proxy on");
  }
  {
    Step step("system proxy off");
    const int id = next_call();
    EXPECT_EQ(call("patch_kestrin_config", R"({"payload":{"enable_system_proxy":false}})"), ok_null(id));
    EXPECT_TRUE(holds_within(kLimit, [&] {
      client->pump();
      return proxy_off();
    }));
    print_internet_settings("with the proxy off");
  }
  quit_with_the_proxy_cleared_and_no_core();
}

// The service stand-in, installed by the client through the Service Control
// Manager, runs the core and is handed the configuration with TUN on; Wine
// has no TUN adapter, so what the service is given is what is checked.
TEST_F(UserDayTest, TheServiceInstalledByTheClientRunsTheCoreAndIsHandedTun) {
  const fs::path requests = fs::temp_directory_path() / "quenor-service-requests.jsonl";
  platform::set_environment_variable("QUENOR_SERVICE_REQUEST_LOG", requests.string());
  // TUN mode turns the core's DNS on, which a core refuses without a name
  // server; a first configuration of the client's own has them.
  write_text(home / "config.yaml", read_text(home / "config.yaml") + "dns:\n  nameserver:\n    - 127.0.0.1\n");
  start_until_core_runs();
  {
    Step step("install the service");
    const std::string answer = call("install_service", "{}");
    EXPECT_TRUE(answer.ends_with(R"("ok":true,"value":{"status":"installed"}})")) << answer << "\n" << log();
  }
  {
    Step step("core under the service");
    const int id = next_call();
    EXPECT_EQ(call("restart_core", "{}"), ok_null(id)) << log();
    EXPECT_TRUE(wait_for_log("-> Service")) << log();
    EXPECT_EQ(running(kCoreProgram).size(), 1u);
  }
  {
    Step step("TUN on");
    const int id = next_call();
    EXPECT_EQ(call("patch_kestrin_config", R"({"payload":{"enable_tun_mode":true}})"), ok_null(id)) << log();
    EXPECT_TRUE(holds_within(kLimit, [&] {
      client->pump();
      const std::vector<std::string> handed = configurations_handed(requests);
      return !handed.empty() && tun_enabled(handed.back());
    })) << read_text(requests);
    const std::vector<std::string> handed = configurations_handed(requests);
    std::cout << "configurations handed to the service: " << handed.size() << ", TUN in the last: "
              << (handed.empty() ? "none" : (tun_enabled(handed.back()) ? "enabled" : "not enabled")) << std::endl;
  }
  quit_with_the_proxy_cleared_and_no_core();
  QN_EXPECT_OK(service_standin::stop_service());
}

// Ends a program as a user's taskkill /f does.
void taskkill(std::uint32_t pid) {
  auto killed =
      platform::run_captured("C:\\windows\\system32\\taskkill.exe", {"/f", "/pid", std::to_string(pid)}, kLimit);
  QN_ASSERT_OK(killed);
  EXPECT_EQ(killed->exit_code, std::optional<std::int32_t>(0)) << killed->standard_error;
}

// Whether Wine ends a kill-on-close job's members once taskkill /f has
// killed the job's only holder (the probe program).
bool kill_on_close_honoured() {
  auto probe = HiddenStationProgram::start(JOB_CLOSE_PROBE, {}, {});
  if (!probe.ok()) {
    ADD_FAILURE() << probe.error().chain();
    return false;
  }
  const std::optional<std::string> member_line = probe->read_line(kLimit);
  if (!member_line) {
    ADD_FAILURE() << "the probe named no member";
    return false;
  }
  const std::uint32_t member = static_cast<std::uint32_t>(std::stoul(*member_line));
  auto alive = [member] {
    for (std::uint32_t id : running("job_close_probe.exe")) {
      if (id == member) return true;
    }
    return false;
  };
  EXPECT_TRUE(alive());
  taskkill(probe->id());
  EXPECT_TRUE(probe->wait(kLimit).has_value());
  const bool ended = holds_within(kLimit, [&] { return !alive(); });
  std::cout << "kill-on-close: holder " << probe->id() << " killed by taskkill /f, member " << member
            << (ended ? " ended with it" : " still runs: Wine does not honour kill-on-close here") << std::endl;
  return ended;
}

// Killed with the proxy pointing at it, the client leaves no core; its next
// start finds the proxy still pointing at it, clears it until its core is
// ready and points it at the new core; the quit clears it.
TEST_F(UserDayTest, AStartAfterAKillWithTheProxyOnRepairsItAndTheQuitClearsIt) {
  bool honoured = false;
  {
    Step step("kill-on-close probe");
    honoured = kill_on_close_honoured();
  }
  start_until_core_runs();
  {
    Step step("system proxy on");
    const int id = next_call();
    EXPECT_EQ(call("patch_kestrin_config", R"({"payload":{"enable_system_proxy":true}})"), ok_null(id));
    ASSERT_TRUE(holds_within(kLimit, [&] { return points_at_core(); }));
    print_internet_settings("with the proxy on");
  }
  {
    Step step("taskkill /f");
    ASSERT_EQ(running(kCoreProgram).size(), 1u);
    taskkill(client->id());
    EXPECT_TRUE(client->wait(kLimit).has_value());
    // Where Wine keeps a killed holder's jobs running the core outlives the
    // client there alone; what the client itself leaves is checked still.
    if (honoured) {
      EXPECT_TRUE(holds_within(kLimit, [] { return running(kCoreProgram).empty(); }));
    }
    EXPECT_TRUE(points_at_core()) << "the kill leaves the proxy as it was";
    print_internet_settings("after the kill");
  }
  {
    Step step("start after the kill");
    client.reset();
    fs::remove(home / "logs" / "latest.log");
    start();
    ASSERT_TRUE(wait_for_log(kCoreRunning)) << log();
    EXPECT_NE(log().find("the system proxy still points at this client; clearing it until the core is ready"),
              std::string::npos)
        << log();
    EXPECT_TRUE(holds_within(kLimit, [&] { return points_at_core(); }));
    EXPECT_EQ(running(kCoreProgram).size(), 1u);
    print_internet_settings("after the repair");
  }
  quit_with_the_proxy_cleared_and_no_core();
}

}  // namespace
