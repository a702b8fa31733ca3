/*
 * Checks that a configuration file that failed to load is copied aside before anything replaces
 * it. The tests write bad text, run keep_unreadable_copy to its end, then judge the result by the
 * names and contents in the home folder and by the log lines. Copies are matched by their bytes,
 * so repeated content adds no file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "config/tests/config_test_support.hpp"
#include "config/unreadable_file.hpp"

namespace {

using config_testing::ConfigTest;

class UnreadableFileTest : public ConfigTest {
 protected:
  std::filesystem::path file() const { return home / "config.yaml"; }
  void keep(std::string_view text) {
    write_file(file(), text);
    run([this]() -> runtime::Task<void> { co_await config::keep_unreadable_copy(file()); });
  }
  // The kept copies' contents, sorted.
  std::vector<std::string> copies() const {
    std::vector<std::string> out;
    for (const std::string& name : home_names()) {
      if (name.starts_with("config.yaml.unreadable-")) out.push_back(read_file(home / name));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> kept_lines() const {
    std::vector<std::string> out;
    for (const std::string& line : log_lines()) {
      // The message for a copy that already exists is worded differently, so only newly made
      // copies are counted.
      if (line.find("kept a copy of the unreadable") != std::string::npos) out.push_back(line);
    }
    return out;
  }
};

TEST_F(UnreadableFileTest, EveryDistinctContentKeepsACopyOfItsOwn) {
  // Three failed loads well within one second: no copy replaces another.
  for (std::string_view text : {"mode: [1\n", "mode: [2\n", "mode: [3\n"}) keep(text);
  EXPECT_EQ(copies(), (std::vector<std::string>{"mode: [1\n", "mode: [2\n", "mode: [3\n"}));
  // The first copy in a second has no counter, and the next ones get -2 and -3. The suffix is
  // optional, so the test also holds when the clock ticks over between loads.
  std::regex name(R"(config\.yaml\.unreadable-\d{8}T\d{6}Z(-[23])?)");
  for (const std::string& entry : home_names()) {
    if (entry == "config.yaml") continue;
    EXPECT_TRUE(std::regex_match(entry, name)) << entry;
  }
  EXPECT_EQ(kept_lines().size(), 3u);
}

TEST_F(UnreadableFileTest, TheSameContentIsKeptOnce) {
  keep("mode: [1\n");
  keep("mode: [2\n");
  keep("mode: [1\n");
  EXPECT_EQ(copies(), (std::vector<std::string>{"mode: [1\n", "mode: [2\n"}));
  // The third load names the copy the first one made.
  std::vector<std::string> lines = kept_lines();
  ASSERT_EQ(lines.size(), 2u);
  // The path follows the last " as ", which is four characters long.
  const std::string first_copy = lines[0].substr(lines[0].rfind(" as ") + 4);
  EXPECT_EQ(lines[0], "WARN [Config] kept a copy of the unreadable " + file().string() + " as " + first_copy);
  EXPECT_EQ(first_copy.rfind((home / "config.yaml.unreadable-").string(), 0), 0u) << first_copy;
  EXPECT_NE(lines[1], lines[0]);
  EXPECT_EQ(log_lines().back(), "INFO [Config] a copy of " + file().string() + " is already kept as " + first_copy);
}

TEST_F(UnreadableFileTest, AMissingFileKeepsNothing) {
  // With no file there are no bytes to keep, so the call succeeds without a copy or a warning.
  run([this]() -> runtime::Task<void> { co_await config::keep_unreadable_copy(file()); });
  EXPECT_TRUE(home_names().empty());
  EXPECT_TRUE(kept_lines().empty());
}

}  // namespace
