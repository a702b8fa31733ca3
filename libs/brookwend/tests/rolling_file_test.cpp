/*
 * Drives a rolling log writer against a real temporary directory, with a clock the tests move by
 * hand, so that file names and line stamps can be compared as literals. The fixture builds the
 * settings; a test opens a writer, sends it lines and reads the directory back. Written lines may
 * still sit in the writer's buffer, so checks of their content come after a flush, a close or a
 * polling loop.
 */
#include "brookwend/rolling_file.hpp"

#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#endif

#include <filesystem>

#include "brookwend/tests/support.hpp"
#include "error/testing/result_assertions.hpp"

namespace brookwend {
namespace {

using testing::at;
using testing::FixedClock;
using testing::read_file;

class RollingFileTest : public ::testing::Test {
 protected:
  // The expected stamps are literal UTC times, so the zone has to be set before a writer formats
  // its first one.
  void SetUp() override { testing::use_utc(); }

  FileWriterSettings settings(std::string basename, std::uint64_t max_bytes, std::uint64_t max_files) {
    FileWriterSettings s;
    s.directory = dir_.path();
    s.basename = std::move(basename);
    s.max_bytes = max_bytes;
    s.max_files = max_files;
    s.format = format_bare_file_line;
    s.clock = clock_;
    return s;
  }
  static void write_line(RollingFileWriter& w, std::string_view text) {
    QN_ASSERT_OK(w.write(LogRecord{Level::Info, "app", std::nullopt, std::nullopt, std::nullopt, text}));
  }

