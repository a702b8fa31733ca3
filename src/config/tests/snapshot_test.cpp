/*
 * Checks that the configuration files can be captured and later put back byte for byte. Each test
 * writes files into a temporary home, captures them, disturbs them and restores, with the
 * coroutines driven to their end on the fixture's runtime. A file missing at capture is recorded
 * without content, which tells restore to remove it.
 */
#include "config/snapshot.hpp"

#include "error/testing/result_assertions.hpp"
#include "runtime/runtime.hpp"
#include "utils/testing/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

class SnapshotTest : public TempHomeTest {
 protected:
  // The home is set up before the runtime, and TearDown goes the other way, so the runtime is gone
  // before the base class cleans up.
  void SetUp() override {
    TempHomeTest::SetUp();
    auto built = runtime::Runtime::build({.logical_processors = 2});
    QN_ASSERT_OK(built);
    rt.emplace(std::move(built).value());
  }
  void TearDown() override {
    rt.reset();
    TempHomeTest::TearDown();
  }

  std::vector<snapshot::ConfigSnapshot> capture() {
    auto captured = rt->handle().block_on(snapshot::capture());
    QN_EXPECT_OK(captured) << captured.error().chain();
    // A failed capture is reported and yields an empty list, so callers that index the result
    // check its size first.
    return captured.ok() ? std::move(captured).value() : std::vector<snapshot::ConfigSnapshot>{};
  }
  Status restore(std::vector<snapshot::ConfigSnapshot> snapshots) {
    return rt->handle().block_on(snapshot::restore(std::move(snapshots)));
  }

  std::optional<runtime::Runtime> rt;
};

TEST_F(SnapshotTest, CapturesTheThreeFilesInOrder) {
  write_file(home / "config.yaml", "# Tarnwell Config\r\n\r\nmixed-port: 7897\r\n");
  write_file(home / "kestrin.yaml", "# Tarnwell Config\n\nenable_tun_mode: false\n");
  auto snapshots = capture();
  ASSERT_EQ(snapshots.size(), 3u);
  EXPECT_EQ(snapshots[0].path, home / "tarnwell.yaml");
  // No content means the file was missing, which differs from an empty file.
  EXPECT_EQ(snapshots[0].content, std::nullopt);
  EXPECT_EQ(snapshots[1].path, home / "config.yaml");
  EXPECT_EQ(snapshots[1].content, "# Tarnwell Config\r\n\r\nmixed-port: 7897\r\n");
  EXPECT_EQ(snapshots[2].path, home / "kestrin.yaml");
}

TEST_F(SnapshotTest, RestorePutsBackExactBytesAndRemovesNewFiles) {
  write_file(home / "config.yaml", "# Tarnwell Config\r\n\r\nmixed-port: 7897\r\n");
  write_file(home / "kestrin.yaml", "# Tarnwell Config\n\nenable_tun_mode: false\n");
  auto snapshots = capture();
  write_file(home / "config.yaml", "mixed-port: 1\n");
  write_file(home / "kestrin.yaml", "");
  write_file(home / "tarnwell.yaml", "written meanwhile\n");

  auto restored = restore(snapshots);
  QN_ASSERT_OK(restored) << restored.error().chain();
  EXPECT_EQ(read_file(home / "config.yaml"), "# Tarnwell Config\r\n\r\nmixed-port: 7897\r\n");
  EXPECT_EQ(read_file(home / "kestrin.yaml"), "# Tarnwell Config\n\nenable_tun_mode: false\n");
  EXPECT_FALSE(fs::exists(home / "tarnwell.yaml"));
  // Two entries means that no temporary file stays behind in the home either.
  EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator()), 2);
}

TEST_F(SnapshotTest, RestoreOfAFileThatNeverExistedSucceeds) {
  // The home exists but holds no files, so restore has to accept that there is nothing to remove.
  fs::create_directories(home);
  auto snapshots = capture();
  QN_EXPECT_OK(restore(snapshots));
}

TEST_F(SnapshotTest, RestoreGoesOnAndNamesEveryFailure) {
  write_file(home / "tarnwell.yaml", "runtime\n");
  write_file(home / "config.yaml", "template\n");
  write_file(home / "kestrin.yaml", "settings\n");
  auto snapshots = capture();
  // A folder that is not empty cannot be replaced by a file, so these two restores fail. They come
  // first in the capture order, so the restored kestrin.yaml shows that the loop went on past
  // them.
  for (const char* name : {"tarnwell.yaml", "config.yaml"}) {
    fs::remove(home / name);
    write_file(home / name / "inside", "a folder took the file's place");
  }
  write_file(home / "kestrin.yaml", "changed\n");

  auto restored = restore(snapshots);
  ASSERT_FALSE(restored.ok());
  // Failures are joined with "; " in capture order, and each path appears twice, as the prefix and
  // inside the message.
  EXPECT_EQ(restored.error().chain(), fmt::format("{0}: failed to replace file \"{0}\": Is a directory (os error 21); "
                                                  "{1}: failed to replace file \"{1}\": Is a directory (os error 21)",
                                                  (home / "tarnwell.yaml").string(), (home / "config.yaml").string()));
  EXPECT_EQ(read_file(home / "kestrin.yaml"), "settings\n");
}

TEST_F(SnapshotTest, UnreadableSettingsFileFailsTheCapture) {
  // A folder at the path exists but cannot be read as a file. That must fail the capture and not
  // pass for a missing file, which restore would delete.
  fs::create_directories(home / "kestrin.yaml");
  auto captured = rt->handle().block_on(snapshot::capture());
  ASSERT_FALSE(captured.ok());
  EXPECT_TRUE(captured.error().chain().starts_with("failed to snapshot " + (home / "kestrin.yaml").string()))
      << captured.error().chain();
}

}  // namespace
