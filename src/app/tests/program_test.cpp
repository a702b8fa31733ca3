// The quenor program as a black box: its files, its single instance, its
// local server and its core, with a data home of its own per test.
#include <signal.h>

#include <regex>

#include <gtest/gtest.h>

#include "app/tests/client_process.hpp"

namespace app_testing {
namespace {

// Logged when a start's core is up. Tests that start the client twice on one home wait for the
// second occurrence, or the first start's line would satisfy them.
constexpr const char* kCoreRunning = "Core running mode changed: NotRunning -> Sidecar";

// Returns the token only if the whole record has this exact shape: a decimal port and 64 lowercase
// hex digits. Anything else, even a trailing newline, gives an empty string, so callers check for
// empty.
std::string record_token(const std::string& record) {
  std::smatch match;
  std::regex shape(R"re(^\{"port":([0-9]+),"token":"([0-9a-f]{64})"\}$)re");
  if (!std::regex_match(record, match, shape)) return {};
  return match[2];
}

// Reads the digits after the first colon, and stoi stops at the comma: {"port":7890,"token":...}
// gives 7890. An empty record makes stoi throw, so the record has to be written before this is
// called.
std::uint16_t record_port(const std::string& record) {
  return static_cast<std::uint16_t>(std::stoi(record.substr(record.find(':') + 1)));
}

// A data home whose config.yaml names a free mixed port, so parallel tests
// and other programs on this machine never meet on 7897.
void seed_ports(ClientHome& client, std::uint16_t mixed) {
  // Both files must name the same mixed port, and both have to be in place before the client
  // starts.
  write_text(client.home() / "kestrin.yaml", "kestrin_mixed_port: " + std::to_string(mixed) + "\n");
  write_text(client.home() / "config.yaml", "# Tarnwell\n\nmixed-port: " + std::to_string(mixed) +
                                                "\nsocks-port: " + std::to_string(free_port()) +
                                                "\nport: " + std::to_string(free_port()) + "\n");
}

// Two starts on one home: the first has nothing to read and creates its files, the second finds
// them and must keep the port while replacing the token.
TEST(ProgramTest, FirstStartWritesItsFilesAndASecondStartKeepsThePort) {
  ClientHome client;
  int pid = client.start();
  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << read_text(client.root() / "client-0.out");
  for (const char* name : {"config.yaml", "kestrin.yaml"}) {
    // The header is 12 characters long: ten for "# Tarnwell" and two newlines.
    EXPECT_EQ(read_text(client.home() / name).substr(0, 12), "# Tarnwell\n\n") << name;
  }
  EXPECT_TRUE(std::filesystem::exists(client.home() / "profiles.yaml"));
  EXPECT_NE(client.app_log().find("Created profiles config at"), std::string::npos);
  EXPECT_NE(read_text(client.home() / "dns_config.yaml").find("enable: true"), std::string::npos);
  std::string first = read_text(client.home() / "singleton-instance.json");
  ASSERT_FALSE(record_token(first).empty()) << first;
  EXPECT_EQ(client.terminate(pid), 0);
  // Ending the client must take its core with it; a process left over would also disturb the
  // second start.
  EXPECT_TRUE(client.processes_of_home().empty());

  int again = client.start();
  // The text means that the application is ready. The first start has logged it once, so the
  // second start's line is the second occurrence.
  ASSERT_TRUE(client.wait_for_log("应用就绪", 2));
  std::string second = read_text(client.home() / "singleton-instance.json");
  EXPECT_EQ(record_port(second), record_port(first));
  EXPECT_NE(record_token(second), record_token(first));
  // An empty token would also differ from the first one, so the record's shape is checked
  // separately.
  EXPECT_FALSE(record_token(second).empty());
  EXPECT_EQ(client.terminate(again), 0);
}

TEST(ProgramTest, SecondInstanceHandsOverAndTheLocalServerGuardsItsRoutes) {
  ClientHome client;
  std::uint16_t mixed = free_port();
  seed_ports(client, mixed);
  // The core answers late, so the PAC route is still inactive for a while.
  int pid = client.start({}, {{"QUENOR_CORE_FAULTS", R"({"ready_after_ms":1500})"}});
  // Waits for readiness and not for the running core, because the PAC request below has to arrive
  // within the 1500 ms in which the core does not answer yet.
  ASSERT_TRUE(client.wait_for_log("应用就绪"));
  std::string record = read_text(client.home() / "singleton-instance.json");
  std::uint16_t port = record_port(record);
  std::string token = record_token(record);

  // The PAC route is asked without a token both times, here and once the core runs; only the
  // core's state changes the answer.
  HttpReply inactive = http_get(port, "/commands/pac", std::nullopt);
  EXPECT_EQ(inactive.status, 503);
  EXPECT_EQ(inactive.body, "PAC endpoint is inactive");

  // No token and a well-formed but wrong token get the same reply, an empty 404, as for a route
  // that does not exist.
  for (const auto& given : {std::optional<std::string>(), std::optional<std::string>(std::string(64, '0'))}) {
    HttpReply refused = http_get(port, "/commands/visible", given);
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.body, "");
  }
  // The right token passes the guard, so the reply now comes from the route itself, which misses
  // its parameter.
  HttpReply no_param = http_get(port, "/commands/scheme", token);
  EXPECT_EQ(no_param.status, 400);
  EXPECT_EQ(no_param.body, "Invalid query string");

  // A second process on the same home ends with 0 after handing over, and the first one logs that
  // it restores its window.
  EXPECT_EQ(client.run_to_end(), 0);
  EXPECT_TRUE(client.wait_for_log("Restoring the application window from a secondary instance"));

  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << read_text(client.root() / "client-0.out");
  HttpReply pac = http_get(port, "/commands/pac", std::nullopt);
  EXPECT_EQ(pac.status, 200);
  EXPECT_EQ(pac.headers["content-type"], "application/x-ns-proxy-autoconfig");
  // The script must point to the seeded mixed port, which ties the local server's answer to this
  // home's settings.
  EXPECT_NE(pac.body.find("PROXY 127.0.0.1:" + std::to_string(mixed) + ";"), std::string::npos) << pac.body;
  EXPECT_EQ(client.terminate(pid), 0);
}

TEST(ProgramTest, PacIsInactiveOnceTheCoreHasDied) {
  ClientHome client;
  seed_ports(client, free_port());
  int pid = client.start();
  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << read_text(client.root() / "client-0.out");
  std::uint16_t port = record_port(read_text(client.home() / "singleton-instance.json"));
  EXPECT_EQ(http_get(port, "/commands/pac", std::nullopt).status, 200);

  // The list leaves out the client itself: it is running, yet exactly one process is expected, so
  // the single entry is the core.
  std::vector<int> cores = client.processes_of_home();
  ASSERT_EQ(cores.size(), 1u);
  ASSERT_EQ(::kill(cores[0], SIGKILL), 0);
  // The client notices the death some time after the kill, so the request waits for the logged
  // change of mode.
  ASSERT_TRUE(client.wait_for_log("Core running mode changed: Sidecar -> NotRunning"));
  HttpReply inactive = http_get(port, "/commands/pac", std::nullopt);
  EXPECT_EQ(inactive.status, 503);
  EXPECT_EQ(inactive.body, "PAC endpoint is inactive");
  EXPECT_EQ(client.terminate(pid), 0);
}

TEST(ProgramTest, AGuardThatCannotWriteItsRecordEndsTheStartWithItsReport) {
  ClientHome client;
  // A directory with something in it stands where the record belongs: it cannot be opened for
  // writing, nor replaced by renaming a file over it.
  std::filesystem::create_directories(client.home() / "singleton-instance.json" / "taken");
  EXPECT_EQ(client.run_to_end(), 1);
  std::string output = read_text(client.root() / "client-0.out");
  const std::string prefix = "[tarnwell] startup failed: ";
  ASSERT_NE(output.find(prefix), std::string::npos) << output;
  std::size_t start = output.find(prefix) + prefix.size();
  // Cuts out the text between the prefix and the end of its line; the log and the dialog must
  // repeat exactly this text.
  const std::string failure = output.substr(start, output.find('\n', start) - start);
  std::string report = read_text(client.home() / "logs" / "startup.log");
  // The dot does not match a newline, so a full match means that the report is exactly one line.
  std::regex line(R"re(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] ERROR \[Startup\] (.+)\n)re");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(report, parts, line)) << report;
  EXPECT_EQ(parts[1].str(), failure);
  // The start ended at the guard, before any configuration was written.
  EXPECT_FALSE(std::filesystem::exists(client.home() / "config.yaml"));

