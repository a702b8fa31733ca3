#pragma once

#include "error/result.hpp"
#include "platform/registry.hpp"

namespace sysproxy::windows {

inline constexpr std::string_view kPolicyKey =
    R"(SOFTWARE\Policies\Microsoft\Windows\CurrentVersion\Internet Settings)";
inline constexpr std::string_view kSettingsKey = R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings)";

// The Internet Settings key the proxy is read from: the machine's when the
// per-user policy value is 0, else the current user's.
Result<platform::registry::Key> open_internet_settings();

// A value as a number or a text; missing or of another kind is an error.
Result<std::uint32_t> read_number(const platform::registry::Key& key, std::string_view name);
Result<std::string> read_text(const platform::registry::Key& key, std::string_view name);

}  // namespace sysproxy::windows
