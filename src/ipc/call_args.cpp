#include "ipc/call_args.hpp"

#include <charconv>

#include <fmt/format.h>

#include "json/decode.hpp"

namespace ipc {
namespace {

Error bad_channel(std::string_view text) {
  return Error(fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format", text, kChannelPrefix));
}

}  // namespace

Result<mihomo::MessageChannel> resolve_channel(const json::JsonValue& value, std::shared_ptr<Resolver> resolver) {
  QN_TRY(auto text, json::from_value<std::string>(value));
  if (!std::string_view(text).starts_with(kChannelPrefix)) return bad_channel(text);
  const std::string_view digits = std::string_view(text).substr(kChannelPrefix.size());
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return bad_channel(text);
  return mihomo::MessageChannel(
      [resolver = std::move(resolver), id](std::string body) { return resolver->send(id, std::move(body)); });
}

CallArgs::CallArgs(const Invocation& invocation, const ManagedStates& states, runtime::Turn* turn)
    : invocation_(invocation),
      states_(states),
      turn_(turn),
      channels_(
          [resolver = invocation.resolver](const json::JsonValue& value) { return resolve_channel(value, resolver); }),
      reader_(invocation.command, invocation.payload, channels_) {}

runtime::Turn CallArgs::take_turn() const {
  if (!turn_) return runtime::Turn();
  return std::move(*turn_);
}

Error CallArgs::unmanaged(std::string_view key) const {
  return Error(fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", key,
      invocation_.command));
}

}  // namespace ipc
