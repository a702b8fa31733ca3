#include "app/headless_events.hpp"

#include <boost/json.hpp>

#include "logging/log.hpp"

namespace app {
namespace {

constexpr std::string_view kLogModule = "app_lib::core::notify";

void log_notice(const handle::KestrinEventPayloads& event) {
  const auto* notice = std::get_if<handle::NoticeMessage>(&event);
  if (notice == nullptr) return;
  boost::json::array payload{boost::json::string(notice->status), boost::json::string(notice->message)};
  QN_LOG_INFO(logging::LogCategory::Frontend, "{} {}", handle::event_name(event), boost::json::serialize(payload));
}

}  // namespace

handle::EventSink make_headless_event_sink() { return log_notice; }

}  // namespace app
