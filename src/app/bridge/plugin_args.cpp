/*
 * Looks up named members in a call's JSON arguments, with one lookup behind every typed reader, so
 * that arguments that are no object, an absent key and an explicit null all read as missing.
 */
#include "app/bridge/plugin_args.hpp"

#include "json/writer.hpp"

namespace bridge {

const json::JsonValue* member(const json::JsonValue& args, std::string_view key) {
  const auto* object = args.if_object();
  if (!object) return nullptr;
  const auto* found = object->if_contains(key);
  return found && !found->is_null() ? found : nullptr;
}

Result<std::string> required_text(const json::JsonValue& args, std::string_view key) {
  const auto* value = member(args, key);
  if (!value || !value->is_string()) return Error("missing required text argument `" + std::string(key) + "`");
  return std::string(value->as_string());
}

std::optional<std::string> optional_text(const json::JsonValue& args, std::string_view key) {
  const auto* value = member(args, key);
  // A wrong type reads as absent: {"title":5} gives nothing, not an error.
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

bool flag(const json::JsonValue& args, std::string_view key) {
  const auto* value = member(args, key);
  // Only JSON true counts; 1 and "true" give false.
  return value && value->is_bool() && value->as_bool();
}

}  // namespace bridge
