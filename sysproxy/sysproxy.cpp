#include "sysproxy/sysproxy.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <charconv>
#include <fmt/format.h>

#include "sysproxy/error.hpp"
#include "sysproxy/internet_settings.hpp"

namespace sysproxy {
namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint16_t port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

std::string without_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::string(host);
}

std::optional<HostPort> parse_as_url(std::string_view server) {
  const std::string text = fmt::format("http://{}", server);
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  boost::urls::url url(*parsed);
  url.normalize();
  std::uint16_t port = 80;
  if (url.has_port()) {
    auto explicit_port = parse_port(url.port());
    if (!explicit_port) return std::nullopt;
    port = *explicit_port;
  }
  std::string host = url.host_type() == boost::urls::host_type::ipv6 ? std::string(url.host_address())
                                                                     : std::string(url.encoded_host());
  return HostPort{std::move(host), port};
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool starts_with_http(std::string_view part) {
  part = trim(part);
  if (part.size() < 5) return false;
  static constexpr std::string_view kHttp = "http=";
  for (std::size_t i = 0; i < kHttp.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(part[i])) != kHttp[i]) return false;
  }
  return true;
}

// "http=h:1;https=h:2": the http part (else the first), between its first
// and its next "=".
std::string_view per_protocol_server(std::string_view server) {
  std::optional<std::string_view> first;
  std::optional<std::string_view> chosen;
  for (std::size_t start = 0; start <= server.size();) {
    const std::size_t end = std::min(server.find(';', start), server.size());
    const std::string_view part = server.substr(start, end - start);
    if (!first) first = part;
    if (starts_with_http(part)) {
      chosen = part;
      break;
    }
    start = end + 1;
  }
  const std::string_view part = chosen ? *chosen : *first;
  const std::size_t equals = part.find('=');
  if (equals == std::string_view::npos) return {};
  const std::string_view rest = part.substr(equals + 1);
  return rest.substr(0, rest.find('='));
}

template <class T>
T value_or(Result<T> result, T fallback) {
  return result.ok() ? std::move(*result) : std::move(fallback);
}

}  // namespace

namespace windows {

HostPort parse_host_port(std::string_view server) {
  const std::size_t colon = server.rfind(':');
  if (colon != std::string_view::npos) {
    if (auto port = parse_port(server.substr(colon + 1)))
      return HostPort{without_brackets(server.substr(0, colon)), *port};
  }
  if (auto url = parse_as_url(server)) return *url;
  return HostPort{std::string(server), 80};
}

}  // namespace windows

Result<Sysproxy> Sysproxy::read_registry() {
  auto opened = windows::open_internet_settings();
  if (!opened.ok()) return io_error(std::move(opened).error());
  platform::registry::Key key = std::move(opened).value();
  Sysproxy proxy;
  proxy.enable = value_or(windows::read_number(key, "ProxyEnable"), 0u) == 1;
  const std::string server = value_or(windows::read_text(key, "ProxyServer"), std::string());
  if (!server.empty()) {
    const std::string_view chosen = server.find('=') != std::string::npos ? per_protocol_server(server) : server;
    HostPort parsed = windows::parse_host_port(chosen);
    proxy.host = std::move(parsed.host);
    proxy.port = parsed.port;
  }
  proxy.bypass = value_or(windows::read_text(key, "ProxyOverride"), std::string());
  return proxy;
}

Result<Autoproxy> Autoproxy::read_registry() {
  auto opened = windows::open_internet_settings();
  if (!opened.ok()) return io_error(std::move(opened).error());
  platform::registry::Key key = std::move(opened).value();
  auto url = windows::read_text(key, "AutoConfigURL");
  if (!url.ok()) return Autoproxy{};
  return Autoproxy{std::move(*url), true};
}

std::string debug_text(const Sysproxy& proxy) {
  return fmt::format(R"(Sysproxy {{ host: "{}", bypass: "{}", port: {}, enable: {} }})", proxy.host, proxy.bypass,
                     proxy.port, proxy.enable);
}

std::string debug_text(const Autoproxy& proxy) {
  return fmt::format(R"(Autoproxy {{ url: "{}", enable: {} }})", proxy.url, proxy.enable);
}

}  // namespace sysproxy
