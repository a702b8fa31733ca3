#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/backup/testing/dav_server_options.hpp"

namespace backup::testing {

// Debian's Apache with mod_dav serving a folder over http and https on
// free loopback ports, started in the foreground with a configuration of
// its own; the https side shows a certificate of `ca_pem`'s authority. One
// user, with the password given. Stopped when destroyed.
class ApacheDav {
 public:
  using Options = DavServerOptions;

  // None when the apache2 or htpasswd binary is missing (the test skips).
  static std::optional<std::string> missing_binary();

  explicit ApacheDav(Options options);
  ~ApacheDav();
  ApacheDav(const ApacheDav&) = delete;
  ApacheDav& operator=(const ApacheDav&) = delete;

  bool running() const { return pid_ > 0; }
  std::uint16_t http_port() const { return http_port_; }
  std::uint16_t https_port() const { return https_port_; }
  // The served folder below "/dav".
  const std::filesystem::path& dav_root() const { return dav_root_; }
  std::string https_url(const std::string& path) const;
  std::string http_url(const std::string& path) const;
  // Apache's access log: one "METHOD path status user" line per request.
  std::string access_log() const;
  std::string error_log() const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path dav_root_;
  std::uint16_t http_port_ = 0;
  std::uint16_t https_port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace backup::testing
