#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "json/value.hpp"

// The texts of the page protocol (see bridge.hpp), one codec for every
// carrier. Payloads are passed as JSON texts and written unchanged.
namespace bridge {

struct PageCall {
  std::string id = "null";  // the call's id as JSON text, echoed in its answers
  std::string command;
  json::JsonValue args = json::JsonObject{};  // a missing or null "args" is {}
};

// `id_seen` gets the id of a message that has one even when the rest is
// refused, so the refusal can still be answered.
Result<PageCall> parse_page_call(std::string_view message, std::string* id_seen = nullptr);

// The id (as JSON text, for the answers) and the command of a message, read
// from its beginning alone: each is there when it is whole and well formed
// ahead of anything cut off or malformed, the id only when it is not
// repeated there.
struct CallHead {
  std::optional<std::string> id;
  std::optional<std::string> command;
};
CallHead read_call_head(std::string_view message_start);

// Wraps the value's text in place: a reply of megabytes is not copied again.
std::string result_message(std::string_view id, std::string value_json);
std::string failure_message(std::string_view id, std::string_view error_json);
std::string channel_message(std::string_view id, std::uint32_t channel, std::string_view message_json);
std::string event_message(std::string_view event, std::string_view payload_json);

}  // namespace bridge
