#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// What the back end sends the front end, one type per event.
namespace handle {

struct RefreshClashConfig {};
struct RefreshKestrinConfig {};
struct RefreshProfiles {};
struct RefreshProxyConfig {};

// A notice for the window: a status code the front end translates, and a
// text.
struct NoticeMessage {
  std::string status;
  std::string message;
};

// A fresh run-state view, as its JSON text.
struct RunStateChanged {
  std::string view_json;
};

using KestrinEventPayloads = std::variant<RefreshClashConfig, RefreshKestrinConfig, RefreshProfiles, RefreshProxyConfig,
                                          NoticeMessage, RunStateChanged>;

// "kestrin://refresh-clash-config", "kestrin://notice-message", ...
std::string_view event_name(const KestrinEventPayloads& event);

}  // namespace handle
