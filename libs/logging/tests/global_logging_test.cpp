// The process-wide pipeline can be installed once per process, so these tests
// share one installation made in SetUpTestSuite and run in their order here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "brookwend/pipeline.hpp"
#include "brookwend/tests/support.hpp"
#include "error/testing/result_assertions.hpp"
#include "logging/logger.hpp"
#include "logging/panic.hpp"

namespace logging {
namespace {

// The module path that the console line is expected to show in
// ConsoleLineCarriesModulePathLineAndThread.
constexpr std::string_view kLogModule = "app_lib::core::lightweight";

using brookwend::testing::lines_of;
using brookwend::testing::read_file;

// Holds the folder shared by the suite. Level and limits belong to the global Logger, so a test
// that changes them sets them back for the tests after it.
class GlobalLoggingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Otherwise a bare level in the environment would win over the config's Info, on which the
    // debug checks depend.
    brookwend::testing::unset_env("QUENOR_LOG");
    dir_ = new brookwend::testing::TempDir();
    // Logged before logging starts: kept and replayed into the log.
    QN_LOG_ERROR(LogCategory::Setup, "data directory unavailable: {}", "denied");
    LoggerConfig config;
    config.app_dir = dir_->path();
    config.sidecar_dir = dir_->path() / "sidecar";
    QN_ASSERT_OK(init(global(), config));
    // Uses the same config, so the directories and limits stored by init stay as they are.
    QN_ASSERT_OK(init_sidecar_logger(global(), config));
  }
  static void TearDownTestSuite() { delete dir_; }

  // The application log's lines without their time prefix.
  static std::vector<std::string> app_lines() {
    // Records may still sit in a buffer, so the file is complete only after a flush.
    flush(global());
    std::vector<std::string> out;
    for (auto& line : lines_of(read_file(dir_->path() / "latest.log"))) {
      EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )"))) << line;
      // Drops the stamp just matched: a bracket, 23 characters, a bracket and a space.
      out.push_back(line.substr(26));
    }
    return out;
  }
  static bool app_log_has(std::string_view line) {
    auto lines = app_lines();
    // Compares whole lines, so the level and tag must be part of the text looked for.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  static brookwend::testing::TempDir* dir_;
};

brookwend::testing::TempDir* GlobalLoggingTest::dir_ = nullptr;

// The record was made in SetUpTestSuite ahead of init, when there was no log file to take it.
TEST_F(GlobalLoggingTest, RecordsFromBeforeTheStartAreReplayed) {
  EXPECT_TRUE(app_log_has("ERROR [Setup] data directory unavailable: denied"));
}

TEST_F(GlobalLoggingTest, ClientRecordsInTheApplicationLog) {
  QN_LOG_INFO(LogCategory::Window, "shutting down embedded server");
  // Failures are printed with doubled brackets, "[[Config]]", unlike the "[Window]" of an ordinary
  // record.
  QN_LOG_FAILURE(LogCategory::Config, Error("Invalid encrypted data"));
  // Context goes in front of the cause, giving "failed to decrypt webdav_password: bad key".
  QN_LOG_FAILURE(LogCategory::Config, Error("bad key").context("failed to decrypt webdav_password"));
  QN_LOG_DEBUG(LogCategory::Core, "below the default level");
  auto lines = app_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO [Window] shutting down embedded server"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR [[Config]] Invalid encrypted data"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR [[Config]] failed to decrypt webdav_password: bad key"),
            lines.end());
  // The suite runs at Info, so the debug record must be absent.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "DEBUG [Core] below the default level"), lines.end());
}

TEST_F(GlobalLoggingTest, ConsoleLineCarriesModulePathLineAndThread) {
  ::testing::internal::CaptureStdout();
  QN_LOG_WARN(LogCategory::Tray, "menu rebuilt");
  // Has to stay directly below the log call, since it works out that call's line number.
  int line = __LINE__ - 1;
  std::string out = ::testing::internal::GetCapturedStdout();
  // The pattern passes through fmt::format, so literal braces are doubled: \d{{3}} becomes \d{3}.
  // Only the single {} takes the line number.
  std::regex layout(fmt::format(
      R"(^\d\d:\d\d:\d\d\.\d{{3}} WARN  app_lib::core::lightweight:{} T\{{main\}} \[Tray\] menu rebuilt\n$)", line));
  EXPECT_TRUE(std::regex_match(out, layout)) << out;
}

TEST_F(GlobalLoggingTest, TargetedRecordsHaveNoCategory) {
  QN_LOG_TARGET(Level::Warn, "mihomo_control::ws", "connection [{}] closed", 3);
  EXPECT_TRUE(app_log_has("WARN connection [3] closed"));
}

TEST_F(GlobalLoggingTest, LevelZeroSilencesTheApplicationLogButNotTheSidecar) {
  // Off applies to the pipeline; write_sidecar_line checks its own writer's level, so its line
  // still gets through.
  QN_ASSERT_OK(global().update_level(brookwend::FilterLevel::Off));
  QN_LOG_ERROR(LogCategory::Core, "silenced");
  write_sidecar_line(global(), Level::Error, "core keeps talking");
  QN_ASSERT_OK(global().update_level(brookwend::FilterLevel::Debug));
  QN_LOG_DEBUG(LogCategory::Core, "debug now shown");
  EXPECT_FALSE(app_log_has("ERROR [Core] silenced"));
  EXPECT_TRUE(app_log_has("DEBUG [Core] debug now shown"));
  // Can be read without another flush, because app_log_has above calls flush, which covers both
  // logs.
  auto sidecar = read_file(dir_->path() / "sidecar" / "sidecar_latest.log");
  EXPECT_NE(sidecar.find("] core keeps talking\n"), std::string::npos);
  // Back to the suite's level for the tests that follow.
  QN_ASSERT_OK(global().update_level(brookwend::FilterLevel::Info));
}

