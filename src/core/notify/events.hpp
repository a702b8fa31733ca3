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

// The profile that became current.
struct ProfileChanged {
  std::string uid;
};
// The profile whose update timer changed.
struct TimerUpdated {
  std::string uid;
};
struct ProfileUpdateStarted {
  std::string uid;
};
struct ProfileUpdateCompleted {
  std::string uid;
};

// A fresh run-state view, as its JSON text.
struct RunStateChanged {
  std::string view_json;
};

// The pending-failure table or the sidecar-failure slot changed.
struct PendingFailuresChanged {};

using KestrinEventPayloads = std::variant<RefreshClashConfig, RefreshKestrinConfig, RefreshProfiles, RefreshProxyConfig,
                                          NoticeMessage, ProfileChanged, TimerUpdated, ProfileUpdateStarted,
                                          ProfileUpdateCompleted, RunStateChanged, PendingFailuresChanged>;

// "kestrin://refresh-clash-config", "kestrin://notice-message", ...
std::string_view event_name(const KestrinEventPayloads& event);
// The event's JSON payload: null, [code, message], a uid string, {"uid": ...}
// or the run-state view.
std::string event_payload_json(const KestrinEventPayloads& event);

}  // namespace handle
