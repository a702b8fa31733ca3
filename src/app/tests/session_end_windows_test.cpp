// The end of the Windows session as the test Wine ends it (wineboot
// --end-session asks each top-level window of its desktop, then ends the
// process) with the client running its core and the system proxy on: the
// client's hidden window hears it, its clean-up stops the core and the
// system proxy points nowhere. Headless on a window station of its own, and
// windowed on the Wine desktop with its page in the stand-in WebView2
// runtime (the tests run beside a Chromium, scripts/windows/with-chromium).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/testing/hidden_client.hpp"
#include "error/testing/result_assertions.hpp"
#include "platform/captured_run.hpp"
#include "platform/start_program.hpp"
#include "platform/windows/testing/hidden_station.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app_windows_testing;
using platform::windows_testing::HiddenStationProgram;

constexpr const char* kWineboot = R"(C:\windows\system32\wineboot.exe)";

class SessionEndWindowsTest : public StartingClientOnHiddenStation {
 protected:
  SessionEndWindowsTest() : StartingClientOnHiddenStation(QUENOR_PROGRAM) {}
  // Every start in the prefix adds its lines to the one log: each test reads
  // its own client's alone.
  void SetUp() override {
    StartingClientOnHiddenStation::SetUp();
    if (IsSkipped()) return;
    std::error_code ec;
    fs::remove(home / "logs" / "latest.log", ec);
  }

  bool proxy_points_at_core() const {
    auto enable = internet_setting("ProxyEnable");
    auto server = internet_setting("ProxyServer");
    return enable && enable->number == 1 && server && server->text == "127.0.0.1:" + std::to_string(mixed);
  }

  // The clean-up's lines, in their order, and the proxy turned off.
  void expect_cleaned_up() const {
    auto enable = internet_setting("ProxyEnable");
    EXPECT_TRUE(enable && enable->number == 0) << shown(enable);
    std::cout << "session end: ProxyEnable=" << shown(enable)
              << " ProxyServer=" << shown(internet_setting("ProxyServer")) << "\n";
    const std::vector<std::string> lines = {
        "INFO [System] Starting bounded session-ending best-effort cleanup",
        "INFO [Core] Core running mode changed: Sidecar -> NotRunning",
        "INFO [System] Session-ending best-effort cleanup finished - core stopped: true, all cleanup successful: true",
        "INFO [System] Unpreventable session-ending best-effort cleanup returned - core stopped: true, all cleanup "
        "successful: true",
        "INFO [System] Application exited"};
    const std::string text = log();
    std::size_t at = 0;
    for (const std::string& line : lines) {
      at = text.find(line, at);
      EXPECT_NE(at, std::string::npos) << "no line, or out of order: " << line << "\n" << text;
      if (at == std::string::npos) break;
    }
    std::istringstream all(text);
    for (std::string line; std::getline(all, line);) {
      if (line.find("ession-ending") != std::string::npos || line.find("Application exited") != std::string::npos)
        std::cout << "  " << line << "\n";
    }
  }
};

TEST_F(SessionEndWindowsTest, TheEndOfTheSessionStopsTheHeadlessClientsCoreAndClearsTheSystemProxy) {
  start();
  ASSERT_TRUE(wait_for_log(kCoreRunning)) << log();
  EXPECT_EQ(call("patch_kestrin_config", R"({"payload":{"enable_system_proxy":true}})"),
            R"({"id":1,"ok":true,"value":null})");
  ASSERT_TRUE(holds_within(kLimit, [&] { return points_at_core(); }));
  ASSERT_EQ(running(kCoreProgram).size(), 1u);

  // On the client's station, whose desktop holds its window.
  auto ending = HiddenStationProgram::start(kWineboot, {"--end-session"}, {});
  QN_ASSERT_OK(ending);
  EXPECT_EQ(ending->wait(kLimit), std::optional<std::uint32_t>(0));
  EXPECT_EQ(client->wait(kLimit), std::optional<std::uint32_t>(0)) << log();
  EXPECT_TRUE(holds_within(kLimit, [] { return running(kCoreProgram).empty(); }));
  expect_cleaned_up();
}

TEST_F(SessionEndWindowsTest, TheEndOfTheSessionStopsTheWindowedClientsCoreAndClearsTheSystemProxy) {
  if (!std::getenv("QUENOR_TEST_WEBVIEW2_DEVTOOLS")) GTEST_SKIP() << "no Chromium for the stand-in WebView2 runtime";
  write_text(home / "kestrin.yaml",
             "kestrin_mixed_port: " + std::to_string(mixed) + "\nenable_system_proxy: true\nproxy_host: 127.0.0.1\n");
  const fs::path program = fs::absolute(QUENOR_PROGRAM);
  const fs::path runtime = fs::absolute(WEBVIEW2_STANDIN_FOLDER);
  ASSERT_EQ(::_wputenv_s(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime.wstring().c_str()), 0);
  QN_ASSERT_OK(platform::start_program(program, {}, program.parent_path()));
  const std::string exe = program.filename().string();
  ASSERT_TRUE(holds_within(kLimit, [&] { return log().find(kCoreRunning) != std::string::npos; })) << log();
  ASSERT_TRUE(holds_within(kLimit, [&] { return proxy_points_at_core(); }))
      << shown(internet_setting("ProxyEnable")) << " " << shown(internet_setting("ProxyServer"));
  ASSERT_EQ(running(exe).size(), 1u);
  ASSERT_EQ(running(kCoreProgram).size(), 1u);

  auto ended = platform::run_captured(kWineboot, {"--end-session"}, kLimit);
  QN_ASSERT_OK(ended);
  EXPECT_EQ(ended->exit_code, std::optional<std::int32_t>(0)) << ended->standard_error;
  EXPECT_TRUE(holds_within(kLimit, [&] { return running(exe).empty(); })) << log();
  EXPECT_TRUE(holds_within(kLimit, [] { return running(kCoreProgram).empty(); }));
  expect_cleaned_up();
}

}  // namespace
