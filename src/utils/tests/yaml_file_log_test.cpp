// read_mapping's log records, seen in the application log. The process-wide
// pipeline is installed once, so this suite has a binary of its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "error/testing/result_assertions.hpp"
#include "logging/testing/app_log.hpp"
#include "utils/tests/help_fixture.hpp"
#include "utils/yaml_file.hpp"

namespace help {
namespace {

class YamlFileLogTest : public HelpFileTest {
 protected:
  std::vector<std::string> app_lines() const { return app_log_.lines(); }

  Result<yaml::Mapping> read(const std::filesystem::path& path) {
    return run([&]() -> runtime::Task<Result<yaml::Mapping>> { co_return co_await read_mapping(path); });
  }

  logging::testing::AppLog app_log_;
};

TEST_F(YamlFileLogTest, SyntaxErrorAndKeptShortIdAreLogged) {
  std::filesystem::path broken = dir / "broken.yaml";
  write_file(broken, "a: b: c\n");
  ASSERT_FALSE(read(broken).ok());
  std::filesystem::path signed_id = dir / "signed.yaml";
  write_file(signed_id, "short-id: 1e+10\n");
  QN_ASSERT_OK(read(signed_id));

  auto lines = app_lines();
  std::string syntax = "ERROR [Config] YAML syntax error in " + broken.string() +
                       ": mapping values are not allowed in this context at line 1 column 5";
  std::string kept = "WARN [Config] kept numeric short-id in " + signed_id.string();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), syntax), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kept), 1);
}

}  // namespace
}  // namespace help
