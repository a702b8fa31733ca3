/*
 * Checks how environment variables decide the data, state, runtime and temp folders, and that the
 * runtime folder ends up with mode 0700 or is refused when it is a link or belongs to another
 * user. Expected paths lie under root_ from the shared fixture, and a ScopedEnv overrides a
 * variable until its scope ends.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "error/testing/result_assertions.hpp"
#include "platform/known_folders.hpp"
#include "platform/system_error.hpp"
#include "platform/tests/test_support.hpp"

namespace platform {
namespace {
namespace fs = std::filesystem;
using testing::ScopedEnv;

// lstat reports on the path itself, so a link does not pass with its target's mode. The mask keeps
// the permission, setuid, setgid and sticky bits and drops the file type.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class PlatformFoldersTest : public testing::PlatformEnvTest {};

TEST_F(PlatformFoldersTest, DataHomeFollowsXdgDataHome) {
  auto home = app_data_home();
  QN_ASSERT_OK(home) << home.error().chain();
  EXPECT_EQ(*home, root_.path() / "data" / "app.quenor.desktop");
  EXPECT_FALSE(fs::exists(*home)) << "resolving the home must not create it";
}

TEST_F(PlatformFoldersTest, DataHomeFallsBackToHomeWhenXdgValueIsUnusable) {
  // nullopt stands for an unset variable. The XDG rules treat an empty value as unset and ignore
  // relative paths, so all three cases give the same fallback.
  for (std::optional<std::string> value :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"relative/data"}}) {
    ScopedEnv data("XDG_DATA_HOME", value);
    auto roaming = roaming_app_data_dir();
    QN_ASSERT_OK(roaming) << roaming.error().chain();
    EXPECT_EQ(*roaming, root_.path() / "home" / ".local/share") << value.value_or("<unset>");
  }
}

TEST_F(PlatformFoldersTest, PlatformRootPrefersItsVariableThenStateHome) {
  EXPECT_EQ(platform_root().value(), root_.path() / "platform");
  {
    ScopedEnv unset("QUENOR_PLATFORM_ROOT", std::nullopt);
    EXPECT_EQ(platform_root().value(), root_.path() / "state" / "quenor-platform");
    // The overrides stack: with the platform variable already gone, removing the state home as
    // well leaves only the home folder to build on.
    ScopedEnv no_state("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(platform_root().value(), root_.path() / "home" / ".local/state/quenor-platform");
  }
}

TEST_F(PlatformFoldersTest, RuntimeDirIsCreatedPrivate) {
  auto dir = runtime_dir();
  QN_ASSERT_OK(dir) << dir.error().chain();
  EXPECT_EQ(*dir, root_.path() / "run" / "app.quenor.desktop");
  EXPECT_EQ(mode_of(*dir), 0700u);
}

TEST_F(PlatformFoldersTest, RuntimeDirOfOurOwnIsTightened) {
  fs::path dir = root_.path() / "run" / "app.quenor.desktop";
  // create_directories leaves the mode to the umask, so the chmod that follows makes sure the
  // folder starts out readable by others.
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0755);
  QN_ASSERT_OK(runtime_dir());
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(PlatformFoldersTest, RuntimeDirThatIsALinkIsRefused) {
  fs::create_directories(root_.path() / "run");
  fs::create_directories(root_.path() / "elsewhere");
  ::chmod((root_.path() / "elsewhere").c_str(), 0755);
  // The same user owns the target, so an ownership check that followed the link would pass; the
  // refusal has to come from the link itself.
  fs::create_directory_symlink(root_.path() / "elsewhere", root_.path() / "run" / "app.quenor.desktop");
  auto dir = runtime_dir();
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(system_error_code(dir.error()), kErrorAccessDenied);
  EXPECT_EQ(mode_of(root_.path() / "elsewhere"), 0755u) << "the link's target must be left alone";
}

TEST_F(PlatformFoldersTest, RuntimeDirOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  fs::path dir = root_.path() / "run" / "app.quenor.desktop";
  fs::create_directories(dir);
  // Root could use the folder whoever owns it, so the refusal must come from comparing owners, not
  // from a failed access.
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  auto result = runtime_dir();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(system_error_code(result.error()), kErrorAccessDenied);
  EXPECT_NE(result.error().chain().find("belongs to another user"), std::string::npos) << result.error().chain();
}

TEST_F(PlatformFoldersTest, RuntimeDirWithoutXdgRuntimeDirLivesInTempPerUser) {
  ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv tmp("TMPDIR", (root_.path() / "tmp").string());
  fs::create_directories(root_.path() / "tmp");
  auto dir = runtime_dir();
  QN_ASSERT_OK(dir) << dir.error().chain();
  // The temp folder can be shared between users, so the uid in the name keeps them apart: uid 1000
  // gets app.quenor.desktop-1000.
  EXPECT_EQ(*dir, root_.path() / "tmp" / fmt::format("app.quenor.desktop-{}", geteuid()));
  EXPECT_EQ(mode_of(*dir), 0700u);
  EXPECT_EQ(temp_dir().value(), root_.path() / "tmp");
}

TEST_F(PlatformFoldersTest, ExecutableDirHoldsTheRunningProgram) {
  auto exe = current_exe_path();
  QN_ASSERT_OK(exe);
  // Ties this test to its executable's name; building it into another binary means changing this
  // line.
  EXPECT_EQ(exe->filename(), "platform_tests");
  EXPECT_EQ(current_exe_dir().value(), exe->parent_path());
}

}  // namespace
}  // namespace platform