  // With a desktop the dialog names the log; a second failed start adds its
  // line after the first.
  write_text(client.root() / "platform" / "hooks" / "desktop-standin", "");
  EXPECT_EQ(client.run_to_end(), 1);
  EXPECT_EQ(read_text(client.root() / "platform" / "desktop" / "dialogs"),
            "message title=Quenor startup failed text=Quenor could not start.\n\n" + failure + "\n\nDiagnostic log:\n" +
                (client.home() / "logs" / "startup.log").string() + "\n");
  std::string both = read_text(client.home() / "logs" / "startup.log");
  // Asserted, since substr below throws if the second text is shorter than the first. What remains
  // after the first report must again be a single line of the same shape.
  ASSERT_TRUE(both.starts_with(report)) << both;
  EXPECT_TRUE(std::regex_match(both.substr(report.size()), line)) << both;
}

TEST(ProgramTest, AStartupLogThatCannotBeOpenedIsNamedInTheDialog) {
  ClientHome client;
  std::filesystem::create_directories(client.home() / "singleton-instance.json" / "taken");
  const std::filesystem::path log = client.home() / "logs" / "startup.log";
  // A directory at the log's own path makes opening it as a file fail, on top of the blocked
  // record that ends the start.
  std::filesystem::create_directories(log);
  write_text(client.root() / "platform" / "hooks" / "desktop-standin", "");
  EXPECT_EQ(client.run_to_end(), 1);
  const std::string write_error = "startup log " + log.string() + ": failed to open startup log";
  std::string output = read_text(client.root() / "client-0.out");
  EXPECT_NE(output.find("[tarnwell] failed to write startup log: " + write_error + "\n"), std::string::npos) << output;
  std::string dialogs = read_text(client.root() / "platform" / "desktop" / "dialogs");
  EXPECT_TRUE(dialogs.starts_with("message title=Quenor startup failed text=Quenor could not start.\n\n")) << dialogs;
  // Only the beginning and the end are fixed here; the startup failure itself stands between them.
  EXPECT_TRUE(dialogs.ends_with("\n\nThe diagnostic log could not be written:\n" + write_error + "\n")) << dialogs;
}

TEST(ProgramTest, CurrentLocalProfileRunsOnTheSidecarCoreUntilSigterm) {
  ClientHome client;
  std::uint16_t mixed = free_port();
  seed_ports(client, mixed);
  write_text(client.home() / "profiles" / "L1.yaml",
             "proxies: []\nproxy-groups:\n  - name: PROXY\n    type: select\n    proxies: [DIRECT]\n"
             "rules:\n  - MATCH,PROXY\n");
  write_text(client.home() / "profiles.yaml",
             "current: L1\nitems:\n- uid: L1\n  type: local\n  name: Local\n  file: L1.yaml\n");
  int pid = client.start();
  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << read_text(client.root() / "client-0.out");
  // The generated runtime file must carry the profile's own group, which shows that the current
  // profile was used and not a default.
  std::string runtime = read_text(client.home() / "tarnwell.yaml");
  EXPECT_NE(runtime.find("name: PROXY"), std::string::npos) << runtime;
  auto socket = client.controller_socket();
  ASSERT_TRUE(socket);
  // Asks the core over its socket, so the port is the one it has loaded and not merely the one in
  // a file.
  HttpReply configs = unix_get(*socket, "/configs");
  EXPECT_EQ(configs.status, 200);
  EXPECT_NE(configs.body.find("\"mixed-port\":" + std::to_string(mixed)), std::string::npos) << configs.body;
  // Without this check, the empty list expected after the end would prove nothing about the core
  // being stopped.
  ASSERT_FALSE(client.processes_of_home().empty());

  EXPECT_EQ(client.terminate(pid), 0);
  EXPECT_TRUE(client.processes_of_home().empty());
}

