// The folder commands and the loopback tool through the dispatcher, with
// the desktop stand-in recording what is opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/tests/command_fixture.hpp"
#include "core/runstate/running_mode.hpp"
#include "platform/desktop_shell.hpp"
#include "platform/known_folders.hpp"
#include "system-info/system_info.hpp"
#include "utils/dirs.hpp"

namespace cmd {
namespace {

using ipc_testing::rejected;
using ipc_testing::resolved;

class AppCommandsTest : public cmd_testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The base SetUp comes first because this path is built on its root. The file has to exist
    // before a test invokes a command.
    write_file(root / "platform" / "hooks" / "desktop-standin", "");
  }
  // Returns the whole record of opened paths. If the file was never written the stream fails to
  // open and the result is an empty string, which the loopback test takes as nothing opened.
  std::string opened() const {
    std::ifstream in(root / "platform" / "desktop" / "opened");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(AppCommandsTest, FoldersGoToTheOpenerAsTheyAreWithoutBeingMade) {
  const std::filesystem::path home = dirs::app_home_dir().value();
  const std::filesystem::path logs = dirs::app_logs_dir().value();
  const std::filesystem::path exe_dir = platform::current_exe_path().value().parent_path();
  // With the logs folder gone, the last check shows that opening it does not create it, and the
  // null reply shows that its absence is not refused.
  std::filesystem::remove_all(logs);
  EXPECT_EQ(invoke("open_app_dir"), resolved("null"));
  EXPECT_EQ(invoke("open_logs_dir"), resolved("null"));
  EXPECT_EQ(invoke("open_core_dir"), resolved("null"));
  // One path per line in the order of the calls; the core folder is the directory of the running
  // executable, here the test binary.
  EXPECT_EQ(opened(), home.string() + "\n" + logs.string() + "\n" + exe_dir.string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(logs));
}

TEST_F(AppCommandsTest, TheLoopbackToolIsNotShippedHereAndNothingIsAsked) {
  // This failure is an object with a detail field, unlike the plain string that the
  // system-information commands reject with.
  EXPECT_EQ(invoke("invoke_uwp_tool"), rejected(R"({"detail":"enableLoopback exe not found"})"));
  EXPECT_EQ(opened(), "");
}

TEST_F(AppCommandsTest, SystemInformationNeedsThePluginsState) {
  // Nothing has been managed in this test, so the state lookup fails, and its text names both the
  // field and the command.
  EXPECT_EQ(invoke("get_system_info"),
            rejected(R"("state not managed for field `state` on command `get_system_info`. You must call )"
                     R"(`.manage()` before using this command")"));
}

TEST_F(AppCommandsTest, SystemInformationUptimeAndTheDiagnosticText) {
  sysinfo::Platform record;
  record.system_name = "Linux";
  record.system_version = "Debian GNU/Linux 12 (bookworm)";
  // The literal text "Null" has to come through unchanged in the diagnostic text; get_system_info
  // leaves the kernel version out.
  record.system_kernel_version = "Null";
  record.system_arch = "x86_64";
  record.app_version = "2.6.0";
  dispatcher->states().manage(std::make_shared<sysinfo::PlatformState>(record));

  EXPECT_EQ(invoke("get_system_info"),
            resolved(R"j({"system_name":"Linux","system_version":"Debian GNU/Linux 12 (bookworm)"})j"));
  std::uint64_t first = std::stoull(invoke("get_app_uptime").json);
  std::uint64_t second = std::stoull(invoke("get_app_uptime").json);
  // Both readings can fall in the same millisecond, so equal values are allowed.
  EXPECT_LE(first, second);

  runstate::set_running_mode(runstate::RunningMode::Sidecar);
  EXPECT_EQ(invoke("export_diagnostic_info"), resolved("null"));
  // The mode is global to the process, so it is put back before later tests run. The copied text
  // was made earlier and still says Sidecar.
  runstate::set_running_mode(runstate::RunningMode::NotRunning);
  EXPECT_EQ(platform::clipboard_text().value(),
            "System Name: Linux\nSystem Version: Debian GNU/Linux 12 (bookworm)\nSystem kernel Version: Null\n"
            "System Arch: x86_64\nKestrin Version: 2.6.0\nRunning Mode: Sidecar\nIs Admin: false");
}

}  // namespace
}  // namespace cmd
