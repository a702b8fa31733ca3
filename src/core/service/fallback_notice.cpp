#include "core/service/fallback_notice.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/notify/handle.hpp"
#include "core/runstate/run_state.hpp"
#include "json/writer.hpp"

namespace service {
namespace {

constexpr std::string_view kRejectedPrefix = "approved core was rejected: ";
constexpr std::string_view kNotAutoStarted = "the Windows service is stopped and no longer starts with Windows";

std::mutex slot_lock;
std::optional<std::string> slot;

}  // namespace

std::string ServiceFallbackNotice::to_json() const {
  switch (kind) {
    case Kind::CoreRejected:
      return fmt::format("{{\"kind\":\"coreRejected\",\"reason\":{}}}", json::string_literal(reason));
    case Kind::NotAutoStarted:
      return "{\"kind\":\"notAutoStarted\"}";
    case Kind::Unavailable:
      break;
  }
  return "{\"kind\":\"unavailable\"}";
}

void set_fallback_notice(std::string text) {
  {
    std::lock_guard guard(slot_lock);
    slot = std::move(text);
  }
  handle::Handle::global().emit_event(handle::NoticeMessage{std::string(kSidecarFallbackStatus), ""});
}

std::optional<ServiceFallbackNotice> take_fallback_notice() {
  std::optional<std::string> text;
  {
    std::lock_guard guard(slot_lock);
    text = std::exchange(slot, std::nullopt);
  }
  if (!text) return std::nullopt;
  if (text->starts_with(kRejectedPrefix)) {
    return ServiceFallbackNotice{ServiceFallbackNotice::Kind::CoreRejected, std::move(*text)};
  }
  if (text->find(kNotAutoStarted) != std::string::npos)
    return ServiceFallbackNotice{ServiceFallbackNotice::Kind::NotAutoStarted, {}};
  return ServiceFallbackNotice{};
}

void clear_fallback_notice() {
  std::lock_guard guard(slot_lock);
  slot.reset();
}

}  // namespace service
