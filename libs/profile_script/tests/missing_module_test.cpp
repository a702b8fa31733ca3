// A binary linked as the client is, with no engine module beside it (an
// installation that lost the file): runs and checks fail with a text that
// tells the user what to do, and the log says what is missing.
#include <gtest/gtest.h>

#include <filesystem>

#include "profile_script/check.hpp"
#include "profile_script/runner.hpp"
#include "profile_script/tests/support.hpp"
#include "runtime/runtime.hpp"
#include "runtime/runtime_handle.hpp"

namespace profile_script {
namespace {

using testing::AppLog;
using testing::kEngineModuleFile;
using testing::mapped;
using testing::tree_of;

constexpr const char* kReinstall = "the script engine could not be loaded; reinstall the program";

TEST(MissingScriptEngineTest, RunsAndChecksSayToReinstall) {
  AppLog::get().take_lines();
  auto runtime = runtime::Runtime::build(runtime::RuntimeOptions{2});
  QN_ASSERT_OK(runtime);
  auto out = runtime->handle().block_on(run_script("function main(c) { return c; }", tree_of("a: 1\n"), "Work"));
  ASSERT_NE(out.error(), nullptr);
  EXPECT_EQ(*out.error(), kReinstall);
  EXPECT_EQ(check_script("function main(c) { return c; }"), ScriptCheckOutcome(ScriptCheckError{kReinstall}));
  EXPECT_FALSE(mapped(kEngineModuleFile));

  // Logged once, however often scripts are tried, naming the module's path
  // and the system loader's reason.
  std::vector<std::string> lines = AppLog::get().take_lines();
  ASSERT_EQ(lines.size(), 1u);
  std::string logged = "ERROR [Config] Profile scripts are unavailable: the script engine module could not be loaded: ";
  EXPECT_TRUE(lines[0].starts_with(logged)) << lines[0];
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::filesystem::path module = std::filesystem::path(self).parent_path() / kEngineModuleFile;
  EXPECT_NE(lines[0].find("failed to load " + module.string() + ": "), std::string::npos) << lines[0];
#else
  std::filesystem::path module = std::filesystem::read_symlink("/proc/self/exe").parent_path() / kEngineModuleFile;
  EXPECT_EQ(lines[0], logged + module.string() + ": cannot open shared object file: No such file or directory");
#endif
}

}  // namespace
}  // namespace profile_script
