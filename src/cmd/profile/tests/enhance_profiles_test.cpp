// enhance_profiles answers outcomes that stop before the core as results,
// with the warning line, and sends the notice for them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/registration.hpp"
#include "core/manager/core_manager.hpp"
#include "core/notify/handle.hpp"
#include "core/notify/testing/event_recorder.hpp"
#include "ipc/tests/recording_resolver.hpp"
#include "logging/testing/app_log.hpp"
#include "runtime/runtime.hpp"

namespace cmd {
namespace {

using ::testing::Contains;

class EnhanceProfilesTest : public ::testing::Test {
 protected:
  runtime::Runtime rt = runtime::Runtime::build().value();
  ipc::Dispatcher dispatcher{rt.handle()};
  void SetUp() override { ASSERT_TRUE(register_commands(dispatcher).ok()); }
  void TearDown() override { rt.shutdown(); }

  ipc_testing::Delivery invoke() {
    auto resolver = std::make_shared<ipc_testing::RecordingResolver>();
    EXPECT_TRUE(dispatcher.dispatch(ipc_testing::call("enhance_profiles", "{}", resolver)));
    return resolver->wait_reply().value_or(ipc_testing::Delivery{});
  }
};

TEST_F(EnhanceProfilesTest, BusyAndExitingAreAnsweredAsOutcomes) {
  handle::testing::EventRecorder events;
  logging::testing::AppLog log;
  manager::CoreManager& core = manager::CoreManager::global();

  ASSERT_TRUE(core.try_begin_update());
  EXPECT_EQ(invoke(), ipc_testing::resolved(R"({"status":"busy"})"));
  core.finish_update();

  handle::Handle::global().set_exiting(true);
  const ipc_testing::Delivery exiting = invoke();
  handle::Handle::global().set_exiting(false);
  EXPECT_EQ(exiting, ipc_testing::resolved(R"({"status":"skipped","reason":"exiting"})"));

  EXPECT_THAT(log.lines(),
              Contains("WARN [Cmd] Reactivate profiles command failed validation: Configuration validation is already "
                       "running"));
  EXPECT_THAT(events.wait_for(1), Contains("kestrin://notice-message"));
}

}  // namespace
}  // namespace cmd
