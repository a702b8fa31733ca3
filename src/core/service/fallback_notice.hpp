#pragma once

#include <optional>
#include <string>
#include <string_view>

// The notice the front end reads after the client fell back to the
// sidecar: why the service could not run the core.
namespace service {

inline constexpr std::string_view kSidecarFallbackStatus = "service_core::sidecar_fallback";

struct ServiceFallbackNotice {
  enum class Kind { Unavailable, CoreRejected, NotAutoStarted };
  Kind kind = Kind::Unavailable;
  std::string reason;  // CoreRejected

  // {"kind":"unavailable"}, {"kind":"coreRejected","reason":"..."},
  // {"kind":"notAutoStarted"}
  std::string to_json() const;
  bool operator==(const ServiceFallbackNotice&) const = default;
};

// Keeps the text (replacing an older one) and tells the front end.
void set_fallback_notice(std::string text);
std::optional<ServiceFallbackNotice> take_fallback_notice();
// Drops the notice unread (a start through the service succeeded).
void clear_fallback_notice();

}  // namespace service
