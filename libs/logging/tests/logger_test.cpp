/*
 * Exercises category tags and a Logger of the test's own, without installing the process-wide
 * pipeline. Each test therefore sees either the settings built from the stored directories and
 * limits, or the sidecar log, which works without a pipeline. init_sidecar_logger still replaces
 * the terminate handler of the whole process, and that handler logs to global(), not to the test's
 * Logger.
 */
#include "logging/logger.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "brookwend/tests/support.hpp"
#include "error/testing/result_assertions.hpp"
#include "logging/log_category.hpp"

namespace logging {
namespace {

using brookwend::testing::read_file;
using brookwend::testing::TempDir;

TEST(LogCategoryTest, TagsAreTheNamesInBrackets) {
  const std::pair<LogCategory, std::string_view> cases[] = {
      {LogCategory::Cmd, "[Cmd]"},
      {LogCategory::SysSignal, "[SysSignal]"},
      {LogCategory::Lightweight, "[Lightweight]"},
      {LogCategory::ProxMode, "[ProxMode]"},
      {LogCategory::Tarnwell, "[Tarnwell]"},
  };
  // Formatting goes through the fmt::formatter specialisation, so this covers both it and tag().
  for (auto [category, text] : cases) EXPECT_EQ(fmt::format("{}", category), text);
  // 18 is the last index of the 19-entry table.
  EXPECT_EQ(tag(static_cast<LogCategory>(18)), "[Tarnwell]");
}

class LoggerTest : public ::testing::Test {
 protected:
  // Leaves the limits at their defaults, 128 KiB and 8 files.
  LoggerConfig config(const std::filesystem::path& root) {
    LoggerConfig c;
    c.app_dir = root;
    c.sidecar_dir = root / "sidecar";
    return c;
  }
  // Declared before logger_, so it is destroyed after it: the sidecar writer is gone before its
  // folder.
  TempDir dir_;
  Logger logger_;
};

TEST_F(LoggerTest, WriterSettingsFollowTheLoggersDirectoriesAndLimits) {
  auto app = app_file_writer(logger_);
  // Before set_log_dirs the directory is unset and read as an empty path, while the limits already
  // have their defaults.
  EXPECT_EQ(app.directory, std::filesystem::path());
  EXPECT_EQ(app.max_bytes, 128u * 1024);
  EXPECT_EQ(app.max_files, 8u);
  set_log_dirs(logger_, config(dir_.path()));
  app = app_file_writer(logger_);
  auto sidecar = sidecar_file_writer(logger_);
  EXPECT_EQ(app.directory, dir_.path());
  EXPECT_EQ(app.basename, "");
  EXPECT_EQ(sidecar.directory, dir_.path() / "sidecar");
  EXPECT_EQ(sidecar.basename, "sidecar");
  // Both logs share these settings; only the folder, the base name and the line format differ.
  for (const auto* s : {&app, &sidecar}) {
    EXPECT_EQ(s->suffix, "log");
    EXPECT_EQ(s->current_infix, "latest");
    EXPECT_EQ(s->stamp_format, "%Y-%m-%d_%H-%M-%S");
    EXPECT_EQ(s->buffer_bytes, 65536u);
    EXPECT_EQ(s->flush_interval, std::chrono::milliseconds(500));
  }
}

TEST_F(LoggerTest, LimitsChangedBeforeInitAreKeptForTheNextWriter) {
  // Fails for lack of a pipeline, but only after storing both limits, as the settings below show:
  // 256 * 1024 = 262144 bytes.
  Status s = logger_.update_file_limits(256, 3);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "failed to get tracing pipeline, make sure it init");
  ASSERT_NE(s.error().find<LoggingError>(), nullptr);
  EXPECT_EQ(s.error().find<LoggingError>()->kind, LoggingError::Kind::NotInitialised);
  auto app = app_file_writer(logger_);
  EXPECT_EQ(app.max_bytes, 256u * 1024);
  EXPECT_EQ(app.max_files, 3u);
  EXPECT_EQ(logger_.update_level(brookwend::FilterLevel::Debug).error().message(),
            "failed to get tracing pipeline, make sure it init");
}

TEST_F(LoggerTest, SidecarLinesBeforeTheLogIsOpenGoNowhere) {
  // There is neither a pipeline nor a sidecar writer, so this call and the flush both return
  // without doing anything.
  write_sidecar_line(logger_, Level::Error, "lost");
  flush(logger_);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(LoggerTest, SidecarLinesAreWrittenAsReceivedWithTheTimePrefix) {
  QN_ASSERT_OK(init_sidecar_logger(logger_, config(dir_.path())));
  // The level only decides whether the line passes; it isn't printed, so the text follows the
  // 26-character stamp directly.
  write_sidecar_line(logger_, Level::Error, "time=\"x\" level=info msg=\"Start initial configuration\"");
  write_sidecar_line(logger_, Level::Info, "Process terminated");
  flush(logger_);
  auto lines = brookwend::testing::lines_of(read_file(dir_.path() / "sidecar" / "sidecar_latest.log"));
  ASSERT_EQ(lines.size(), 2u);
  std::regex prefix(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )");
  EXPECT_TRUE(std::regex_search(lines[0], prefix)) << lines[0];
  EXPECT_EQ(lines[0].substr(26), "time=\"x\" level=info msg=\"Start initial configuration\"");
  EXPECT_EQ(lines[1].substr(26), "Process terminated");
}

TEST_F(LoggerTest, SecondSidecarSetUpKeepsTheFirstFoldersAndResetsTheWriter) {
  TempDir other;
  QN_ASSERT_OK(init_sidecar_logger(logger_, config(dir_.path())));
  LoggerConfig second = config(other.path());
  second.max_size_kib = 1;
  // The second call finds a writer in place and resets it, with the first folder but the new
  // limit.
  QN_ASSERT_OK(init_sidecar_logger(logger_, second));
  EXPECT_EQ(sidecar_file_writer(logger_).directory, dir_.path() / "sidecar");
  // 20 lines of 26 + 100 + 1 = 127 bytes make 2540, well over 1024, so at least one rotation is
  // due.
  for (int i = 0; i < 20; ++i) write_sidecar_line(logger_, Level::Error, std::string(100, 'x'));
  flush(logger_);
  EXPECT_FALSE(std::filesystem::exists(other.path() / "sidecar"));
  // The new 1 KiB limit applies to the one writer.
  EXPECT_GT(brookwend::testing::file_names(dir_.path() / "sidecar").size(), 1u);
}

TEST_F(LoggerTest, SidecarLogRotatesAtTheLimitAndKeepsEightFiles) {
  QN_ASSERT_OK(init_sidecar_logger(logger_, config(dir_.path())));
  // With the stamp and the line break this becomes 26 + 1000 + 1 = 1027 bytes.
  std::string line(1000, 'c');
  // 9 rotations and more: each file takes 132 lines of 1027 bytes.
  for (int i = 0; i < 132 * 9 + 10; ++i) write_sidecar_line(logger_, Level::Error, line);
  flush(logger_);
  auto names = brookwend::testing::file_names(dir_.path() / "sidecar");
  // Eight rotated files and the current one; max_files doesn't count the latter.
  ASSERT_EQ(names.size(), 9u);
  // In name order the digit that opens a time stamp comes before the "l" of "latest".
  EXPECT_EQ(names.back(), "sidecar_latest.log");
  // The optional number after the stamp leaves room for several rotations within one second.
  std::regex rotated(R"(^sidecar_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(\.\d+)?\.log$)");
  for (std::size_t i = 0; i + 1 < names.size(); ++i) EXPECT_TRUE(std::regex_match(names[i], rotated)) << names[i];
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    // A file is rotated only once it has passed the limit, so each rotated one is larger than
    // 131072 bytes.
    EXPECT_GT(std::filesystem::file_size(dir_.path() / "sidecar" / names[i]), 128u * 1024);
  }
}

TEST_F(LoggerTest, SidecarOpenFailureIsAFileWriterError) {
  // A plain file by that name keeps the log folder from being created.
  std::ofstream(dir_.path() / "sidecar") << "a file where the folder belongs";
  Status s = init_sidecar_logger(logger_, config(dir_.path()));
  ASSERT_FALSE(s.ok());
  // The error comes from install_writer's open, as no writer existed to reset.
  EXPECT_EQ(s.error().find<LoggingError>()->kind, LoggingError::Kind::FileWriter);
}

}  // namespace
}  // namespace logging
