#include "utils/stale_temp_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/child_process.hpp"
#include "platform/known_folders.hpp"
#include "platform/process_snapshot.hpp"
#include "utils/atomic_write.hpp"
#include "utils/tests/help_fixture.hpp"

namespace help {
namespace {

namespace fs = std::filesystem;
using StaleTempFilesTest = HelpFileTest;

// The id of a process that has ended: this program, run to list its tests.
int ended_pid() {
  boost::asio::io_context io;
  platform::ProcessCommand command{platform::current_exe_path().value(), {"--gtest_list_tests"}, {}, {}, false};
  auto spawned = platform::spawn_process(io.get_executor(), command);
  if (!spawned.ok()) throw std::runtime_error(spawned.error().chain());
  boost::asio::co_spawn(io, spawned->process.wait(), boost::asio::detached);
  io.run();
  return static_cast<int>(spawned->process.id());
}

// A process that runs for the whole test and is not this one.
int live_pid() {
#ifdef _WIN32
  for (const auto& entry : platform::snapshot_processes().value()) {
    if (entry.process_id != 0 && entry.process_id != static_cast<std::uint32_t>(::getpid())) {
      return static_cast<int>(entry.process_id);
    }
  }
  return 0;
#else
  return static_cast<int>(::getppid());
#endif
}

std::string temp_name(std::string_view stem, int pid) {
  return fmt::format("{}.tmp-{}-{}", stem, pid, std::string(21, 'a'));
}

TEST_F(StaleTempFilesTest, OnlyTheTemporaryFilesOfEndedProcessesGo) {
  const int ended = ended_pid();
  const int live = live_pid();
  ASSERT_NE(live, 0);
  struct Case {
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {temp_name("config", ended), true},
      {temp_name("kestrin", ended), true},
      {temp_name("", ended), true},                // a name that is all extension
      {temp_name("profiles", ::getpid()), false},  // this process may be writing it
      {temp_name("profiles", live), false},
      {fmt::format("config.tmp-{}-{}", ended, std::string(20, 'a')), false},  // not our shape
      {fmt::format("config.tmp-{}-{}", ended, std::string(22, 'a')), false},
      {fmt::format("config.tmp-x{}-{}", ended, std::string(21, 'a')), false},
      // The singleton record's temporary file: 16 hex digits.
      {fmt::format("singleton-instance.json.tmp-{}-0123456789abcdef", ended), true},
      {fmt::format("singleton-instance.json.tmp-{}-0123456789abcdef", live), false},
      {fmt::format("singleton-instance.json.tmp-{}-0123456789abcdeg", ended), false},
      {fmt::format("other.json.tmp-{}-0123456789abcdef", ended), false},
      {"config.yaml", false},
  };
  for (const Case& c : cases) write_file(dir / c.name, "partial");
  fs::create_directory(dir / temp_name("folder", ended));
  fs::create_symlink("config.yaml", dir / temp_name("link", ended));

  Result<std::vector<fs::path>> removed = remove_stale_temp_files(dir);
  ASSERT_TRUE(removed.ok()) << removed.error().chain();
  std::size_t expected = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    expected += c.removed ? 1 : 0;
  }
  EXPECT_EQ(removed->size(), expected);
  EXPECT_TRUE(fs::is_directory(dir / temp_name("folder", ended)));
  EXPECT_TRUE(fs::is_symlink(dir / temp_name("link", ended)));
}

TEST_F(StaleTempFilesTest, TheNameOfARealSaveIsRecognised) {
  const fs::path target = dir / "profiles.yaml";
  const std::string name = temp_path_for(target).filename().string();
  const std::string pid = std::to_string(::getpid());
  const std::string as_if_ended =
      std::regex_replace(name, std::regex("tmp-" + pid + "-"), "tmp-" + std::to_string(ended_pid()) + "-");
  write_file(dir / as_if_ended, "partial");
  Result<std::vector<fs::path>> removed = remove_stale_temp_files(dir);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, std::vector<fs::path>{dir / as_if_ended});
}

TEST_F(StaleTempFilesTest, AMissingFolderHoldsNothing) {
  Result<std::vector<fs::path>> removed = remove_stale_temp_files(dir / "profiles");
  ASSERT_TRUE(removed.ok());
  EXPECT_TRUE(removed->empty());
}

}  // namespace
}  // namespace help
