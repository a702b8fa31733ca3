/*
 * Sends a call by its name either to the control plugin or to the dispatcher, and rejects it when
 * the chosen route does not take it. Both routes report by a bool whether they accepted the call,
 * and only a false leads to the rejection here. The lookup that answers without a call repeats the
 * same prefix and name tests, so a change to one path belongs in the other too.
 */
#include "ipc/router.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "mihomo-control/client/commands.hpp"

namespace ipc {
namespace {

void reject_not_found(const std::string& name, Resolver& resolver) {
  resolver.reject(json_text(fmt::format("Command {} not found", name)));
}

}  // namespace

void Router::invoke(Invocation invocation) const {
  // Copied before the call is handed on: the dispatcher is given the invocation by move, and the
  // rejection below still needs name and resolver.
  const std::string name = invocation.command;
  const std::shared_ptr<Resolver> resolver = invocation.resolver;
  const bool handled =
      name.starts_with("plugin:") ? invoke_plugin(invocation) : dispatcher_->dispatch(std::move(invocation));
  if (!handled) reject_not_found(name, *resolver);
}

bool Router::knows(std::string_view name) const {
  if (!name.starts_with("plugin:")) return dispatcher_->knows(name);
  if (!mihomo_ || !name.starts_with(kMihomoPrefix)) return false;
  const auto names = mihomo::command_names();
  return std::find(names.begin(), names.end(), name.substr(kMihomoPrefix.size())) != names.end();
}

bool Router::invoke_plugin(Invocation& invocation) const {
  if (!mihomo_ || !invocation.command.starts_with(kMihomoPrefix)) return false;
  const std::string_view command = std::string_view(invocation.command).substr(kMihomoPrefix.size());
  const auto names = mihomo::command_names();
  // Unknown names leave before the payload is moved out and before a ReplyOnce exists.
  if (std::find(names.begin(), names.end(), command) == names.end()) return false;
  mihomo::Invocation call;
  call.command = std::string(command);
  call.body = std::move(invocation.payload);
  std::shared_ptr<Resolver> resolver = invocation.resolver;
  call.channels = [resolver](const json::JsonValue& value) { return resolve_channel(value, resolver); };
  auto reply = std::make_shared<ReplyOnce>(invocation.command, resolver);
  call.resolve = [reply](mihomo::CommandReply answer) {
    if (answer.ok()) return reply->resolve(std::move(*answer));
    reply->reject(json_text(answer.error().message()));
  };
  return mihomo::invoke_handler(mihomo_, std::move(call));
}

}  // namespace ipc
