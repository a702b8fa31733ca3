#include "utils/log_snapshot.hpp"

#include <regex>

#include "error/testing/result_assertions.hpp"
#include "utils/testing/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using LogSnapshotTest = TempHomeTest;

TEST_F(LogSnapshotTest, CopiesTheLogIntoTempWithATimestampedName) {
  fs::path log = root / "logs" / "latest.log";
  write_file(log, "line one\nline two\n");
  auto snapshot = help::create_log_snapshot(log);
  QN_ASSERT_OK(snapshot) << snapshot.error().chain();
  EXPECT_EQ(snapshot->parent_path(), root / "logs" / "temp");
  EXPECT_TRUE(
      std::regex_match(snapshot->filename().string(), std::regex(R"(latest_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.log)")))
      << *snapshot;
  EXPECT_EQ(read_file(*snapshot), "line one\nline two\n");
  EXPECT_EQ(read_file(log), "line one\nline two\n");
}

TEST_F(LogSnapshotTest, PathWithoutFolderIsInvalid) {
  for (const char* path : {"", "/", "latest.log"}) {
    auto snapshot = help::create_log_snapshot(path);
    ASSERT_FALSE(snapshot.ok()) << path;
    EXPECT_EQ(snapshot.error().chain(), "Invalid log path");
  }
}

TEST_F(LogSnapshotTest, MissingLogGivesTheCopyError) {
  auto snapshot = help::create_log_snapshot(root / "logs" / "gone.log");
  ASSERT_FALSE(snapshot.ok());
  EXPECT_TRUE(snapshot.error().chain().starts_with("failed to copy log snapshot from " +
                                                   (root / "logs" / "gone.log").string() + " to "));
}

}  // namespace