TEST(ProgramTest, ARestartStartsTheProgramAgainOnTheSameHome) {
  ClientHome client;
  seed_ports(client, free_port());
  ClientHome::StdioChild child = client.start_stdio();
  StdioSession session(child);
  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << read_text(client.root() / "client-0.out");
  const std::string first_record = read_text(client.home() / "singleton-instance.json");
  const std::vector<int> first_cores = client.processes_of_home();
  ASSERT_EQ(first_cores.size(), 1u);

  // The answer is ignored, because the process that would give it is being replaced; the wait is
  // limited to two seconds. The call still uses up the session's first id.
  session.call("restart_app", "{}", std::chrono::seconds(2));
  ASSERT_TRUE(client.wait_for_log(kCoreRunning, 2)) << read_text(client.root() / "client-0.out");
  const std::string second_record = read_text(client.home() / "singleton-instance.json");
  EXPECT_NE(second_record, first_record);
  const std::vector<int> second_cores = client.processes_of_home();
  ASSERT_EQ(second_cores.size(), 1u);
  EXPECT_NE(second_cores, first_cores);
  // Signal 0 delivers nothing and only tests whether the process exists, so -1 shows that the old
  // core is gone.
  EXPECT_EQ(::kill(first_cores[0], 0), -1);

  // The new start serves the same standard input and output.
  const auto port = std::to_string(std::stoi(second_record.substr(second_record.find(':') + 1)));
  // The expected id is 2 because the restart was this session's first call.
  EXPECT_EQ(session.call("get_embedded_server_port"), R"({"id":2,"ok":true,"value":)" + port + "}");
  EXPECT_EQ(client.stop_stdio(child), 0);
}

TEST(ProgramTest, StartRepairsTheCoreChoiceRaisesShortIntervalsOnceAndCleansDatedLogs) {
  ClientHome client;
  seed_ports(client, free_port());
  write_text(client.home() / "kestrin.yaml", "clash_core: Kestrin-Mihomo\nauto_log_clean: 1\n");
  std::string items;
  // The values surround the limit of 1440 minutes: 60 and 1439 lie below it and are raised, 1440
  // and 2880 stay, and 0 is kept as it is.
  for (int minutes : {0, 60, 1439, 1440, 2880}) {
    std::string uid = "R" + std::to_string(minutes);
    items += "- uid: " + uid + "\n  type: remote\n  file: " + uid + ".yaml\n  url: https://example.invalid/" + uid +
             "\n  option:\n    update_interval: " + std::to_string(minutes) + "\n";
  }
  write_text(client.home() / "profiles.yaml", "items:\n" + items);
  // All three logs have just been written, so their age can only come from the date in the name:
  // the 2020 files go and the 2999 one stays, also in the service folder.
  write_text(client.home() / "logs" / "2020-01-01-0930.log", "old\n");
  write_text(client.home() / "logs" / "service" / "2020-01-01-0930.log", "old\n");
  write_text(client.home() / "logs" / "2999-01-01-0930.log", "future\n");

  int pid = client.start();
  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << read_text(client.root() / "client-0.out");
  std::string settings = read_text(client.home() / "kestrin.yaml");
  EXPECT_EQ(settings.substr(0, 19), "# Tarnwell Config\n\n");
  EXPECT_NE(settings.find("clash_core: kestrin-mihomo\n"), std::string::npos);
  std::string profiles = read_text(client.home() / "profiles.yaml");
  std::vector<std::string> intervals;
  std::regex interval("update_interval: ([0-9]+)");
  // The default-constructed iterator marks the end. Matches come in file order, so the list lines
  // up with the items written above.
  for (std::sregex_iterator it(profiles.begin(), profiles.end(), interval), end; it != end; ++it) {
    intervals.push_back((*it)[1]);
  }
  EXPECT_EQ(intervals, (std::vector<std::string>{"0", "1440", "1440", "1440", "2880"}));
  EXPECT_TRUE(std::filesystem::exists(client.home() / ".update-interval-migrated"));
  EXPECT_FALSE(std::filesystem::exists(client.home() / "logs" / "2020-01-01-0930.log"));
  EXPECT_FALSE(std::filesystem::exists(client.home() / "logs" / "service" / "2020-01-01-0930.log"));
  EXPECT_TRUE(std::filesystem::exists(client.home() / "logs" / "2999-01-01-0930.log"));
  EXPECT_EQ(client.terminate(pid), 0);

  // With the marker in place a short interval stays as the user set it.
  std::string shortened = std::regex_replace(profiles, std::regex("update_interval: 1440"), "update_interval: 60",
                                             std::regex_constants::format_first_only);
  // Only the first 1440 was replaced, which belongs to R60 and now reads 60 again, the very value
  // that the first start raised.
  write_text(client.home() / "profiles.yaml", shortened);
  int again = client.start();
  ASSERT_TRUE(client.wait_for_log(kCoreRunning, 2));
  EXPECT_EQ(client.terminate(again), 0);
  // Read after the client has ended, so a late rewrite of the file would show here as well.
  EXPECT_NE(read_text(client.home() / "profiles.yaml").find("update_interval: 60\n"), std::string::npos);
}

}  // namespace
}  // namespace app_testing
