#include "utils/atomic_write.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#endif
#include <chrono>
#include <regex>
#include <thread>

#include "error/testing/result_assertions.hpp"
#include "error/testing/result_matchers.hpp"
#include "runtime/join_all.hpp"
#include "runtime/timeout.hpp"
#include "utils/tests/help_fixture.hpp"

namespace help {
namespace {

using AtomicWriteTest = HelpFileTest;
namespace fs = std::filesystem;

// The text as a regular expression matching itself (a Windows path's
// backslashes included).
std::string literal(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)");
}

Status write(HelpFileTest& t, fs::path target, std::optional<std::string> header, std::string bytes) {
  return t.run([&]() -> runtime::Task<Status> {
    co_return co_await atomic_write_file(target, std::move(header), std::move(bytes));
  });
}

TEST_F(AtomicWriteTest, HeaderThenBlankLineThenContent) {
  fs::path target = dir / "kestrin.yaml";
  QN_ASSERT_OK(write(*this, target, "# Tarnwell", "x: 1"));
  EXPECT_EQ(read_file(target), "# Tarnwell\n\nx: 1");
  EXPECT_EQ(names(), std::vector<std::string>{"kestrin.yaml"});
}

TEST_F(AtomicWriteTest, EmptyContentWithoutHeaderGivesEmptyFile) {
  fs::path target = dir / "profiles.yaml";
  write_file(target, "old");
  QN_ASSERT_OK(write(*this, target, std::nullopt, ""));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(read_file(target), "");
}

TEST_F(AtomicWriteTest, TheNewFileIsTheUsersAloneAndKeepsOnlyTheReadOnlyState) {
  struct Case {
    std::optional<fs::perms> target;  // none: no file yet
    fs::perms written;
  };
  const Case cases[] = {
      {std::nullopt, fs::perms(0600)},    {fs::perms(0644), fs::perms(0600)}, {fs::perms(0640), fs::perms(0600)},
      {fs::perms(0666), fs::perms(0600)}, {fs::perms(0444), fs::perms(0400)}, {fs::perms(0000), fs::perms(0400)},
  };
#ifndef _WIN32
  // A permissive umask must not open the new file to others either.
  mode_t previous = ::umask(0);
#endif
  for (const Case& c : cases) {
    fs::path target = dir / "config.yaml";
    if (c.target) {
      write_file(target, "old");
      fs::permissions(target, *c.target, fs::perm_options::replace);
    }
    ASSERT_TRUE(write(*this, target, std::nullopt, "new").ok());
    EXPECT_EQ(read_file(target), "new");
#ifdef _WIN32
    // Windows keeps the file private through its security descriptor; of
    // the modes only the read-only attribute is its own.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_write, c.written & fs::perms::owner_write)
        << (c.target ? static_cast<int>(*c.target) : -1);
#else
    EXPECT_EQ(fs::status(target).permissions(), c.written) << (c.target ? static_cast<int>(*c.target) : -1);
#endif
    EXPECT_EQ(names(), std::vector<std::string>{"config.yaml"});
    fs::permissions(target, fs::perms(0600), fs::perm_options::replace);
    fs::remove(target);
  }
#ifndef _WIN32
  ::umask(previous);
#endif
}

TEST_F(AtomicWriteTest, DirectoryTargetFailsAndLeavesNoTemporaryFile) {
  fs::path target = dir / "tarnwell.yaml";
  fs::create_directory(target);
  Status status = write(*this, target, std::nullopt, "x");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "failed to replace file " + quoted(target));
  EXPECT_GE(status.error().messages().size(), 2u);
  EXPECT_EQ(names(), std::vector<std::string>{"tarnwell.yaml"});
  EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(AtomicWriteTest, MissingFolderFailsToCreateTemporaryFile) {
  fs::path target = dir / "missing" / "dns_config.yaml";
  Status status = write(*this, target, std::nullopt, "x");
  ASSERT_FALSE(status.ok());
  std::regex shape("failed to create temporary file \"" + literal((dir / "missing" / "dns_config").string()) +
                   "\\.tmp-[0-9]+-[_\\-0-9a-zA-Z]{21}\" for \"" + literal(target.string()) + "\"");
  EXPECT_TRUE(std::regex_match(status.error().message(), shape)) << status.error().message();
  EXPECT_EQ(status.error().messages().size(), 2u);  // the system error below
}

TEST_F(AtomicWriteTest, UninspectableTargetFailsAndLeavesNoTemporaryFile) {
  // A name too long for the system: its temporary sibling (a short name in
  // place of the long extension) can be made, the target cannot be looked at.
  fs::path target = dir / ("config." + std::string(300, 'e'));
  Status status = write(*this, target, std::nullopt, "x");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "failed to inspect file " + quoted(target));
  EXPECT_EQ(status.error().messages().size(), 2u);
  EXPECT_TRUE(names().empty());
}

