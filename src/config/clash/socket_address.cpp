#include "config/clash/socket_address.hpp"

#include <string>

#include <fmt/format.h>

namespace clash {
namespace {

std::optional<unsigned short> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<unsigned short>(value);
}

std::optional<boost::asio::ip::address> parse_ip(std::string_view host, bool v6) {
  boost::system::error_code ec;
  const std::string text(host);
  boost::asio::ip::address ip;
  if (v6) {
    ip = boost::asio::ip::make_address_v6(text, ec);
  } else {
    ip = boost::asio::ip::make_address_v4(text, ec);
  }
  if (ec) return std::nullopt;
  return ip;
}

}  // namespace

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const bool v6 = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (v6) host = host.substr(1, host.size() - 2);
  auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  auto ip = parse_ip(host, v6);
  if (!ip) return std::nullopt;
  return SocketAddress{*ip, *port};
}

std::string to_text(const SocketAddress& address) {
  if (address.ip.is_v6()) return fmt::format("[{}]:{}", address.ip.to_string(), address.port);
  return fmt::format("{}:{}", address.ip.to_string(), address.port);
}

}  // namespace clash
