#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "error/result.hpp"
#include "runtime/task.hpp"

namespace clash {

// One delay measurement: connects to host:port, or through 127.0.0.1 on
// `proxy_port` (CONNECT for HTTPS, an absolute-form HEAD of `url` for plain
// HTTP), and stops the clock when the TLS handshake completes (HTTPS) or
// the first read of the answer to the HEAD returns. Answers whole
// milliseconds, at least 1; the connection is closed when it ends.
runtime::Task<Result<std::uint32_t>> delay_probe(bool https, std::optional<std::uint16_t> proxy_port, std::string host,
                                                 std::uint16_t port, std::string url);

}  // namespace clash