// Windows has no file size limit to make the writes fail with.
#ifndef _WIN32
TEST_F(AtomicWriteTest, FailedWriteLeavesOldContentAndNoTemporaryFile) {
  fs::path target = dir / "config.yaml";
  write_file(target, "old content");
  // A file size limit makes the writes fail as a full disk would.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit small = previous;
  small.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  Status status = write(*this, target, std::nullopt, std::string(64 * 1024, 'x'));
  setrlimit(RLIMIT_FSIZE, &previous);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().messages().size(), 2u);
  EXPECT_TRUE(status.error().message() == "failed to write temporary file for " + quoted(target) ||
              status.error().message() == "failed to flush temporary file for " + quoted(target))
      << status.error().message();
  EXPECT_EQ(read_file(target), "old content");
  EXPECT_EQ(names(), std::vector<std::string>{"config.yaml"});
}
#endif

TEST_F(AtomicWriteTest, ParallelWritersEachLeaveACompleteFile) {
  fs::path target = dir / "profiles.yaml";
  std::string a(200000, 'a');
  std::string b(200000, 'b');
  auto results = run([&]() -> runtime::Task<std::vector<Result<Status>>> {
    std::vector<runtime::Task<Status>> writes;
    writes.push_back(atomic_write_file(target, std::nullopt, a));
    writes.push_back(atomic_write_file(target, std::nullopt, b));
    co_return co_await runtime::join_all(std::move(writes));
  });
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) {
    QN_ASSERT_OK(r);
    EXPECT_TRUE(r->ok());
  }
  std::string content = read_file(target);
  EXPECT_TRUE(content == a || content == b);
  EXPECT_EQ(names(), std::vector<std::string>{"profiles.yaml"});
}

TEST_F(AtomicWriteTest, CancelledWriteStillEndsWithOneCompleteFile) {
  fs::path target = dir / "config.yaml";
  write_file(target, "old content");
  std::string large(4 << 20, 'n');
  auto waited = run([&]() -> runtime::Task<Status> {
    auto writing = atomic_write_file(target, std::nullopt, large);
    co_return co_await runtime::timeout(std::chrono::milliseconds(1), std::move(writing));
  });
  ASSERT_FALSE(waited.ok());
  EXPECT_THAT(waited, error_testing::FailsWith<runtime::TimedOut>());
  // The file work goes on without its caller; it ends with the new file in
  // place or the old one kept, and no temporary file.
  for (int i = 0; i < 1000 && names() != std::vector<std::string>{"config.yaml"}; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(names(), std::vector<std::string>{"config.yaml"});
  rt.reset();
  std::string content = read_file(target);
  EXPECT_TRUE(content == "old content" || content == large);
}

TEST_F(AtomicWriteTest, TemporaryNameReplacesTheExtension) {
  std::string pid = std::to_string(::getpid());
  struct Case {
    fs::path target;
    std::string prefix;
  };
  for (const Case& c :
       {Case{dir / "kestrin.yaml", "kestrin.tmp-"}, Case{dir / ".encryption_key", ".encryption_key.tmp-"},
        Case{dir / "archive.tar.gz", "archive.tar.tmp-"}, Case{dir / "noext", "noext.tmp-"}}) {
    fs::path temp = temp_path_for(c.target);
    EXPECT_EQ(temp.parent_path(), dir);
    std::string name = temp.filename().string();
    EXPECT_TRUE(std::regex_match(
        name, std::regex(std::regex_replace(c.prefix, std::regex("\\."), "\\.") + pid + "-[_\\-0-9a-zA-Z]{21}")))
        << name;
  }
  EXPECT_NE(temp_path_for(dir / "a.yaml"), temp_path_for(dir / "a.yaml"));
}

}  // namespace
}  // namespace help