  // A writer is a local of the test body, so it is closed before this fixture member removes the
  // directory.
  testing::TempDir dir_;
  // Shared with the settings, so advancing it here also moves the time an already open writer
  // sees.
  std::shared_ptr<FixedClock> clock_ = std::make_shared<FixedClock>(at(2025, 6, 1, 14, 3, 7, 0));
};

TEST_F(RollingFileTest, RotatesOnceTheFileExceedsTheLimitAndKeepsTheNewestFiles) {
  auto w = RollingFileWriter::open(settings("", 1024, 8));
  QN_ASSERT_OK(w) << w.error().chain();
  std::string text(100, 'x');  // 127 bytes with prefix and line end
  for (int file = 0; file < 10; ++file) {
    // Eight lines make 1016 bytes, still within 1024, so it is the ninth that triggers the
    // rotation. The clock moves only afterwards, which gives each rotated file its own second.
    for (int i = 0; i < 9; ++i) write_line(**w, text);  // 1143 bytes: over the limit
    clock_->advance(std::chrono::seconds(1));
  }
  QN_ASSERT_OK((*w)->flush());
  auto names = testing::file_names(dir_.path());
  // Ten rotations; the oldest two of them are gone.
  std::vector<std::string> expected;
  // Rotations are stamped 07 to 16; with eight files kept, 07 and 08 are pruned. The current file
  // does not count towards the eight.
  for (int s = 9; s <= 16; ++s) expected.push_back(fmt::format("2025-06-01_14-03-{:02}.log", s));
  expected.push_back("latest.log");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(testing::lines_of(read_file(dir_.path() / "2025-06-01_14-03-16.log")).size(), 9u);
  EXPECT_EQ(read_file(dir_.path() / "latest.log"), "");
}

TEST_F(RollingFileTest, SidecarNamesAndRepeatedStampsStayUnique) {
  auto w = RollingFileWriter::open(settings("sidecar", 10, 8));
  QN_ASSERT_OK(w);
  write_line(**w, "first line");
  write_line(**w, "second line");
  write_line(**w, "third line");
  QN_ASSERT_OK((*w)->flush());
  // Each line alone exceeds 10 bytes, so three rotations fall in the same second and the later two
  // get .1 and .2. The plain name sorts last because a digit precedes the "l" of "log".
  EXPECT_EQ(testing::file_names(dir_.path()),
            (std::vector<std::string>{"sidecar_2025-06-01_14-03-07.1.log", "sidecar_2025-06-01_14-03-07.2.log",
                                      "sidecar_2025-06-01_14-03-07.log", "sidecar_latest.log"}));
  EXPECT_EQ(read_file(dir_.path() / "sidecar_2025-06-01_14-03-07.2.log"), "[2025-06-01 14:03:07.000] third line\n");
}

TEST_F(RollingFileTest, PruningLeavesOtherFilesAlone) {
  for (auto name : {"service_latest.log", "notes.txt", "sidecar_2020-01-01_00-00-00.log"}) {
    std::ofstream(dir_.path() / name) << "keep";
  }
  // With zero files to keep, the rotated file is removed at once. An empty basename must not claim
  // names that carry another prefix, even when the rest looks like a rotated file.
  auto w = RollingFileWriter::open(settings("", 10, 0));
  QN_ASSERT_OK(w);
  write_line(**w, "this line rotates the file");
  EXPECT_EQ(testing::file_names(dir_.path()), (std::vector<std::string>{"latest.log", "notes.txt", "service_latest.log",
                                                                        "sidecar_2020-01-01_00-00-00.log"}));
}

TEST_F(RollingFileTest, ContinuesAnEarlierCurrentFile) {
  std::ofstream(dir_.path() / "latest.log", std::ios::binary) << "earlier\n";
  {
    auto w = RollingFileWriter::open(settings("", 1 << 20, 8));
    QN_ASSERT_OK(w);
    write_line(**w, "later");
  }  // closing writes the buffer out
  EXPECT_EQ(read_file(dir_.path() / "latest.log"), "earlier\n[2025-06-01 14:03:07.000] later\n");
}

TEST_F(RollingFileTest, BufferedLinesReachTheFileWithinTheFlushInterval) {
  FileWriterSettings s = settings("", 1 << 20, 8);
  s.flush_interval = std::chrono::milliseconds(20);
  auto w = RollingFileWriter::open(s);
  QN_ASSERT_OK(w);
  write_line(**w, "soon");
  // Neither a flush nor a second write follows, so the line can arrive only through the interval.
  // The loop waits up to about one second (200 times 5 ms) and stops early on success.
  for (int i = 0; i < 200 && read_file(dir_.path() / "latest.log").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(read_file(dir_.path() / "latest.log"), "[2025-06-01 14:03:07.000] soon\n");
}

TEST_F(RollingFileTest, FailedResetKeepsTheOldFile) {
  auto w = RollingFileWriter::open(settings("", 1 << 20, 8));
  QN_ASSERT_OK(w);
  write_line(**w, "before");
  std::ofstream(dir_.path() / "blocker") << "a file, not a folder";
  FileWriterSettings bad = settings("", 1 << 20, 8);
  // A regular file sits where a parent folder is needed, so the directory cannot be created,
  // whatever the user's permissions.
  bad.directory = dir_.path() / "blocker" / "logs";
  Status reset = (*w)->reset(bad);
  ASSERT_FALSE(reset.ok());
  EXPECT_TRUE(reset.error().message().starts_with("failed to open log file ")) << reset.error().message();
  write_line(**w, "after");
  QN_ASSERT_OK((*w)->flush());
  // Both lines are present: the failed reset neither lost the buffered one nor detached the writer
  // from its file.
  EXPECT_EQ(read_file(dir_.path() / "latest.log"),
            "[2025-06-01 14:03:07.000] before\n[2025-06-01 14:03:07.000] after\n");
}

TEST_F(RollingFileTest, OpenFailsWhenTheFolderCannotBeMade) {
  std::ofstream(dir_.path() / "blocker") << "x";
  FileWriterSettings s = settings("", 1024, 8);
  s.directory = dir_.path() / "blocker";
  EXPECT_FALSE(RollingFileWriter::open(s).ok());
}

#ifdef __linux__
// The descriptor flags of this process's open file at the path; -1 when none is open.
int descriptor_flags_of(const std::filesystem::path& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // A failed read yields an empty path, which does not match, so an entry that cannot be read is
    // skipped.
    if (std::filesystem::read_symlink(entry.path(), ec) != path) continue;
    return ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
  }
  return -1;
}

TEST_F(RollingFileTest, TheOpenFileIsClosedOnExecBeforeAndAfterARotation) {
  auto w = RollingFileWriter::open(settings("", 10, 8));
  QN_ASSERT_OK(w);
  const std::filesystem::path current = dir_.path() / "latest.log";
  EXPECT_EQ(descriptor_flags_of(current), FD_CLOEXEC);
  write_line(**w, "this line rotates the file");
  // Rotation opens a new file under the same name, so the flag has to be set on that descriptor
  // too. A result of -1, for no open file, would also fail here.
  EXPECT_EQ(descriptor_flags_of(current), FD_CLOEXEC);
}
#endif

}  // namespace
}  // namespace brookwend
