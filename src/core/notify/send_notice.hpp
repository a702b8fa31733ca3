#pragma once

#include <string_view>

// One-off notices for the front end.
namespace notify {

// Emits kestrin://notice-message with the status code and the text through
// the application handle; nothing goes out while the application exits.
// Fits help::NoticeSink, so file readers can tell the user directly:
//   help::read_mapping(path, notify::send_notice);
void send_notice(std::string_view status, std::string_view message);

}  // namespace notify
