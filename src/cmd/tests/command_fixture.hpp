/*
 * Gives each test a fresh home, runtime and dispatcher, and a call that sends one command and
 * waits for its answer. The dispatcher is built from the runtime's handle, so it is made after the
 * runtime and dropped before it.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cmd/registration.hpp"
#include "core/notify/handle.hpp"
#include "ipc/tests/recording_resolver.hpp"
#include "runtime/runtime.hpp"
#include "utils/testing/temp_home.hpp"

namespace cmd_testing {

// The registered commands on a runtime of their own, in a temporary home.
class CommandTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    rt.emplace(runtime::Runtime::build().value());
    dispatcher.emplace(rt->handle());
    ASSERT_TRUE(cmd::register_commands(*dispatcher).ok());
  }
  void TearDown() override {
    // The handle is global and outlasts the test, so its mihomo is cleared before the runtime goes
    // away.
    handle::Handle::global().set_mihomo(nullptr);
    dispatcher.reset();
    rt->shutdown();
    rt.reset();
    TempHomeTest::TearDown();
  }

  ipc_testing::Delivery invoke(const std::string& command, const std::string& args = "{}") {
    auto resolver = std::make_shared<ipc_testing::RecordingResolver>();
    EXPECT_TRUE(dispatcher->dispatch(ipc_testing::call(command, args, resolver)));
    // Without a reply in 30 seconds the caller gets a default Delivery.
    return resolver->wait_reply(std::chrono::seconds(30)).value_or(ipc_testing::Delivery{});
  }

  std::optional<runtime::Runtime> rt;
  std::optional<ipc::Dispatcher> dispatcher;
};

}  // namespace cmd_testing
