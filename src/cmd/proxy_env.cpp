/*
 * Builds the shell text that points the proxy variables at the mixed port and puts it on the
 * clipboard. copy_clash_env drives the work: it picks the host and the shell, has proxy_host_text
 * check the host, asks for the port and passes all three to proxy_env_text. A refused host or
 * shell name ends the coroutine before the clipboard is touched.
 */
#include "cmd/proxy_env.hpp"

#include <cstdlib>
#include <optional>

#include <boost/asio/ip/address.hpp>
#include <fmt/format.h>

#include "brookwend/text.hpp"
#include "config/config.hpp"
#include "config/mixed_port.hpp"
#include "platform/desktop_shell.hpp"

namespace proxy {
namespace {

constexpr std::string_view kDefaultHost = "127.0.0.1";
constexpr std::string_view kDefaultEnvType = "powershell";

bool host_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Unset and not valid UTF-8 both give nullopt, so the caller falls back to the settings; a
// variable set to an empty text still counts as set.
std::optional<std::string> environment_host() {
  const char* value = std::getenv("TARNWELL_IP");
  if (value == nullptr || !brookwend::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

// Names and IPv4 addresses pass unchanged in the character loop. Other text must parse as IPv6:
// "::1" becomes "[::1]", while "a;b" is refused.
Result<std::string> proxy_host_text(std::string_view host) {
  bool name = true;
  for (char c : host) name = name && host_name_char(c);
  if (name) return std::string(host);
  boost::system::error_code ec;
  const boost::asio::ip::address address = boost::asio::ip::make_address(std::string(host), ec);
  // Windows' parser takes a bracketed address too, which would be shown twice bracketed.
  const bool bracketed = host.find_first_of("[]") != std::string_view::npos;
  if (!ec && address.is_v6() && !bracketed) return fmt::format("[{}]", host);
  return Error(fmt::format("Invalid proxy host: {}", host));
}

Result<std::string> proxy_env_text(std::string_view env_type, std::string_view host, std::uint16_t port) {
  const std::string http = fmt::format("http://{}:{}", host, port);
  // Only the bash line uses the SOCKS URL, for all_proxy.
  const std::string socks = fmt::format("socks5://{}:{}", host, port);
  if (env_type == "bash") return fmt::format("export https_proxy={0} http_proxy={0} all_proxy={1}", http, socks);
  if (env_type == "fish") return fmt::format("set -x http_proxy {0}; set -x https_proxy {0}", http);
  if (env_type == "nushell") return fmt::format("load-env {{ http_proxy: \"{0}\", https_proxy: \"{0}\" }}", http);
  if (env_type == "powershell") return fmt::format("$env:HTTP_PROXY=\"{0}\"; $env:HTTPS_PROXY=\"{0}\"", http);
  if (env_type == "cmd") return fmt::format("set http_proxy={0}\r\nset https_proxy={0}", http);
  return Error(fmt::format("Invalid environment variable format: {}", env_type));
}

runtime::Task<Status> copy_clash_env() {
  std::optional<std::string> host = environment_host();
  const Draft<IKestrin>::Snapshot settings = (co_await Config::kestrin()).latest();
  if (!host) host = settings->proxy_host ? std::string(settings->proxy_host->view()) : std::string(kDefaultHost);
  const std::string env_type =
      settings->env_type ? std::string(settings->env_type->view()) : std::string(kDefaultEnvType);
  // Checked before the port is asked for, whichever source the host came from.
  QN_CO_TRY(std::string shown_host, proxy_host_text(*host));
  const std::uint16_t port = co_await mixed_port::runtime_mixed_port();
  QN_CO_TRY(std::string text, proxy_env_text(env_type, shown_host, port));
  Status copied = platform::set_clipboard_text(text);
  if (!copied.ok()) {
    co_return std::move(copied).error().context("Failed to write proxy environment variables to clipboard");
  }
  co_return Status{};
}

}  // namespace proxy