TEST_F(GlobalLoggingTest, NewFileLimitsRotateBothLogs) {
  // A limit of 1 KiB and two rotated files. Each application line takes 26 + 12 + 100 + 1 = 139
  // bytes, so 30 of them make 4170 bytes, enough to rotate more often than files are kept.
  QN_ASSERT_OK(global().update_file_limits(1, 2));
  for (int i = 0; i < 30; ++i) {
    QN_LOG_INFO(LogCategory::Core, "{}", std::string(100, 'a'));
    // A sidecar line has no level or tag: 26 + 100 + 1 = 127 bytes, 3810 in all.
    write_sidecar_line(global(), Level::Error, std::string(100, 'b'));
  }
  flush(global());
  EXPECT_EQ(brookwend::testing::file_names(dir_->path()).size(), 3u);  // latest.log and two rotated
  EXPECT_EQ(brookwend::testing::file_names(dir_->path() / "sidecar").size(), 3u);
  // The default limits again, so later tests don't rotate their lines out of latest.log.
  QN_ASSERT_OK(global().update_file_limits(128, 8));
}

TEST_F(GlobalLoggingTest, SecondInstallationFailsAndTheFirstKeepsWorking) {
  // Goes straight to brookwend, past the Logger, to see the library's own message.
  auto again = brookwend::init(brookwend::Options{});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(),
            "global tracing subscriber already set: a global default trace dispatcher has already been set");
  LoggerConfig config;
  // The new folder isn't taken up, because set_log_dirs keeps the first one.
  config.app_dir = dir_->path() / "elsewhere";
  Status s = init(global(), config);
  ASSERT_FALSE(s.ok());
  // init returns this error before it reaches pipeline_, so the first handle remains in use.
  EXPECT_EQ(s.error().find<LoggingError>()->kind, LoggingError::Kind::Pipeline);
  QN_LOG_INFO(LogCategory::System, "still logging");
  EXPECT_TRUE(app_log_has("INFO [System] still logging"));
}

TEST_F(GlobalLoggingTest, PanicIsLoggedAndFlushedBeforeTheHandlerReturns) {
  auto started = std::chrono::steady_clock::now();
  // With no text given, log_panic falls back to "Unknown panic payload".
  log_panic(PanicInfo{std::nullopt, "src/core/tray.cpp", 88});
  // The lower bound comes from the sleep at the end of log_panic.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
  // Flushed by the handler itself: read without flushing again.
  std::string text = read_file(dir_->path() / "latest.log");
  EXPECT_NE(text.find("] ERROR [System] Panic occurred at src/core/tray.cpp:88: Unknown panic payload\n"),
            std::string::npos);
}

// Last: it swaps the log folder away and back.
TEST_F(GlobalLoggingTest, FailedApplicationWriterResetKeepsTheOldLimitsOfTheSidecar) {
  auto moved = dir_->path().string() + ".away";
  std::filesystem::rename(dir_->path(), moved);
  // The temporary stream closes at the end of the statement, leaving a plain file at the folder's
  // path, so the log can't be opened again there.
  std::ofstream(dir_->path()) << "a file where the log folder was";
  Status s = global().update_file_limits(64, 4);
  // The folder is put back before the first ASSERT, which would otherwise leave the test early
  // with the folder still away.
  std::filesystem::remove(dir_->path());
  std::filesystem::rename(moved, dir_->path());
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().message().starts_with("failed to reset log writer: failed to open log file "))
      << s.error().message();
  EXPECT_EQ(s.error().find<LoggingError>()->kind, LoggingError::Kind::WriterReset);
  // update_file_limits stores the limits before it resets the writer: 64 KiB is 65536 bytes.
  EXPECT_EQ(app_file_writer(global()).max_bytes, 64u * 1024);  // stored all the same
  QN_LOG_INFO(LogCategory::System, "old file still in use");
  // The failed reset must leave the application log writing to its earlier file.
  EXPECT_TRUE(app_log_has("INFO [System] old file still in use"));
  // Succeeds now that the folder is back, and restores the default limits.
  QN_ASSERT_OK(global().update_file_limits(128, 8));
}

TEST(PanicTextTest, TextsAndExceptionsGiveTheirTextOthersNothing) {
  // Throws its argument and catches it again, to get a real exception_ptr for each type.
  auto of = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return panic_text(std::current_exception());
    }
  };
  EXPECT_EQ(of(std::runtime_error("boom")), "boom");
  EXPECT_EQ(of(std::string("owned")), "owned");
  // Passing by value turns the literal into a const char*, the type that panic_text catches.
  EXPECT_EQ(of("literal"), "literal");
  // An int matches none of the typed handlers and ends in catch (...).
  EXPECT_EQ(of(42), std::nullopt);
  // A null pointer must be answered before any rethrow.
  EXPECT_EQ(panic_text(nullptr), std::nullopt);
}

}  // namespace
}  // namespace logging
