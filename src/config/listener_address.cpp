/*
 * Works out the listening addresses from three keys of a core configuration, most restrictive case
 * first. Only a bind-address that does not parse gives an error.
 */
#include "config/listener_address.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <fmt/format.h>

namespace port {
namespace ip = boost::asio::ip;

Result<std::vector<ip::address>> listener_bind_address(const yaml::Mapping& config) {
  const yaml::YamlValue* ipv6 = config.find("ipv6");
  // IPv6 counts as on unless the key holds a real boolean false; a missing key or the string
  // "false" leaves it on.
  bool v6 = !(ipv6 && ipv6->is_bool() && !ipv6->as_bool());
  const yaml::YamlValue* lan = config.find("allow-lan");
  // Returns before bind-address is read, so a malformed one is no error while LAN access is off.
  if (!(lan && lan->is_bool() && lan->as_bool())) return std::vector<ip::address>{ip::make_address("127.0.0.1")};
  std::string text = "*";
  if (const yaml::YamlValue* bind = config.find("bind-address"); bind && bind->is_string()) {
    std::string_view raw = bind->as_str();
    auto begin = raw.find_first_not_of(" \t\r\n");
    auto end = raw.find_last_not_of(" \t\r\n");
    // A text of blanks only leaves the "*" set above.
    if (begin != std::string_view::npos) text = std::string(raw.substr(begin, end - begin + 1));
  }
  if (text == "*") {
    std::vector<ip::address> scope{ip::make_address("0.0.0.0")};
    if (v6) scope.push_back(ip::make_address("::"));
    return scope;
  }
  std::string lowered = text;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lowered == "localhost") return std::vector<ip::address>{ip::make_address("127.0.0.1")};
  std::string bare = text;
  // make_address takes no brackets: "[::1]" becomes "::1".
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  boost::system::error_code ec;
  auto address = ip::make_address(bare, ec);
  if (ec) return Error(ec.message()).context(fmt::format("invalid bind-address {}", text));
  return std::vector<ip::address>{address};
}

}  // namespace port
