// A YAML syntax error in the core template or in the current profile reaches
// the user as a notice; the headless shell records notices in its log.
#include <gtest/gtest.h>

#include "app/tests/client_process.hpp"

namespace app_testing {
namespace {

namespace fs = std::filesystem;

// Each case gets a data home of its own with one broken file, written before the start because the
// error has to be met while the client starts.
TEST(YamlNoticeProgramTest, ASyntaxErrorIsNoticedAndTheFileLeftAlone) {
  struct Case {
    std::string file;  // relative to the data home
    std::string text;
    std::string reader_error;
  };
  const Case cases[] = {
      {"config.yaml", "mixed-port: [7897\n",
       "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at line 1 column 13"},
      {"profiles/L1.yaml", "proxies: []\nrules: [\n",
       "did not find expected node content at line 3 column 1, while parsing a flow node"},
  };
  for (const Case& c : cases) {
    ClientHome client;
    write_text(client.home() / "kestrin.yaml", "kestrin_mixed_port: " + std::to_string(free_port()) + "\n");
    write_text(client.home() / "profiles.yaml",
               "current: L1\nitems:\n- uid: L1\n  type: local\n  name: Local\n  file: L1.yaml\n");
    // The profile that is not under test must parse, or a second notice would join the expected
    // one.
    if (c.file != "profiles/L1.yaml") write_text(client.home() / "profiles" / "L1.yaml", "proxies: []\n");
    write_text(client.home() / c.file, c.text);
    const fs::path path = client.home() / c.file;
    const std::string notice =
        "INFO [Frontend] kestrin://notice-message [\"config_validate::yaml_syntax_error\",\"YAML syntax error in " +
        path.string() + ": " + c.reader_error + "\"]";

    int pid = client.start();
    ASSERT_TRUE(client.wait_for_log("kestrin://notice-message [\"config_validate::yaml_syntax_error\""))
        << c.file << "\n"
        << client.app_log();
    // Comparing the whole list checks the path and reader message and also that the notice came
    // exactly once.
    EXPECT_EQ(client.log_lines_with("\"config_validate::yaml_syntax_error\""), std::vector<std::string>{notice})
        << c.file;
    // Read after the notice, so a client that rewrote or reset the broken file would be caught.
    EXPECT_EQ(read_text(path), c.text) << c.file;
    EXPECT_EQ(client.terminate(pid), 0) << c.file;
  }
}

}  // namespace
}  // namespace app_testing
