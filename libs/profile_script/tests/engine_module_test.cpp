// A binary linked as the client is, beside the engine module: the engine's
// library is mapped only once the first script runs or is checked. Each test
// is a process of its own, so each starts without the module.
#include <gtest/gtest.h>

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
using testing::yaml_text;

TEST(ScriptEngineModuleTest, FirstRunLoadsTheEngine) {
  AppLog::get().take_lines();
  EXPECT_FALSE(mapped(kEngineModuleFile));
  auto runtime = runtime::Runtime::build(runtime::RuntimeOptions{2});
  QN_ASSERT_OK(runtime);
  auto out =
      runtime->handle().block_on(run_script("function main(c) { c.b = 2; return c; }", tree_of("a: 1\n"), "Work"));
  ASSERT_NE(out.config(), nullptr) << *out.error();
  EXPECT_EQ(yaml_text(*out.config()), "a: 1\nb: 2\n");
  EXPECT_TRUE(mapped(kEngineModuleFile));

  // What the engine's side has to log reaches the program's log.
  out = runtime->handle().block_on(run_script("function main(c) { throw new Error('no'); }", tree_of("{}"), "Work"));
  ASSERT_NE(out.error(), nullptr);
  EXPECT_EQ(*out.error(), "Script execution failed");
  EXPECT_EQ(AppLog::get().take_lines(),
            std::vector<std::string>{"ERROR [Config] Script execution error: Error: no. Script name: Work"});
}

TEST(ScriptEngineModuleTest, FirstCheckLoadsTheEngine) {
  EXPECT_FALSE(mapped(kEngineModuleFile));
  EXPECT_EQ(check_script("function main(c) { return c; }"), ScriptCheckOutcome(ScriptCheckCompleted{false}));
  EXPECT_TRUE(mapped(kEngineModuleFile));
}

}  // namespace
}  // namespace profile_script
