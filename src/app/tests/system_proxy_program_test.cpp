// The operating system's proxy as the program leaves it across runs: an
// earlier run killed while the proxy pointed at it, a start whose core cannot
// start, a normal start and a SIGTERM. The settings live in the WinINet and
// registry stand-ins under the client's platform root.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#include <stdlib.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "app/tests/client_process.hpp"
#include "runtime/testing/eventually.hpp"
#include "platform/registry.hpp"

namespace app_testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kCoreRunning = "Core running mode changed: NotRunning -> Sidecar";

class SystemProxyProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_environment_variable("QUENOR_PLATFORM_ROOT", (client.root() / "platform").string());
    mixed = free_port();
    write_text(client.home() / "config.yaml", "# Tarnwell\n\nmixed-port: " + std::to_string(mixed) +
                                                  "\nsocks-port: " + std::to_string(free_port()) +
                                                  "\nport: " + std::to_string(free_port()) + "\n");
  }
  void TearDown() override { platform::unset_environment_variable("QUENOR_PLATFORM_ROOT"); }

  // The extra text is appended as it is, so it must be whole YAML lines with their own line ends,
  // or empty.
  void settings(const std::string& extra) {
    write_text(client.home() / "kestrin.yaml", "kestrin_mixed_port: " + std::to_string(mixed) +
                                                   "\nenable_system_proxy: true\nproxy_host: 127.0.0.1\n" + extra);
  }
  // The Internet Settings value, or none while it is missing.
  static std::optional<platform::registry::Value> setting(std::string_view name) {
    using namespace platform::registry;
    // The key is opened again on each call, so a poll sees what the client has written since the
    // last one. A missing key and a missing value both give none.
    auto key =
        Key::open(Root::CurrentUser, R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings)", Access::Query);
    if (!key.ok()) return std::nullopt;
    auto value = key->get_value(name);
    if (!value.ok()) return std::nullopt;
    return *value;
  }
  // A missing ProxyEnable counts as off, just like a stored number other than 1.
  static bool manual_on() {
    auto enable = setting("ProxyEnable");
    return enable && enable->number == 1;
  }
  // A value that exists but is empty still counts as set, so direct() holds only once
  // AutoConfigURL is gone.
  static std::optional<std::string> pac_url() {
    auto url = setting("AutoConfigURL");
    if (!url) return std::nullopt;
    return url->text;
  }
  bool points_at_core() const {
    auto server = setting("ProxyServer");
    return manual_on() && server && server->text == "127.0.0.1:" + std::to_string(mixed);
  }
  // ProxyServer is left out on purpose: an address that stays behind has no effect while the
  // switch is off.
  static bool direct() { return !manual_on() && !pac_url(); }
  template <class F>
  static bool eventually(F condition) {
    return runtime::testing::holds_within(20s, std::move(condition));
  }

  // The program in a folder of its own whose core program exits at once.
  fs::path install_with_broken_core() {
    fs::path bin = client.root() / "install" / "bin";
    fs::create_directories(bin / "resources");
    fs::path built = built_program();
    std::error_code linked;
    // A hard link avoids copying the program. It fails across file systems, and the error code
    // overload turns that into the copy below instead of an exception.
    fs::create_hard_link(built, bin / "quenor", linked);
    if (linked) fs::copy_file(built, bin / "quenor");
    write_text(bin / "kestrin-mihomo", "#!/bin/sh\necho 'the core refuses to run' >&2\nexit 1\n");
    // A file written as plain text has no execute bit, and the script must be runnable to fail
    // with its own exit code.
    fs::permissions(bin / "kestrin-mihomo", fs::perms::owner_all);
    return bin / "quenor";
  }

  // Every system-proxy call from now on fails as a Windows call would.
  void fail_proxy_calls() {
    const fs::path dir = client.root() / "platform" / "wininet";
    std::string calls = read_text(dir / "calls.log");
    const auto made = std::count(calls.begin(), calls.end(), '\n');
    write_text(dir / "faults", std::to_string(made + 1) + "+ 31\n");
  }
  // Removing a file that is not there is no error, so this works whichever of the three have been
  // written. Their return later proves that a quit saved them.
  void forget_layers() {
    for (const char* name : {"kestrin.yaml", "config.yaml", "profiles.yaml"}) fs::remove(client.home() / name);
  }
  bool layers_on_disk() const {
    for (const char* name : {"kestrin.yaml", "config.yaml", "profiles.yaml"}) {
      if (!fs::exists(client.home() / name)) return false;
    }
    return true;
  }

  ClientHome client;
  std::uint16_t mixed = 0;
};

