#pragma once

#include <cstdint>
#include <string>

#include "error/result.hpp"

// The operating system's proxy settings as two plain records: the manual
// proxy and the automatic configuration (PAC). The readers take what the
// Internet Settings key holds now; nothing is cached.
//
//   QN_TRY(sysproxy::Sysproxy current, sysproxy::Sysproxy::read_registry());
//   if (current.enable) use(current.host, current.port);
namespace sysproxy {

struct Sysproxy {
  std::string host;  // an IPv6 address without brackets
  std::string bypass;
  std::uint16_t port = 0;
  bool enable = false;

  // Fails only when the settings key cannot be opened.
  static Result<Sysproxy> read_registry();
  bool operator==(const Sysproxy&) const = default;
};

struct Autoproxy {
  std::string url;
  bool enable = false;

  static Result<Autoproxy> read_registry();
  bool operator==(const Autoproxy&) const = default;
};

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const HostPort&) const = default;
};

namespace windows {

// Splits a server text at its last ":" into host and port; without a valid
// port after it the text is read as an http URL (port 80). Never fails.
HostPort parse_host_port(std::string_view server);

}  // namespace windows

// The debug forms the log lines use.
std::string debug_text(const Sysproxy& proxy);
std::string debug_text(const Autoproxy& proxy);

}  // namespace sysproxy
