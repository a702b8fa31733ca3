#include "core/listener/probe_request.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "config/clash/socket_address.hpp"

namespace listener {
namespace {

std::string_view trim(std::string_view text) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::uint16_t> port_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

bool is_localhost(std::string_view host) {
  return host.size() == 9 && std::equal(host.begin(), host.end(), "localhost", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

const std::string_view kPortRange = "listener port must be between 1 and 65535";

// The address and port of a request, or the Invalid outcome that refuses it.
std::variant<clash::SocketAddress, Invalid> parse_address(std::string_view raw) {
  const std::string_view text = trim(raw);
  if (auto whole = clash::parse_socket_address(text)) {
    if (whole->port == 0) return Invalid{std::string(kPortRange)};
    return *whole;
  }
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return Invalid{"listener address must include a port"};
  const std::string_view port_part = text.substr(colon + 1);
  std::optional<std::uint16_t> port = port_text(port_part);
  if (!port) return Invalid{fmt::format("invalid listener port {}", port_part)};
  if (*port == 0) return Invalid{std::string(kPortRange)};
  std::string_view host = trim(text.substr(0, colon));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (is_localhost(host)) return clash::SocketAddress{boost::asio::ip::make_address("127.0.0.1"), *port};
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(std::string(host), ec);
  if (ec) return Invalid{fmt::format("invalid listener host {}", host)};
  return clash::SocketAddress{address, *port};
}

}  // namespace

const record::Table<ListenerProbe>& ListenerProbe::record_table() {
  using T = ListenerProbe;
  static const record::Table<T> table{
      {.name = "ListenerProbe", .module_path = "app_lib::core::listener"},
      {record::field<&T::address>("address"), record::field<&T::transports>("transports")}};
  return table;
}

ListenerProbeOutcome probe_request(const ListenerProbe& request) {
  auto parsed = parse_address(request.address);
  if (auto* refused = std::get_if<Invalid>(&parsed)) return *refused;
  const auto& target = std::get<clash::SocketAddress>(parsed);
  std::vector<ListenerTransport> transports;
  for (ListenerTransport transport : request.transports) {
    if (std::find(transports.begin(), transports.end(), transport) == transports.end()) transports.push_back(transport);
  }
  if (transports.empty()) return Invalid{"listener transport list cannot be empty"};
  std::vector<ListenerBinding> bindings;
  for (ListenerTransport transport : transports) {
    bindings.push_back(ListenerBinding{"listener", target.port, target.ip, transport});
  }
  return probe_bindings(bindings);
}

}  // namespace listener
