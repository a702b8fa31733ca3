#pragma once

#include <string_view>

#include "error/result.hpp"
#include "json/value.hpp"
#include "mihomo-control/models/enums.hpp"

namespace mihomo {

// The channel's text in the core's upgrade request: "release", "alpha", "auto".
std::string_view channel_text(CoreUpdaterChannel channel);

// Reads the channel argument of a front-end command. A refusal is the
// command layer's invalid-argument text, naming the key and the command, so
// the command stops before anything reaches the core.
Result<CoreUpdaterChannel> channel_from_command_arg(std::string_view command, std::string_view key,
                                                    const json::JsonValue& value);

}  // namespace mihomo
