/*
 * Copies both texts into a NoticeMessage, which owns its strings, and emits it globally.
 */
#include "core/notify/send_notice.hpp"

#include <string>

#include "core/notify/handle.hpp"

namespace notify {

void send_notice(std::string_view status, std::string_view message) {
  handle::Handle::global().emit_event(handle::NoticeMessage{std::string(status), std::string(message)});
}

}  // namespace notify
