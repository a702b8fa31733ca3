// Saved node choices through the program: a profile switch puts them back
// into the core and drops the ones that no longer fit the profile.
#include <gtest/gtest.h>

#include "app/tests/client_process.hpp"

namespace app_testing {
namespace {

constexpr const char* kProfiles =
    "current: L1\nitems:\n"
    "- uid: L1\n  type: local\n  name: One\n  file: L1.yaml\n"
    "- uid: L2\n  type: local\n  name: Two\n  file: L2.yaml\n"
    "  selected:\n  - name: Pick\n    now: REJECT\n  - name: Gone\n    now: DIRECT\n";

TEST(SelectionRestoreProgramTest, ASwitchPutsTheChoicesBackAndDropsTheOnesTheProfileLacks) {
  ClientHome client;
  seed_free_ports(client);
  write_text(client.home() / "profiles.yaml", kProfiles);
  write_text(client.home() / "profiles" / "L1.yaml", "proxies: []\nrules: []\n");
  write_text(client.home() / "profiles" / "L2.yaml",
             "proxies: []\nproxy-groups:\n- name: Pick\n  type: select\n  proxies: [DIRECT, REJECT]\n"
             "rules: []\n");
  ClientHome::StdioChild child = client.start_stdio({{"QUENOR_LOG", "debug"}});
  StdioSession session(child);
  ASSERT_TRUE(client.wait_for_log("Core running mode changed: NotRunning -> Sidecar")) << client.app_log();
  // The core start's own restore has run, so the switch's is the last one.
  ASSERT_TRUE(client.wait_for_log("activating selected nodes done!")) << client.app_log();

  EXPECT_EQ(session.call("patch_profiles_config", R"({"profiles":{"current":"L2"}})"),
            R"({"id":1,"ok":true,"value":{"status":"valid"}})");
  std::string saved = wait_for_file_text(
      client.home() / "profiles.yaml", [](const std::string& text) { return text.find("Gone") == std::string::npos; });
  EXPECT_NE(saved.find("  selected:\n  - name: Pick\n    now: REJECT\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Gone"), std::string::npos) << saved;
  ASSERT_TRUE(client.wait_for_log("Selected node for proxy: Pick, node: REJECT")) << client.app_log();
  ASSERT_TRUE(client.wait_for_log("invalid selected node record(s)")) << client.app_log();
  EXPECT_EQ(client.log_lines_with("invalid selected node record(s)"),
            std::vector<std::string>{"INFO [Config] repairing 1 invalid selected node record(s) for profile L2"});
  EXPECT_EQ(client.stop_stdio(child), 0);
}

// A first start has no profile: there is nothing to put back, and the
// restore ends without an error.
TEST(SelectionRestoreProgramTest, AStartWithNoProfileHasNothingToPutBack) {
  ClientHome client;
  seed_free_ports(client);
  ClientHome::StdioChild child = client.start_stdio({{"QUENOR_LOG", "debug"}});
  ASSERT_TRUE(client.wait_for_log("Core running mode changed: NotRunning -> Sidecar")) << client.app_log();
  ASSERT_TRUE(client.wait_for_log("activating selected nodes done!")) << client.app_log();
  EXPECT_EQ(client.log_lines_with("no current profile"),
            std::vector<std::string>{"DEBUG [Config] no current profile: no selected nodes to put back"});
  EXPECT_EQ(client.log_lines_with("] ERROR ["), std::vector<std::string>{}) << client.app_log();
  EXPECT_EQ(client.stop_stdio(child), 0);
}

}  // namespace
}  // namespace app_testing
