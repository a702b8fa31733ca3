#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "error/result.hpp"
#include "ipc/invocation.hpp"
#include "mihomo-control/client/command_args.hpp"
#include "record/codecs.hpp"

namespace ipc {

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// The state objects the shell hands to commands (the system-information
// plugin's state), looked up by type.
class ManagedStates {
 public:
  template <class T>
  void manage(std::shared_ptr<T> state) {
    states_[std::type_index(typeid(T))] = std::move(state);
  }
  template <class T>
  std::shared_ptr<T> find() const {
    auto found = states_.find(std::type_index(typeid(T)));
    return found == states_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// Turns a channel argument ("__CHANNEL__:7") into the channel whose messages
// reach the front end through the call's resolver, in order.
Result<mihomo::MessageChannel> resolve_channel(const json::JsonValue& value, std::shared_ptr<Resolver> resolver);

// A call's arguments, decoded one key at a time in the order the body asks
// for them. Every refusal reads "invalid args `{key}` for command `{name}`:
// {cause}".
class CallArgs {
 public:
  // `turn` is the call's place in its transport's arrival order, for the
  // commands that keep it.
  CallArgs(const Invocation& invocation, const ManagedStates& states, runtime::Turn* turn = nullptr);

  template <class T>
  Result<T> value(std::string_view key) const {
    return reader_.required<T>(key);
  }
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    return reader_.optional<T>(key);
  }
  Result<mihomo::MessageChannel> channel(std::string_view key) const { return reader_.channel(key); }
  // Shell-supplied state that was never registered fails with the
  // ".manage()" text.
  template <class T>
  Result<std::shared_ptr<T>> state(std::string_view key) const {
    if (auto found = states_.find<T>()) return found;
    return unmanaged(key);
  }

  const std::string& command() const { return invocation_.command; }
  // The call's turn, for the step that must follow the order of arrival; an
  // empty turn for the commands that keep no order.
  runtime::Turn take_turn() const;

 private:
  Error unmanaged(std::string_view key) const;

  const Invocation& invocation_;
  const ManagedStates& states_;
  runtime::Turn* turn_;
  mihomo::ChannelResolver channels_;
  mihomo::ArgReader reader_;
};

}  // namespace ipc
