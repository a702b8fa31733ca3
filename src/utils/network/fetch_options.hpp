#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the outgoing fetches take and give: the route out of the machine,
// the per-request options and the text result.
namespace network {

// How a request leaves the machine; the names are the log names.
enum class ProxyRoute : std::uint8_t { None, Localhost, System };
std::string_view route_name(ProxyRoute route);

// Whether the server certificate is checked against the roots compiled
// into the program instead of the platform's store.
enum class UseBuiltinRoots { No, Yes };

inline constexpr std::string_view kDefaultUserAgent = "tarnwell/v2.6.0";
inline constexpr std::size_t kTextBodyLimit = 4 * 1024 * 1024;

struct FetchOptions {
  std::optional<std::uint64_t> timeout_seconds;  // none: no total limit
  std::optional<std::string> user_agent;         // none: kDefaultUserAgent
  bool accept_invalid_certs = false;
  ProxyRoute route = ProxyRoute::None;
  bool https_only = false;  // plain HTTP refused, on redirects too
};

// Response headers: names compare without regard to ASCII case; the values
// of one name stay together, names in the order they first arrived.
class HeaderMap {
 public:
  void add(std::string name, std::string value);
  // The first value of the name, or none.
  std::optional<std::string_view> get(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

struct FetchedText {
  std::uint16_t status = 0;
  HeaderMap headers;
  std::string text;
};

}  // namespace network
