#include "mihomo-control/models/update_channel.hpp"

#include <fmt/format.h>

#include "mihomo-control/models/json.hpp"

namespace mihomo {

std::string_view channel_text(CoreUpdaterChannel channel) {
  return record::spec_of<CoreUpdaterChannel>().spelling(channel);
}

Result<CoreUpdaterChannel> channel_from_command_arg(std::string_view command, std::string_view key,
                                                    const json::JsonValue& value) {
  Result<CoreUpdaterChannel> channel = json::from_value<CoreUpdaterChannel>(value);
  if (channel.ok()) return channel;
  return Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command, channel.error().message()));
}

}  // namespace mihomo
