#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "mihomo-control/client/command_args.hpp"
#include "mihomo-control/client/mihomo.hpp"

namespace mihomo {

// A command's answer: the reply as JSON text, or the refusal text that the
// front end receives (as one JSON string).
using CommandReply = Result<std::string>;

// One call addressed to the plugin "mihomo", as the IPC layer hands it over.
struct Invocation {
  std::string command;
  InvokeBody body = json::JsonValue(json::JsonObject{});
  ChannelResolver channels;
  // Called exactly once with the answer.
  std::function<void(CommandReply)> resolve;
};

// The 39 command names in the order the dispatcher tries them.
std::span<const std::string_view> command_names();

// Matches the command name exactly and runs the command: update_controller,
// update_secret and clear_all_ws_connections on the calling thread, the
// others as a task on the process's runtime. False for a name that is none
// of the family's; the invocation is then dropped unanswered.
bool invoke_handler(std::shared_ptr<Mihomo> state, Invocation invocation);

}  // namespace mihomo
