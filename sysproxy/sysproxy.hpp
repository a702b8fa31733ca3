#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "error/result.hpp"

// The operating system's proxy settings as two plain records: the manual
// proxy and the automatic configuration (PAC). The readers take what the
// Internet Settings key holds now; nothing is cached. The writers set
// WinINet's options of the LAN connection and of every RAS entry, then send
// the two change notifications; they block and keep no state, failures are
// SysproxyError (sysproxy/error.hpp).
//
//   QN_TRY(sysproxy::Sysproxy current, sysproxy::Sysproxy::read_registry());
//   if (current.enable) use(current.host, current.port);
//   QN_CHECK((sysproxy::Sysproxy{"127.0.0.1", bypass, 7897, true}.apply()));
namespace sysproxy {

struct Sysproxy {
  std::string host;  // an IPv6 address without brackets
  std::string bypass;
  std::uint16_t port = 0;
  bool enable = false;

  // Fails only when the settings key cannot be opened.
  static Result<Sysproxy> read_registry();
  // The manual proxy when enabled, else the direct write.
  Status apply() const;
  bool operator==(const Sysproxy&) const = default;
};

struct Autoproxy {
  std::string url;
  bool enable = false;

  static Result<Autoproxy> read_registry();
  // The PAC address when enabled, else the direct write.
  Status apply() const;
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

// Every connection direct; the stored server, bypass and PAC texts stay.
Status reset_to_direct();

// The RAS phone-book entries; a size query that asks for no buffer, a failed
// second query or a failed allocation give an empty list.
Result<std::vector<std::string>> ras_connection_names();

}  // namespace windows

// The debug forms the log lines use.
std::string debug_text(const Sysproxy& proxy);
std::string debug_text(const Autoproxy& proxy);

}  // namespace sysproxy
