#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "json/value.hpp"

// Reading the arguments of a plugin call; refusals name the key.
namespace bridge {

// The member, or null when the arguments or the member are missing.
const json::JsonValue* member(const json::JsonValue& args, std::string_view key);
Result<std::string> required_text(const json::JsonValue& args, std::string_view key);
std::optional<std::string> optional_text(const json::JsonValue& args, std::string_view key);
bool flag(const json::JsonValue& args, std::string_view key);

}  // namespace bridge
