#include "app/bridge/page_message.hpp"

#include <fmt/format.h>

#include "json/decode.hpp"
#include "json/writer.hpp"

namespace bridge {
namespace {

std::string compact(const json::JsonValue& value) {
  std::string out;
  json::Writer(out).value(value);
  return out;
}

std::string quoted(std::string_view text) {
  std::string out;
  json::Writer(out).string(text);
  return out;
}

}  // namespace

Result<PageCall> parse_page_call(std::string_view message, std::string* id_seen) {
  QN_TRY(auto parsed, json::parse(message));
  if (!parsed.is_object()) return Error("a call is a JSON object");
  const json::JsonObject& object = parsed.as_object();
  PageCall call;
  if (const auto* id = object.if_contains("id")) {
    if (!id->is_number() && !id->is_string()) return Error("a call's \"id\" is a number or a text");
    call.id = compact(*id);
    if (id_seen) *id_seen = call.id;
  }
  const auto* command = object.if_contains("cmd");
  if (!command || !command->is_string()) return Error("a call names its command in \"cmd\"");
  call.command = std::string(command->as_string());
  if (const auto* args = object.if_contains("args"); args && !args->is_null()) call.args = *args;
  return call;
}

std::string result_message(std::string_view id, std::string value_json) {
  value_json.insert(0, fmt::format("{{\"id\":{},\"ok\":true,\"value\":", id));
  value_json += '}';
  return value_json;
}

std::string failure_message(std::string_view id, std::string_view error_json) {
  return fmt::format("{{\"id\":{},\"ok\":false,\"error\":{}}}", id, error_json);
}

std::string channel_message(std::string_view id, std::uint32_t channel, std::string_view message_json) {
  return fmt::format("{{\"id\":{},\"channel\":{},\"message\":{}}}", id, channel, message_json);
}

std::string event_message(std::string_view event, std::string_view payload_json) {
  return fmt::format("{{\"event\":{},\"payload\":{}}}", quoted(event), payload_json);
}

}  // namespace bridge