TEST_F(SystemProxyProgramTest, NoRunLeavesTheSystemPointingAtACoreThatIsGone) {
  settings("");
  int first = client.start();
  ASSERT_TRUE(eventually([&] { return points_at_core(); })) << read_text(client.root() / "client-0.out");
  // SIGKILL cannot be caught, so the client has no chance to reset the proxy. Its core outlives it
  // and is killed separately on the next line.
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  for (int core : client.processes_of_home()) ::kill(core, SIGKILL);
  ASSERT_TRUE(eventually([&] { return client.processes_of_home().empty(); }));
  // This is the state the next start has to repair: no process is left, but the proxy still points
  // at the dead port.
  ASSERT_TRUE(points_at_core());

  client.use_program(install_with_broken_core());
  int broken = client.start();
  ASSERT_TRUE(client.wait_for_log("core manager initialization failed")) << read_text(client.root() / "client-1.out");
  EXPECT_EQ(client.log_lines_with("the system proxy still points at this client").size(), 1u);
  // Checked while the client is still running, so the proxy was cleared at the start and not by
  // the SIGTERM that follows.
  EXPECT_TRUE(direct());
  EXPECT_EQ(client.terminate(broken), 0);
  EXPECT_TRUE(direct());

  client.use_program(built_program());
  int normal = client.start();
  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << read_text(client.root() / "client-2.out");
  // The proxy may be written after the core is reported as running, so it is polled for rather
  // than read once.
  EXPECT_TRUE(eventually([&] { return points_at_core(); }));
  EXPECT_EQ(client.terminate(normal), 0);
  EXPECT_TRUE(direct());
}

TEST_F(SystemProxyProgramTest, PacModePointsAtTheEmbeddedServersPacFile) {
  settings("proxy_auto_config: true\n");
  int pid = client.start();
  ASSERT_TRUE(eventually([] { return pac_url().has_value(); })) << read_text(client.root() / "client-0.out");
  std::string record = read_text(client.home() / "singleton-instance.json");
  // The port is the number after the first colon of the record: for {"port":33331} the parse
  // starts at 33331 and stops at the brace. The port must therefore stay the first member.
  std::uint16_t port = static_cast<std::uint16_t>(std::stoi(record.substr(record.find(':') + 1)));
  EXPECT_EQ(pac_url(), "http://127.0.0.1:" + std::to_string(port) + "/commands/pac");
  // PAC mode and the manual proxy exclude each other here: with the PAC address set, the switch
  // stays off.
  EXPECT_FALSE(manual_on());
  HttpReply served = http_get(port, "/commands/pac", std::nullopt);
  EXPECT_EQ(served.status, 200);
  EXPECT_NE(served.body.find("PROXY 127.0.0.1:" + std::to_string(mixed) + ";"), std::string::npos) << served.body;
  EXPECT_EQ(client.terminate(pid), 0);
  EXPECT_TRUE(direct());
}

