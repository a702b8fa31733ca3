/*
 * Builds a loopback address from its parts; the path must bring its own leading slash and
 * percent-encoding.
 */
#include "core/backup/testing/dav_server_options.hpp"

#include <fmt/format.h>

namespace backup::testing {

std::string loopback_url(std::string_view scheme, std::uint16_t port, std::string_view path) {
  return fmt::format("{}://127.0.0.1:{}{}", scheme, port, path);
}

}  // namespace backup::testing
