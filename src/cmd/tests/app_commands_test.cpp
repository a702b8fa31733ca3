// The folder commands and the loopback tool through the dispatcher, with
// the desktop stand-in recording what is opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/tests/command_fixture.hpp"
#include "platform/known_folders.hpp"
#include "utils/dirs.hpp"

namespace cmd {
namespace {

using ipc_testing::rejected;
using ipc_testing::resolved;

class AppCommandsTest : public cmd_testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    write_file(root / "platform" / "hooks" / "desktop-standin", "");
  }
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
  std::filesystem::remove_all(logs);
  EXPECT_EQ(invoke("open_app_dir"), resolved("null"));
  EXPECT_EQ(invoke("open_logs_dir"), resolved("null"));
  EXPECT_EQ(invoke("open_core_dir"), resolved("null"));
  EXPECT_EQ(opened(), home.string() + "\n" + logs.string() + "\n" + exe_dir.string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(logs));
}

TEST_F(AppCommandsTest, TheLoopbackToolIsNotShippedHereAndNothingIsAsked) {
  EXPECT_EQ(invoke("invoke_uwp_tool"), rejected(R"({"detail":"enableLoopback exe not found"})"));
  EXPECT_EQ(opened(), "");
}

}  // namespace
}  // namespace cmd