TEST_F(SystemProxyProgramTest, AQuitWhoseProxyCannotBeTurnedOffIsCancelledAndTheClientRunsOn) {
  settings("");
  ClientHome::StdioChild child = client.start_stdio();
  StdioSession session(child);
  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << read_text(client.root() / "client-0.out");
  ASSERT_TRUE(eventually([&] { return points_at_core(); }));
  // The write is whole once the guard is refreshed; a fault injected before
  // that would fail the start, not the quit.
  ASSERT_TRUE(client.wait_for_log("Refreshing system proxy guard..."));
  fail_proxy_calls();
  // The files go before the quit, so finding them afterwards means that this quit wrote them.
  forget_layers();

  // The session numbers its calls itself, from 1. The reply only confirms that the quit was
  // accepted; its failure arrives later as a notice event.
  EXPECT_EQ(session.call("exit_app"), R"({"id":1,"ok":true,"value":null})");
  std::string notice = session.wait_for(R"({"event":"kestrin://notice-message")");
  EXPECT_TRUE(notice.starts_with(
      R"({"event":"kestrin://notice-message","payload":["app_quit::core_stop_failed","a Windows system call failed )"))
      << notice;
  // The cleanup logs exit code 1, yet the process stays, as the calls below show.
  EXPECT_TRUE(client.wait_for_log("资源清理完成，退出代码: 1"));
  EXPECT_TRUE(layers_on_disk());
  // The core must survive the cancelled quit, because the proxy still points at it; stopping it
  // would cut the system off.
  EXPECT_FALSE(client.processes_of_home().empty());
  EXPECT_TRUE(points_at_core());

  // The client goes on: its events reach the front end again.
  EXPECT_EQ(session.call("patch_kestrin_config", R"({"payload":{"theme_mode":"dark"}})"),
            R"({"id":2,"ok":true,"value":null})");
  // An empty string stands for an event that never came.
  EXPECT_FALSE(session.wait_for(R"({"event":"kestrin://refresh-kestrin-config")").empty());

  // With the proxy writable again the next quit goes through and saves too.
  fs::remove(client.root() / "platform" / "wininet" / "faults");
  // The cancelled quit wrote the files again, so they are removed once more to show that the
  // second quit saves as well.
  forget_layers();
  // The reply is not compared, since the client is on its way out and may end before answering.
  session.call("exit_app", "{}", 5s);
  ASSERT_TRUE(client.wait_for_log("Application exited"));
  EXPECT_EQ(client.stop_stdio(child), 0);
  EXPECT_TRUE(direct());
  EXPECT_TRUE(layers_on_disk());
  EXPECT_TRUE(client.processes_of_home().empty());
}

TEST_F(SystemProxyProgramTest, AQuitAfterTheCoreDiedStillTurnsTheProxyOff) {
  settings("");
  ClientHome::StdioChild child = client.start_stdio();
  StdioSession session(child);
  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << read_text(client.root() / "client-0.out");
  ASSERT_TRUE(eventually([&] { return points_at_core(); }));
  // At this point processes_of_home gives the core and not the client, which lives on to log the
  // change and take the quit.
  for (int core : client.processes_of_home()) ::kill(core, SIGKILL);
  // Without this wait the quit could begin while the client still believed its core was running,
  // which is a different path.
  ASSERT_TRUE(client.wait_for_log("Core running mode changed: Sidecar -> NotRunning"));

  session.call("exit_app", "{}", 5s);
  ASSERT_TRUE(client.wait_for_log("Application exited"));
  EXPECT_EQ(client.stop_stdio(child), 0);
  EXPECT_TRUE(direct());
}

TEST_F(SystemProxyProgramTest, WithoutACoreAQuitEndsWithZero) {
  settings("");
  client.use_program(install_with_broken_core());
  ClientHome::StdioChild child = client.start_stdio();
  StdioSession session(child);
  ASSERT_TRUE(client.wait_for_log("core manager initialization failed")) << read_text(client.root() / "client-0.out");
  session.call("exit_app", "{}", 5s);
  ASSERT_TRUE(client.wait_for_log("Application exited"));
  EXPECT_EQ(client.stop_stdio(child), 0);
  // With no core running the stop still counts as done, which is what lets the exit code be 0. One
  // entry means the cleanup ran once.
  EXPECT_EQ(
      client.log_lines_with("Interactive cleanup complete - core stopped: true, all cleanup successful: true").size(),
      1u);
  EXPECT_TRUE(direct());
}

TEST_F(SystemProxyProgramTest, TheSessionEndStopsTheCoreAndGivesUpOnAStopHeldPastTwoSeconds) {
  settings("");
  int first = client.start();
  ASSERT_TRUE(client.wait_for_log(kCoreRunning)) << read_text(client.root() / "client-0.out");
  ASSERT_TRUE(eventually([&] { return points_at_core(); }));
  // SIGHUP plays the end of the session here, as opposed to the SIGTERM of an ordinary
  // termination.
  ASSERT_EQ(::kill(first, SIGHUP), 0);
  EXPECT_TRUE(client.wait_for_log(
      "Unpreventable session-ending best-effort cleanup returned - core stopped: true, all cleanup successful: true"));
  // Read once without polling: the log line above comes when the cleanup has returned, so the
  // proxy must already be off.
  EXPECT_TRUE(direct());

  int second = client.start();
  // The log goes on across runs and already holds the first client's line, so the second
  // occurrence is awaited.
  ASSERT_TRUE(client.wait_for_log(kCoreRunning, 2)) << read_text(client.root() / "client-1.out");
  ASSERT_TRUE(eventually([&] { return points_at_core(); }));
  // The proxy stand-in waits for its lock: the clear before the stop hangs.
  const fs::path lock = client.root() / "platform" / "wininet" / "calls.log.lock";
  // The lock belongs to the open file, and O_CLOEXEC keeps a program started from here from
  // inheriting it and holding it on.
  int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(second, SIGHUP), 0);
  // The 10 seconds are longer than the bound checked next, so a slow cleanup is still measured and
  // reported by its time.
  ASSERT_TRUE(client.wait_for_log(
      "Unpreventable session-ending best-effort cleanup returned - core stopped: false, all cleanup successful: false",
      1, 10s));
  // The stop gives up after 2 seconds; the other 1.5 allow for scheduling and for noticing the log
  // line.
  EXPECT_LT(std::chrono::steady_clock::now() - ended, 3500ms);
  EXPECT_EQ(client
                .log_lines_with("Session-ending best-effort core stop timed out after 2 seconds; OS or session exit "
                                "is already in progress")
                .size(),
            1u)
      << client.app_log();
  ::close(held);
  // The lock is released first, so that no proxy call is left waiting on it while the clients are
  // ended. The exit codes are left open, and only -1 fails.
  EXPECT_NE(client.terminate(second), -1);
  EXPECT_NE(client.terminate(first), -1);
}

}  // namespace
}  // namespace app_testing
