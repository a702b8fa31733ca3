#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "runtime/task.hpp"

// The terminal snippet that points the proxy variables at the core's mixed
// port, for the shell the settings name; copied by the command and the tray.
namespace proxy {

// The host as written into the URLs: empty, a host name (letters, digits,
// "-" and "."), or an IP address (IPv6 in brackets); else "Invalid proxy
// host: {}", since the text is pasted into a shell.
Result<std::string> proxy_host_text(std::string_view host);

// The snippet for `env_type` ("bash", "fish", "nushell", "powershell",
// "cmd"); else "Invalid environment variable format: {}".
Result<std::string> proxy_env_text(std::string_view env_type, std::string_view host, std::uint16_t port);

// TARNWELL_IP, else proxy_host, else 127.0.0.1, on the port the core
// reports, to the clipboard; nothing is written on a refusal.
runtime::Task<Status> copy_clash_env();

}  // namespace proxy
