#include "app/gtk/webview_page.hpp"

#include <fmt/format.h>

#include "app/bridge/page_message.hpp"
#include "logging/log.hpp"

namespace app::gtk {
namespace {

constexpr std::string_view kLogModule = "app_lib::bridge";

// The shim fetches the message by its key; the call's id, when it is one,
// lets a failed fetch still end the call.
std::string fetch_notice(std::string_view key, const std::optional<std::string>& call_id) {
  if (!call_id) return fmt::format(R"({{"fetch":"{}"}})", key);
  return fmt::format(R"({{"fetch":"{}","id":{}}})", key, *call_id);
}

}  // namespace

void WebviewPage::post(std::string message) {
  auto window = window_.lock();
  if (!window) return;
  if (message.size() < PageReplies::kFetchedFrom || !replies_) return window->post_message(std::move(message));
  // The id leads every message that has one: its beginning is enough.
  std::optional<std::string> call_id = bridge::read_call_head(std::string_view(message).substr(0, 256)).id;
  auto key = replies_->keep(std::move(message));
  if (!key.ok()) {
    QN_LOG_ERROR(logging::LogCategory::Frontend, "a page message could not be handed over: {}", key.error());
    if (call_id) window->post_message(bridge::failure_message(*call_id, R"("the answer could not be handed over")"));
    return;
  }
  window->post_message(fetch_notice(*key, call_id));
}

}  // namespace app::gtk
