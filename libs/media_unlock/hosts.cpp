/*
 * Joins scheme, host, port and path exactly as given, so an empty path leaves no trailing slash.
 */
#include "media_unlock/hosts.hpp"

#include <fmt/format.h>

namespace media_unlock {

std::string ServiceHosts::url(const std::string& host, std::string_view path) const {
  if (https_port == 443) return fmt::format("https://{}{}", host, path);
  return fmt::format("https://{}:{}{}", host, https_port, path);
}

}  // namespace media_unlock
