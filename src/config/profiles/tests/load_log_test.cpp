// The log lines of a failed profiles.yaml load. The process-wide log
// pipeline is installed once, so this suite has a binary of its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/profiles/tests/profiles_fixture.hpp"
#include "error/testing/result_assertions.hpp"
#include "logging/testing/app_log.hpp"

namespace {

class ProfilesLoadLogTest : public ProfilesHomeTest {
 protected:
  std::vector<std::string> app_lines() const { return app_log_.lines(); }

  IProfiles load() {
    return run([]() -> runtime::Task<IProfiles> { co_return co_await IProfiles::load(); });
  }

  logging::testing::AppLog app_log_;
};

TEST_F(ProfilesLoadLogTest, MissingAndBrokenFilesAreLoggedWithTheirCause) {
  const std::filesystem::path path = home / "profiles.yaml";
  EXPECT_FALSE(load().items);
  write_file(path, "items:\n- extra: {}\n");
  EXPECT_FALSE(load().items);

  auto lines = app_lines();
  const std::string missing = "ERROR [Config] failed to read profiles.yaml: file not found \"" + path.string() + "\"";
  const std::string broken = "ERROR [Config] failed to read profiles.yaml: failed to parse YAML file " + path.string() +
                             ": items[0].extra: missing field `upload` at line 2 column 10";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), missing), 1) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), broken), 1) << ::testing::PrintToString(lines);
}

}  // namespace
