#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "media_unlock/client.hpp"
#include "runtime/task.hpp"

// The probes' small routines. None of them fails or logs: what they cannot
// give comes back absent and the probe picks its own status word.
namespace media_unlock {

// GET through the client; the body as text whatever the status code.
runtime::Task<std::optional<std::string>> fetch_text(const CheckClient& client, std::string url);

// The value of the first line beginning "loc=" of the trace page at `url`.
runtime::Task<std::optional<std::string>> get_trace_country(const CheckClient& client, std::string url);
// The same for a page already fetched.
std::optional<std::string> trace_country(std::string_view page);

// "No" for 403 and 451, absent for 2xx, "Failed" for anything else.
std::optional<std::string_view> status_verdict(std::uint16_t status);

// The local time "%Y-%m-%d %H:%M:%S".
std::string check_time_now();

// Two regional-indicator characters for a known alpha-2 or alpha-3 code
// (any letter case).
std::optional<std::string> country_flag(std::string_view code);

// The string after the first quoted `key` and the colon following it, read
// from raw page text without parsing it.
std::optional<std::string_view> extract_json_string(std::string_view page, std::string_view key);

// The first string (or boolean) under `key` anywhere in a parsed document:
// an object's own member first, then its members' values in ascending key
// order, arrays in order.
std::optional<std::string> find_json_string(const json::JsonValue& value, std::string_view key);
std::optional<bool> find_json_bool(const json::JsonValue& value, std::string_view key);

// ASCII case changes; other bytes stay.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// The first `marker` in `text` and the value up to the next double quote.
std::optional<std::string_view> quoted_value_after(std::string_view text, std::string_view marker);

}  // namespace media_unlock
