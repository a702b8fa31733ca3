/*
 * Sends commands to a dispatcher that runs on a runtime owned by someone else, and collects their
 * answers. Sending and waiting are separate steps joined by a shared resolver, so a test can have
 * several commands under way at once. The runner must be destroyed before the runtime whose handle
 * it was given.
 */
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd/registration.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/tests/recording_resolver.hpp"
#include "json/decode.hpp"

namespace cmd_testing {

// The registered commands on a runtime a fixture already owns.
class CommandRunner {
 public:
  explicit CommandRunner(runtime::RuntimeHandle handle) : dispatcher_(std::move(handle)) {
    EXPECT_TRUE(cmd::register_commands(dispatcher_).ok());
  }
  std::shared_ptr<ipc_testing::RecordingResolver> send(const std::string& command, const std::string& args = "{}") {
    auto resolver = std::make_shared<ipc_testing::RecordingResolver>();
    EXPECT_TRUE(dispatcher_.dispatch(ipc_testing::call(command, args, resolver)));
    return resolver;
  }
  // A wait of 60 seconds without a reply ends in a default Delivery.
  static ipc_testing::Delivery reply(const std::shared_ptr<ipc_testing::RecordingResolver>& resolver) {
    return resolver->wait_reply(std::chrono::seconds(60)).value_or(ipc_testing::Delivery{});
  }
  ipc_testing::Delivery invoke(const std::string& command, const std::string& args = "{}") {
    return reply(send(command, args));
  }
  // A reply holding a JSON array of texts.
  static std::vector<std::string> texts(const ipc_testing::Delivery& delivery) {
    std::vector<std::string> out;
    auto value = json::parse(delivery.json);
    EXPECT_TRUE(value.ok() && value->is_array()) << delivery.json;
    // EXPECT_TRUE records a failure but does not leave the function, so the check is repeated
    // before the value is used as an array.
    if (!value.ok() || !value->is_array()) return out;
    for (const auto& line : value->as_array()) out.emplace_back(line.as_string());
    return out;
  }

 private:
  ipc::Dispatcher dispatcher_;
};

}  // namespace cmd_testing
