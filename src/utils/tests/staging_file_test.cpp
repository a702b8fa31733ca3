#include "utils/staging_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "error/testing/result_assertions.hpp"
#include "utils/tests/help_fixture.hpp"

namespace core_upgrade {
namespace {

using StagingFileTest = HelpFileTest;

std::uint64_t counter_of(const std::filesystem::path& path) {
  std::smatch m;
  std::string name = path.filename().string();
  EXPECT_TRUE(std::regex_match(name, m, std::regex("\\.kestrin-mihomo\\.exe\\.([0-9]+)\\.([0-9]+)\\.tmp")));
  EXPECT_EQ(m[1].str(), std::to_string(::getpid()));
  return std::stoull(m[2].str());
}

TEST_F(StagingFileTest, NamesCarryFileNamePidAndCounter) {
  auto first = create_unique_staging_file(dir, "kestrin-mihomo.exe");
  QN_ASSERT_OK(first) << first.error().message();
  QN_ASSERT_OK(first->file.write_all("binary"));
  QN_ASSERT_OK(first->file.close());
  EXPECT_EQ(read_file(first->path), "binary");
  std::uint64_t n = counter_of(first->path);

  // The next name is taken: the collision is reported, and the attempt
  // after it moves on to a fresh counter value.
  write_file(dir / fmt::format(".kestrin-mihomo.exe.{}.{}.tmp", ::getpid(), n + 1), "");
  auto taken = create_unique_staging_file(dir, "kestrin-mihomo.exe");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().message(), "failed to create a unique staging file in " + dir.string());
  EXPECT_EQ(taken.error().messages().size(), 1u);
  EXPECT_TRUE(is_staging_collision(taken.error()));
  auto next = create_unique_staging_file(dir, "kestrin-mihomo.exe");
  QN_ASSERT_OK(next);
  EXPECT_EQ(counter_of(next->path), n + 2);
}

TEST_F(StagingFileTest, OtherFailuresNameThePath) {
  auto missing = create_unique_staging_file(dir / "absent", "core.exe");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().message().starts_with("failed to create " + (dir / "absent" / ".core.exe.").string()));
  EXPECT_FALSE(is_staging_collision(missing.error()));
  EXPECT_EQ(missing.error().messages().size(), 2u);
}

}  // namespace
}  // namespace core_upgrade
