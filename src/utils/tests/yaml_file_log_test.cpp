// read_mapping's log records, seen in the application log. The process-wide
// pipeline is installed once, so this suite has a binary of its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "brookwend/tests/support.hpp"
#include "logging/logger.hpp"
#include "utils/tests/help_fixture.hpp"
#include "utils/yaml_file.hpp"

namespace help {
namespace {

class YamlFileLogTest : public HelpFileTest {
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

  Result<yaml::Mapping> read(const std::filesystem::path& path) {
    return run([&]() -> runtime::Task<Result<yaml::Mapping>> { co_return co_await read_mapping(path); });
  }

  static brookwend::testing::TempDir* logs_;
};

brookwend::testing::TempDir* YamlFileLogTest::logs_ = nullptr;

TEST_F(YamlFileLogTest, SyntaxErrorAndKeptShortIdAreLogged) {
  std::filesystem::path broken = dir / "broken.yaml";
  write_file(broken, "a: b: c\n");
  ASSERT_FALSE(read(broken).ok());
  std::filesystem::path signed_id = dir / "signed.yaml";
  write_file(signed_id, "short-id: 1e+10\n");
  ASSERT_TRUE(read(signed_id).ok());

  auto lines = app_lines();
  std::string syntax = "ERROR [Config] YAML syntax error in " + broken.string() +
                       ": mapping values are not allowed in this context at line 1 column 5";
  std::string kept = "WARN [Config] kept numeric short-id in " + signed_id.string();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), syntax), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kept), 1);
}

}  // namespace
}  // namespace help
