// A runtime owned by a static outlives the engine's exit hook: its threads,
// and a script run still going on one of them, end only when the static
// goes at exit. The process, linked as the client is, loads the engine module on
// its first script and must still exit cleanly, which ctest sees as this
// test's exit code.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "profile_script/runner.hpp"
#include "runtime/runtime.hpp"
#include "runtime/runtime_handle.hpp"
#include "yaml/reader.hpp"

namespace {

runtime::Runtime& shared_runtime() {
  static runtime::Runtime runtime = std::move(*runtime::Runtime::build(runtime::RuntimeOptions{2}));
  return runtime;
}

// Made before the first script starts the engine, like a program's runtime.
runtime::Runtime& early = shared_runtime();

TEST(StaticRuntimeExitTest, ScriptRunOnAStaticRuntimeLetsTheProcessExit) {
  auto config = yaml::parse("a: 1\n");
  ASSERT_TRUE(config.ok());
  auto tree = profile_script::JsonValue::from_mapping(config->as_mapping());
  ASSERT_TRUE(tree.ok());
  auto out = early.handle().block_on(
      profile_script::run_script("function main(c) { c.b = 2; return c; }", std::move(*tree), "Work"));
  ASSERT_NE(out.config(), nullptr);
  EXPECT_NE(out.config()->find("b"), nullptr);
}

runtime::Task<void> endless_run() {
  profile_script::ScriptLimits limits;
  limits.wall_time = std::chrono::minutes(10);
  auto run = profile_script::run_script("function main(c) { for (;;) {} }",
                                        profile_script::JsonValue(profile_script::JsonObject()), "Work", limits);
  co_await std::move(run);
}

// The exit stops a run that would go on for minutes, and the process ends
// at once.
TEST(StaticRuntimeExitTest, ExitStopsARunStillGoing) {
  early.handle().spawn(endless_run());
  // Time for the run to reach the engine before the process exits.
  std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace
