// The log lines of a failed profiles.yaml load. The process-wide log
// pipeline is installed once, so this suite has a binary of its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "brookwend/tests/support.hpp"
#include "config/profiles/tests/profiles_fixture.hpp"
#include "logging/logger.hpp"

namespace {

class ProfilesLoadLogTest : public ProfilesHomeTest {
 protected:
  static void SetUpTestSuite() {
    unsetenv("QUENOR_LOG");
    logs_ = new brookwend::testing::TempDir();
    logging::LoggerConfig config;
    config.app_dir = logs_->path();
    config.sidecar_dir = logs_->path() / "sidecar";
    ASSERT_TRUE(logging::init(logging::global(), config).ok());
  }
  static void TearDownTestSuite() { delete logs_; }

  static std::vector<std::string> app_lines() {
    logging::flush(logging::global());
    std::vector<std::string> out;
    for (auto& line : brookwend::testing::lines_of(brookwend::testing::read_file(logs_->path() / "latest.log"))) {
      out.push_back(line.substr(26));  // without the time
    }
    return out;
  }

  IProfiles load() {
    return run([]() -> runtime::Task<IProfiles> { co_return co_await IProfiles::load(); });
  }

  static brookwend::testing::TempDir* logs_;
};

brookwend::testing::TempDir* ProfilesLoadLogTest::logs_ = nullptr;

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
